#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dtotraits.h"
#include "xmltestsupport.h"

namespace {

using namespace xmltest;

TEST(WriterXml, EscapesSpecialsControlsAndNonAsciiAsReferences) {
  Dto::CDtoError error;
  error.SetId(-1);
  error.SetText(L" <a> & \"b\" 'c'\t\n\r M\u00FCller \u4E2D \U0001F600 \u007F\u0080 ");
  EXPECT_EQ(WriteXml(error),
            L"<Dto.CDtoError><Id>-1</Id><Text> &lt;a&gt; &amp; &quot;b&quot; &apos;c&apos;&#x9;&#xA;&#xD; "
            L"M&#xFC;ller &#x4E2D; &#x1F600; &#x7F;&#x80; </Text></Dto.CDtoError>");
}

TEST(WriterXml, TextXmlCannotCarryIsRefusedAndTheStreamKeepsWhatItHad) {
  const std::vector<std::pair<const char*, std::wstring>> unwritable = {
      {"NUL", std::wstring(L"a\0b", 3)},
      {"U+0001", L"a\u0001b"},
      {"backspace", L"\bb"},
      {"vertical tab", L"\v"},
      {"form feed", L"\f"},
      {"U+001F", L"\u001F"},
      {"U+FFFE", L"\uFFFE"},
      {"U+FFFF", L"x\uFFFF"},
      {"lone high surrogate at the end", WithUnit(L"a", 0xD800, L"")},
      {"lone high surrogate before a letter", WithUnit(L"a", 0xDBFF, L"b")},
      {"lone low surrogate", WithUnit(L"a", 0xDC00, L"b")},
      {"low surrogate before high", WithUnit(L"", 0xDC00, WithUnit(L"", 0xD800, L"").c_str())},
  };
  for (const auto& [name, text] : unwritable) {
    SCOPED_TRACE(name);
    CbStreamWriteASCIIStringT<CStringW> stream(nullptr);
    ASSERT_EQ(WriteError(Dto::CDtoError(), stream), std::nullopt);
    const CStringW before = stream.GetString();

    // The bad text comes after fields already written, and inside a list's second record.
    Dto::CDtoPatientData record = xmltest::SDtoTraits<Dto::CDtoPatientData>::Example();
    record.SetComment(CStringW(text));
    EXPECT_EQ(WriteError(record, stream), EXmlError::Unwritable);
    Dto::CDtoPatientDataList list;
    list.SetPatientDataList({xmltest::SDtoTraits<Dto::CDtoPatientData>::Example(), record});
    EXPECT_EQ(WriteError(list, stream), EXmlError::Unwritable);
    EXPECT_EQ(stream.GetString(), before);
  }
}

}  // namespace
