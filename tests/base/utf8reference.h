#pragma once

// The reference decoder of the UTF-8 conversions' tests and fuzzer: the
// definition of UTF-8, one sequence at a time, into the units of this build's
// wchar_t, written for clarity rather than speed.

#include <cstddef>
#include <string>
#include <string_view>

namespace Utf8Reference {

struct SDecoding {
  bool valid = true;
  std::wstring strict;  // the units of the well-formed sequences
  std::wstring lossy;   // each malformed sequence replaced by U+FFFD
};

inline void AppendUnits(std::wstring& out, char32_t cp) {
  if (sizeof(wchar_t) == 2 && cp >= 0x10000) {
    out.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
    out.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
  } else {
    out.push_back(static_cast<wchar_t>(cp));
  }
}

// A malformed sequence takes its lead byte and the continuation bytes that
// follow it, as many as the lead announces (one byte for a byte that leads none).
inline SDecoding Decode(std::string_view utf8) {
  SDecoding result;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i++]);
    int extra = -1;
    char32_t cp = 0;
    if (lead < 0x80) {
      extra = 0, cp = lead;
    } else if (lead >= 0xC0 && lead < 0xE0) {
      extra = 1, cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead < 0xF0) {
      extra = 2, cp = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead < 0xF8) {
      extra = 3, cp = lead & 0x07u;
    }
    bool ok = extra >= 0;
    for (int k = 0; ok && k < extra; ++k) {
      if (i == utf8.size() || (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
        ok = false;
      } else {
        cp = (cp << 6) | (static_cast<unsigned char>(utf8[i++]) & 0x3Fu);
      }
    }
    constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};  // below: an overlong form
    ok = ok && cp >= kSmallest[extra] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    result.valid = result.valid && ok;
    AppendUnits(result.lossy, ok ? cp : 0xFFFD);
    if (ok) AppendUnits(result.strict, cp);
  }
  return result;
}

}  // namespace Utf8Reference
