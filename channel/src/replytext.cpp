/*
 * Finds the root element's name by plain text search, without parsing the document, and builds
 * error records as XML text.
 */
#include "replytext.h"

#include "base/cbstreamwriteasciistring.h"
#include "dto/cdtoerror.h"
#include "persistence/cwriterxml.h"

namespace Channel {

std::wstring RootName(std::wstring_view xml) {
  std::size_t at = 0;
  for (;;) {
    at = xml.find(L'<', at);
    if (at == std::wstring_view::npos || at + 1 >= xml.size()) return std::wstring();
    const wchar_t next = xml[at + 1];
    if (next != L'?' && next != L'!') break;
    const std::size_t close = xml.find(L'>', at);
    if (close == std::wstring_view::npos) return std::wstring();
    at = close + 1;
  }
  const std::size_t begin = at + 1;
  // The name ends at white space, '/' or '>', so "<Dto.CDtoError/>" and "<Dto.CDtoError >" both
  // give "Dto.CDtoError". A tag cut off before such a character gives an empty name.
  const std::size_t end = xml.find_first_of(L" \t\r\n/>", begin);
  if (end == std::wstring_view::npos) return std::wstring();
  return std::wstring(xml.substr(begin, end - begin));
}

std::wstring ErrorReplyXml(int id, const std::wstring& text) {
  Dto::CDtoError error;
  error.SetId(id);
  error.SetText(CStringW(text.c_str()));
  CbStreamWriteASCIIStringT<CStringW> stream;
  Persistence::CWriterXml writer(stream);
  writer.Write(error);
  return stream.GetString().Str();
}

}  // namespace Channel
