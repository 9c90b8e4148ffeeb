/*
 * Fills a message pattern in one pass from left to right; the argument goes straight to the
 * output, so a percent sign inside it is not expanded.
 */
#include "resbase/zuformatmessagetext.h"

#include <string_view>

CStringW ZuFormatMessageText(const CStringW& pattern, const CStringW& argument) {
  const std::wstring_view text = pattern.View();
  std::wstring out;
  out.reserve(text.size() + argument.GetLength());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::wstring_view rest = text.substr(i);
    if (rest[0] != L'%') {
      out.push_back(rest[0]);
    } else if (rest.substr(0, 2) == L"%%") {
      out.push_back(L'%');
      i += 1;
    } else if (rest.substr(0, 2) == L"%s") {
      out += argument.View();
      i += 1;
    } else if (rest.substr(0, 3) == L"%ls") {
      out += argument.View();
      i += 2;
    } else if (rest.substr(0, 2) == L"%1" && !(rest.size() > 2 && rest[2] >= L'0' && rest[2] <= L'9')) {
      // A further digit makes it another placeholder: "%1" is replaced, while "%12" is copied
      // unchanged.
      out += argument.View();
      i += 1;
    } else {
      out.push_back(L'%');
    }
  }
  return CStringW(std::move(out));
}
