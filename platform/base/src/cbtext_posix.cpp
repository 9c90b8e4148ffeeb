// Wide text on Linux: UTF-32.
#include "base/cbtext.h"
#include "cbtextunicode.h"

static_assert(sizeof(wchar_t) == 4, "wchar_t is UTF-32 on Linux");

namespace Cb {

// The caller must make sure that a unit is left, as the end is not checked here. The cursor moves
// one unit even on failure, so a caller that goes on cannot get stuck.
bool DecodeWide(const wchar_t*& cursor, const wchar_t*, char32_t& codePoint) noexcept {
  codePoint = static_cast<char32_t>(*cursor++);
  return Unicode::IsScalarValue(codePoint);
}

std::size_t EncodeWide(char32_t cp, wchar_t* out) noexcept {
  *out = static_cast<wchar_t>(cp);
  return 1;
}

bool AppendWide(std::wstring& out, char32_t cp) {
  if (!Unicode::IsScalarValue(cp)) return false;
  out.push_back(static_cast<wchar_t>(cp));
  return true;
}

}  // namespace Cb
