/*
 * Checks the text the XML writer produces, the content it refuses, and how the ASCII string stream
 * below it behaves when a write fails. Test classes that implement ISerializable feed the writer
 * through WriteFields, so a test controls the number, names and texts of the fields it meets.
 * WriteXml gives the finished text, while WriteError writes to a stream the test supplies and
 * returns the refusal, or nullopt on success. The refusal tests put something into the stream
 * first, because only then does an unchanged stream prove anything.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <stdexcept>
#include <string>
#include <vector>

#include "dtotraits.h"
#include "persistence/ifieldreader.h"
#include "persistence/ifieldwriter.h"
#include "xmltestsupport.h"

namespace {

using namespace xmltest;

TEST(WriterXml, EscapesSpecialsControlsAndNonAsciiAsReferences) {
  Dto::CDtoError error;
  error.SetId(-1);
  // U+007F is ASCII but still expected as a reference, and U+1F600 must give one reference even
  // where wchar_t holds it as two surrogates.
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
    // A successful write fills the stream first; `before` is then real text that both refusals
    // below must leave alone.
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

// An object with more fields, and longer names, than a writer keeps tags for at once.
class CManyFields : public Persistence::ISerializable {
 public:
  static constexpr std::size_t kCount = 80;

  CManyFields() {
    for (std::size_t i = 0; i < kCount; ++i) {
      // For i = 12 the name is "Field_12_" and sixty times 'c', 69 characters. The number keeps
      // the names distinct although the letters repeat every ten fields.
      m_names[i] = L"Field_" + std::to_wstring(i) + L"_" + std::wstring(60, L"abcdefghij"[i % 10]);
      // Odd fields need escaping and even ones are empty, which the expected text in the tests
      // relies on.
      m_values[i] = CStringW(i % 2 ? L"x<y" : L"");
    }
  }
  const wchar_t* GetElementName() const override { return L"Many"; }
  void WriteFields(Persistence::IFieldWriter& writer) const override {
    for (std::size_t i = 0; i < kCount; ++i) writer.Field(m_names[i].c_str(), m_values[i]);
  }
  // Asks for the same names in the same order as WriteFields, so that text written from one object
  // can be read into another.
  void ReadFields(Persistence::IFieldReader& reader) override {
    for (std::size_t i = 0; i < kCount; ++i) reader.Field(m_names[i].c_str(), m_values[i]);
  }

  std::wstring m_names[kCount];
  CStringW m_values[kCount];
};

TEST(WriterXml, EveryNameIsWrittenWhateverTheirNumberAndLength) {
  CManyFields many;
  std::wstring expected = L"<Many>";
  for (std::size_t i = 0; i < CManyFields::kCount; ++i) {
    const std::wstring& name = many.m_names[i];
    expected += L"<" + name + L">" + (i % 2 ? L"x&lt;y" : L"") + L"</" + name + L">";
  }
  expected += L"</Many>";
  EXPECT_EQ(WriteXml(many).Str(), expected);

  CManyFields read;
  // Without old text in the fields, the empty even ones would compare equal even if the reader
  // never touched them.
  for (CStringW& value : read.m_values) value = CStringW(L"old");
  ASSERT_EQ(ReadError(expected.c_str(), read), std::nullopt);
  for (std::size_t i = 0; i < CManyFields::kCount; ++i) EXPECT_EQ(read.m_values[i], many.m_values[i]) << i;
}

// Texts from empty to a few hundred characters with entities and references
// at varied places: their written form meets the ends of the writer's blocks
// at every offset, short texts and long ones alike.
TEST(WriterXml, TextsOfEveryLengthAreWrittenWhole) {
  CManyFields many;
  std::wstring expected = L"<Many>";
  for (std::size_t i = 0; i < CManyFields::kCount; ++i) {
    std::wstring value;
    std::wstring escaped;
    // The lengths run from 0 to 330 and differ for all 80 fields, because 331 is prime: field 1
    // gets 37 pieces, field 8 gets 296 and field 9 gets 2.
    for (std::size_t k = 0; k < i * 37 % 331; ++k) {
      // Adding i shifts the special characters from field to field: the first '&' of field 1 is at
      // k = 22, that of field 2 at k = 21.
      switch ((i + k) % 23) {
        case 0: value += L'&', escaped += L"&amp;"; break;
        case 5: value += L'\u00FC', escaped += L"&#xFC;"; break;
        case 11: value += L"\U0001F600", escaped += L"&#x1F600;"; break;
        case 17: value += L'\n', escaped += L"&#xA;"; break;
        default: value += static_cast<wchar_t>(L'a' + k % 26), escaped += static_cast<wchar_t>(L'a' + k % 26);
      }
    }
    many.m_values[i] = CStringW(value);
    expected += L"<" + many.m_names[i] + L">" + escaped + L"</" + many.m_names[i] + L">";
  }
  expected += L"</Many>";
  EXPECT_EQ(WriteXml(many).Str(), expected);
}

// An object whose text changes between the writer's two walks: a text past
// the stack buffer's 4,096 characters, then `later` from the second walk on.
class CChangingText : public Persistence::ISerializable {
 public:
  explicit CChangingText(std::wstring later) : m_later(std::move(later)) {}
  const wchar_t* GetElementName() const override { return L"Changing"; }
  void WriteFields(Persistence::IFieldWriter& writer) const override {
    // The count goes up on each call and is never reset, so an object changes its text only during
    // its first write; each check needs a new one.
    writer.Field(L"Text", CStringW(m_walks++ == 0 ? std::wstring(5000, L'a') : m_later));
  }
  void ReadFields(Persistence::IFieldReader&) override {}

 private:
  std::wstring m_later;
  mutable int m_walks = 0;
};

// The second walk writes into exactly the characters the first counted: more
// text, or less, is refused and the stream keeps what it had.
TEST(WriterXml, AnObjectThatChangesWhileWrittenIsRefused) {
  // One character too many, one too few, and the same 5,000 characters that grow to 25,000 once
  // each '&' is written as "&amp;".
  for (const std::wstring& later : {std::wstring(5001, L'b'), std::wstring(4999, L'b'), std::wstring(5000, L'&')}) {
    SCOPED_TRACE(later.size());
    CbStreamWriteASCIIStringT<CStringW> stream;
    stream.Write(std::wstring_view(L"kept"));
    EXPECT_EQ(WriteError(CChangingText(later), stream), EXmlError::Unwritable);
    EXPECT_EQ(stream.GetString(), L"kept");
  }
  CbStreamWriteASCIIStringT<CStringW> stream;
  // Another text of the same written length is accepted, and what reaches the stream is the second
  // walk's 'c', not the 'a' that was counted.
  ASSERT_EQ(WriteError(CChangingText(std::wstring(5000, L'c')), stream), std::nullopt);
  EXPECT_EQ(stream.GetString().Str(), L"<Changing><Text>" + std::wstring(5000, L'c') + L"</Text></Changing>");
}

TEST(StreamWriteAscii, RefusesNonAsciiKeepingItsTextAndHandsTheTextOver) {
  CbStreamWriteASCIIStringT<CStringW> stream;
  stream.Write(std::string_view("ab"));
  stream.Write(std::wstring_view(L"cd"));
  // The first text begins with a letter the stream could take, so a write that appended up to the
  // bad character would leave an "x" behind.
  for (const std::wstring& bad : {std::wstring(L"xä"), std::wstring(L"中y"), WithUnit(L"", 0xD800, L"")}) {
    EXPECT_THROW(stream.Write(std::wstring_view(bad)), CbException);
  }
  EXPECT_THROW(stream.Write(std::string_view("xÃ¤")), CbException);
  EXPECT_THROW(stream.Write(std::string_view("")), CbException);
  EXPECT_EQ(stream.GetString(), L"abcd");
  // Taking the text empties the stream but does not end its use: the next write starts a new text.
  const CStringW taken = stream.TakeString();
  EXPECT_EQ(taken, L"abcd");
  EXPECT_TRUE(stream.GetString().IsEmpty());
  stream.Write(std::string_view("e"));
  EXPECT_EQ(stream.GetString(), L"e");
}

// The characters handed out are the reserved ones past the text; the stream keeps
// as many as the fill says it wrote, and otherwise stays as it was.
TEST(StreamWriteAscii, WriteInPlaceKeepsWhatTheFillWroteOrTheTextAsItWas) {
  // The text copied and the count reported are separate, so that a fill can claim more than it was
  // handed.
  const auto fillWith = [](std::wstring_view text, std::size_t claimed) {
    return [text, claimed](wchar_t* out) {
      std::copy(text.begin(), text.end(), out);
      return claimed;
    };
  };
  CbStreamWriteASCIIStringT<CStringW> stream;
  stream.WriteInPlace(0, fillWith(L"", 0));
  EXPECT_TRUE(stream.GetString().IsEmpty());
  stream.WriteInPlace(2, fillWith(L"ab", 2));
  EXPECT_EQ(stream.GetString().GetCapacity(), 2u) << "room not reserved is allocated at the length asked for";

  // Six past the 2 characters held makes room for 8, just what the next two calls need: 2 + 3 + 3.
  stream.Reserve(6);
  const wchar_t* const block = stream.GetString().GetString();
  stream.WriteInPlace(6, fillWith(L"cde", 3));  // fewer than handed out
  stream.WriteInPlace(3, fillWith(L"fgh", 3));
  EXPECT_EQ(stream.GetString().GetString(), block) << "written into the room reserved";
  EXPECT_EQ(stream.GetString(), L"abcdefgh");
  EXPECT_EQ(std::wcslen(stream.GetString().GetString()), 8u) << "terminated after the characters kept";

  // Three failures follow: a count above the characters handed out, a fill that throws after
  // writing one, and a length that cannot be had. The text must survive all of them.
  EXPECT_THROW(stream.WriteInPlace(2, fillWith(L"xyz", 3)), CbException);
  EXPECT_THROW(stream.WriteInPlace(4,
                                   [](wchar_t* out) -> std::size_t {
                                     *out = L'x';
                                     throw std::runtime_error("fill");
                                   }),
               std::runtime_error);
  bool filled = false;
  // With 8 characters held, adding SIZE_MAX - 4 would wrap round to 3 and look like a small
  // request.
  EXPECT_THROW(stream.WriteInPlace(SIZE_MAX - 4, [&](wchar_t*) { return filled = true, std::size_t{0}; }),
               std::length_error);
  EXPECT_FALSE(filled) << "no room, no fill";
  EXPECT_EQ(stream.GetString(), L"abcdefgh");
  EXPECT_EQ(std::wcslen(stream.GetString().GetString()), 8u);
}

}  // namespace
