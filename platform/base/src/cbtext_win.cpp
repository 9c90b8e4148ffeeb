// Wide text on Windows: UTF-16.
#include "base/cbtext.h"
#include "cbtextunicode.h"

static_assert(sizeof(wchar_t) == 2, "wchar_t is UTF-16 on Windows");

namespace Cb {

bool DecodeWide(const wchar_t*& cursor, const wchar_t* end, char32_t& codePoint) noexcept {
  const char32_t unit = static_cast<char16_t>(*cursor++);
  if (!Unicode::IsSurrogate(unit)) {
    codePoint = unit;
    return true;
  }
  // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  if (unit <= 0xDBFF && cursor != end) {
    const char32_t low = static_cast<char16_t>(*cursor);
    if (low >= 0xDC00 && low <= 0xDFFF) {
      ++cursor;
      codePoint = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      return true;
    }
  }
  // A lone surrogate: only this unit is consumed, so the one after it is decoded by the next call.
  codePoint = unit;
  return false;
}

std::size_t EncodeWide(char32_t cp, wchar_t* out) noexcept {
  if (cp < 0x10000) {
    *out = static_cast<wchar_t>(cp);
    return 1;
  }
  // The reverse of DecodeWide: 0x1F600 leaves 0xF600, whose upper bits 0x3D give D83D and lower
  // ten bits 0x200 give DE00.
  cp -= 0x10000;
  out[0] = static_cast<wchar_t>(0xD800 + (cp >> 10));
  out[1] = static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
  return 2;
}

bool AppendWide(std::wstring& out, char32_t cp) {
  if (!Unicode::IsScalarValue(cp)) return false;
  wchar_t units[2];
  out.append(units, EncodeWide(cp, units));
  return true;
}

}  // namespace Cb
