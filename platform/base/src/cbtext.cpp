#include "base/cbtext.h"

#include "cbtextunicode.h"

namespace Cb {
namespace {

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Reads one UTF-8 sequence; false on a malformed, overlong or out-of-range one.
bool DecodeUtf8(const unsigned char*& p, const unsigned char* end, char32_t& cp) noexcept {
  const unsigned char lead = *p++;
  if (lead < 0x80) {
    cp = lead;
    return true;
  }
  int extra;
  char32_t min;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    return false;
  }
  for (int i = 0; i < extra; ++i) {
    if (p == end || (*p & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (*p++ & 0x3F);
  }
  return cp >= min && Unicode::IsScalarValue(cp);
}

}  // namespace

namespace {

// Converts wide text to UTF-8. Strict: false on an unconvertible character;
// otherwise the character becomes the byte 0xFF.
bool ConvertWide(std::wstring_view wide, std::string& out, bool strict) {
  std::string result;
  result.reserve(wide.size());
  const wchar_t* p = wide.data();
  const wchar_t* end = p + wide.size();
  while (p != end) {
    char32_t cp;
    if (DecodeWide(p, end, cp)) {
      AppendUtf8(result, cp);
    } else if (strict) {
      return false;
    } else {
      result.push_back(static_cast<char>(0xFF));
    }
  }
  out = std::move(result);
  return true;
}

// Converts UTF-8 to wide text; see ConvertWide. Replaced sequences become U+FFFD.
bool ConvertUtf8(std::string_view utf8, std::wstring& out, bool strict) {
  std::wstring result;
  result.reserve(utf8.size());
  auto p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto end = p + utf8.size();
  while (p != end) {
    char32_t cp;
    if (DecodeUtf8(p, end, cp)) {
      AppendWide(result, cp);
    } else if (strict) {
      return false;
    } else {
      AppendWide(result, char32_t{0xFFFD});
    }
  }
  out = std::move(result);
  return true;
}

}  // namespace

bool TryWideToUtf8(std::wstring_view wide, std::string& out) { return ConvertWide(wide, out, true); }

std::string WideToUtf8(std::wstring_view wide) {
  std::string out;
  ConvertWide(wide, out, false);
  return out;
}

bool TryUtf8ToWide(std::string_view utf8, std::wstring& out) { return ConvertUtf8(utf8, out, true); }

std::wstring Utf8ToWide(std::string_view utf8) {
  std::wstring out;
  ConvertUtf8(utf8, out, false);
  return out;
}

bool IsValidUtf8(std::string_view utf8) noexcept {
  auto p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto end = p + utf8.size();
  while (p != end) {
    char32_t cp;
    if (!DecodeUtf8(p, end, cp)) return false;
  }
  return true;
}

}  // namespace Cb
