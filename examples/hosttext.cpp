/*
 * Converts the host's text between CStringW, UTF-8 and file paths, and formats or parses small
 * values. The Cb functions do the encoding; the functions here adapt string types around them.
 */
#include "hosttext.h"

#include <charconv>

#include "base/cbtext.h"

namespace HostText {

CStringW PathToWide(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return CStringW(Cb::Utf8ToWide(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size())));
}

std::filesystem::path WideToPath(const CStringW& text) {
  const std::string utf8 = Cb::WideToUtf8(text.View());
  // The char8_t string makes the path constructor read the bytes as UTF-8 on every platform.
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

CStringW Widen(const std::string& utf8) { return CStringW(Cb::Utf8ToWide(utf8)); }

std::string Narrow(const CStringW& wide) { return Cb::WideToUtf8(wide.View()); }

CStringW Number(std::int64_t value) { return Widen(std::to_string(value)); }

CStringW Number(std::uint64_t value) { return Widen(std::to_string(value)); }

bool ReadNumber(std::string_view text, std::uint64_t& value) {
  // from_chars stops at the first character that is no digit, so `end` must also reach the end of
  // the text: "12a" stores 12 in `value` yet returns false. Use `value` only after true.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

CStringW Quoted(const CStringW& text) {
  CStringW out(L"\"");
  for (const wchar_t ch : text.View()) {
    if (ch == L'\n') {
      out += L" / ";
    } else {
      out += ch;
    }
  }
  out += L'"';
  return out;
}

CStringW FromRecord(const char16_t (&field)[20]) {
  std::wstring text;
  // A field with all 20 units in use needs no terminator: the loop ends with the array.
  for (const char16_t unit : field) {
    if (unit == u'\0') break;
    Cb::AppendWide(text, unit);
  }
  return CStringW(text);
}

CStringW BaseName(const CStringW& path) {
  const std::size_t slash = path.Str().find_last_of(L"/\\");
  return slash == std::wstring::npos ? path : CStringW(path.Str().substr(slash + 1));
}

}  // namespace HostText
