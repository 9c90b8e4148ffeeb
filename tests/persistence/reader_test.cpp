/*
 * Feeds CReaderXml hostile, malformed and unusual but well-formed XML, and checks the reported
 * EXmlError, the values read and what stays in the object after a failure. Tests that need only
 * the cause go through ReadError, which gives nullopt for success; those that check the message
 * call Read and catch the CXmlException. Small serializable classes defined here give the reader
 * shapes the DTOs lack, such as objects that nest themselves, change their fields or start another
 * read. Two of them hold static state, ms_made and s_inner, which a test must set before it reads.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dtotraits.h"
#include "persistence/ifieldreader.h"
#include "persistence/ifieldwriter.h"
#include "xmltestsupport.h"

namespace {

using namespace xmltest;
using Persistence::kMaxXmlDepth;
using Persistence::kMaxXmlObjects;
using Persistence::kMaxXmlTextBytes;

// An object that nests itself: deeper than any DTO, so it reaches the reader's own depth bound.
class CTreeNode : public Persistence::ISerializable {
 public:
  const wchar_t* GetElementName() const override { return L"Node"; }
  void WriteFields(Persistence::IFieldWriter& writer) const override { writer.Objects(L"Node", m_children); }
  // The list element has the same name as the object itself, so one class serves as the root and
  // at every level below it.
  void ReadFields(Persistence::IFieldReader& reader) override {
    reader.BindField(L"Label", m_label);
    reader.Objects(L"Node", m_children);
  }

  std::list<CTreeNode> m_children;
  CStringW m_label;
};

// Reserves the full length first, so a million repeats cause no regrowth. The length counts
// wchar_t units, so an astral character may count as two.
std::wstring Repeat(const wchar_t* piece, std::size_t count) {
  std::wstring text;
  text.reserve(count * std::char_traits<wchar_t>::length(piece));
  for (std::size_t i = 0; i < count; ++i) text += piece;
  return text;
}

// Each call reads into a new object and drops it, so cases cannot influence each other; only the
// cause of failure comes back. The text passes as a C string and would end at an embedded NUL.
template <class T>
std::optional<EXmlError> ReadInto(const std::wstring& xml) {
  T object;
  return ReadError(xml.c_str(), object);
}

// Instantiations with one common signature, so that a table of cases can name the class each text
// is read as.
const auto Error = &ReadInto<Dto::CDtoError>;
const auto List = &ReadInto<Dto::CDtoPatientDataList>;
const auto Tree = &ReadInto<CTreeNode>;

struct SHostileCase {
  const char* name;
  std::wstring xml;
  std::optional<EXmlError> (*read)(const std::wstring&);
  EXmlError expected;
};

TEST(ReaderXml, HostileTextIsRefusedWithItsCause) {
  // Each entity from b to i holds ten of the one before it: a is 10 characters, b 100, and i would
  // expand to 10 to the power 9. The expected cause is Forbidden, the same as for a bare document
  // type without entities.
  const std::wstring billionLaughs =
      L"<?xml version=\"1.0\"?><!DOCTYPE Dto.CDtoError [<!ENTITY a \"aaaaaaaaaa\">"
      L"<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
      L"<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
      L"<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
      L"<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\"><!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">]>"
      L"<Dto.CDtoError><Text>&i;</Text></Dto.CDtoError>";
  // Dividing by sizeof(wchar_t) makes the wide text take 100 MiB in memory whether wchar_t has two
  // bytes or four. Each letter is one byte in UTF-8.
  const std::wstring hundredMiB =
      L"<Dto.CDtoError><Text>" + std::wstring(100 * 1024 * 1024 / sizeof(wchar_t), L'a') + L"</Text></Dto.CDtoError>";
  // Ordered by expected cause: Malformed, Forbidden, Unexpected, TooLarge. Some texts have more
  // than one fault, and the expected cause tells which the reader meets first: a million levels
  // inside a field are Unexpected, because the second <Id> is already refused, while the same
  // depth of nodes is TooLarge. The text of U+4E2D has kMaxXmlTextBytes / 3 + 1 characters of
  // three UTF-8 bytes each, so it passes the limit in bytes while its character count is far below
  // it.
  const std::vector<SHostileCase> cases = {
      {"empty text", L"", Error, EXmlError::Malformed},
      {"whitespace only", L" \r\n\t", Error, EXmlError::Malformed},
      {"truncated inside a field", L"<Dto.CDtoError><Id>1</Id><Text>abc", Error, EXmlError::Malformed},
      {"truncated inside a tag", L"<Dto.CDtoError><Id>1</I", Error, EXmlError::Malformed},
      {"unclosed root", L"<Dto.CDtoError>", Error, EXmlError::Malformed},
      {"mismatched end tag", L"<Dto.CDtoError><Id>1</Text></Dto.CDtoError>", Error, EXmlError::Malformed},
      {"second root", L"<Dto.CDtoError/><Dto.CDtoError/>", Error, EXmlError::Malformed},
      {"text after the root", L"<Dto.CDtoError/>x", Error, EXmlError::Malformed},
      {"raw less-than", L"<Dto.CDtoError><Text>a<b</Text></Dto.CDtoError>", Error, EXmlError::Malformed},
      {"raw ampersand", L"<Dto.CDtoError><Text>a & b</Text></Dto.CDtoError>", Error, EXmlError::Malformed},
      {"undefined entity", L"<Dto.CDtoError><Text>&nbsp;</Text></Dto.CDtoError>", Error, EXmlError::Malformed},
      {"reference to NUL", L"<Dto.CDtoError><Text>&#0;</Text></Dto.CDtoError>", Error, EXmlError::Malformed},
      {"reference to U+0001", L"<Dto.CDtoError><Text>&#x1;</Text></Dto.CDtoError>", Error, EXmlError::Malformed},
      {"reference to a surrogate", L"<Dto.CDtoError><Text>&#xD800;</Text></Dto.CDtoError>", Error,
       EXmlError::Malformed},
      {"reference to U+FFFE", L"<Dto.CDtoError><Text>&#xFFFE;</Text></Dto.CDtoError>", Error, EXmlError::Malformed},
      {"reference beyond Unicode", L"<Dto.CDtoError><Text>&#x110000;</Text></Dto.CDtoError>", Error,
       EXmlError::Malformed},
      {"overlong decimal reference", L"<Dto.CDtoError><Text>&#99999999999999999999;</Text></Dto.CDtoError>", Error,
       EXmlError::Malformed},
      {"raw U+0001", L"<Dto.CDtoError><Text>a\u0001b</Text></Dto.CDtoError>", Error, EXmlError::Malformed},
      {"raw U+FFFF", L"<Dto.CDtoError><Text>a\uFFFFb</Text></Dto.CDtoError>", Error, EXmlError::Malformed},
      {"lone high surrogate", WithUnit(L"<Dto.CDtoError><Text>a", 0xD800, L"b</Text></Dto.CDtoError>"), Error,
       EXmlError::Malformed},
      {"lone low surrogate", WithUnit(L"<Dto.CDtoError><Text>a", 0xDC00, L"b</Text></Dto.CDtoError>"), Error,
       EXmlError::Malformed},
      {"high surrogate ending the text", WithUnit(L"<Dto.CDtoError><Text>a", 0xDBFF, L""), Error, EXmlError::Malformed},
      {"declaration after whitespace", L" <?xml version=\"1.0\"?><Dto.CDtoError/>", Error, EXmlError::Malformed},
      // The parser's name tables are the earlier editions': stricter than the fifth.
      {"processing instruction named with a fifth-edition letter", L"<?p\u037F x?><Dto.CDtoError/>", Error,
       EXmlError::Malformed},

      {"billion laughs", billionLaughs, Error, EXmlError::Forbidden},
      {"external entity",
       L"<!DOCTYPE Dto.CDtoError [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
       L"<Dto.CDtoError><Text>&x;</Text></Dto.CDtoError>",
       Error, EXmlError::Forbidden},
      {"external document type", L"<!DOCTYPE Dto.CDtoError SYSTEM \"http://example.invalid/e.dtd\"><Dto.CDtoError/>",
       Error, EXmlError::Forbidden},
      {"parameter entity",
       L"<!DOCTYPE Dto.CDtoError [<!ENTITY % p SYSTEM \"http://example.invalid/p\"> %p;]><Dto.CDtoError/>", Error,
       EXmlError::Forbidden},
      {"bare document type", L"<?xml version=\"1.0\"?><!DOCTYPE Dto.CDtoError><Dto.CDtoError/>", Error,
       EXmlError::Forbidden},

      {"another class", L"<Dto.CDtoStatus><StatusCode>1</StatusCode></Dto.CDtoStatus>", Error, EXmlError::Unexpected},
      {"a record where its list belongs", SDtoTraits<Dto::CDtoPatientData>::kXml, List, EXmlError::Unexpected},
      {"root name in another case", L"<dto.cdtoerror/>", Error, EXmlError::Unexpected},
      {"namespace prefix", L"<x:Dto.CDtoError xmlns:x=\"urn:x\"/>", Error, EXmlError::Unexpected},
      {"attribute on the root", L"<Dto.CDtoError Id=\"1\"/>", Error, EXmlError::Unexpected},
      {"attribute on a field", L"<Dto.CDtoError><Id base=\"16\">1</Id></Dto.CDtoError>", Error, EXmlError::Unexpected},
      {"unknown field", L"<Dto.CDtoError><Code>1</Code></Dto.CDtoError>", Error, EXmlError::Unexpected},
      {"field name in another case", L"<Dto.CDtoError><id>1</id></Dto.CDtoError>", Error, EXmlError::Unexpected},
      {"another class's field", L"<Dto.CDtoError><Port>1</Port></Dto.CDtoError>", Error, EXmlError::Unexpected},
      {"text beside the fields", L"<Dto.CDtoError>oops<Id>1</Id></Dto.CDtoError>", Error, EXmlError::Unexpected},
      {"CDATA beside the fields", L"<Dto.CDtoError><![CDATA[x]]></Dto.CDtoError>", Error, EXmlError::Unexpected},
      {"element inside a field", L"<Dto.CDtoError><Text><b>x</b></Text></Dto.CDtoError>", Error, EXmlError::Unexpected},
      {"a field directly in the list", L"<Dto.CDtoPatientDataList><PatientId>1</PatientId></Dto.CDtoPatientDataList>",
       List, EXmlError::Unexpected},
      {"a record inside a record",
       L"<Dto.CDtoPatientDataList><Dto.CDtoPatientData><Dto.CDtoPatientData/></Dto.CDtoPatientData>"
       L"</Dto.CDtoPatientDataList>",
       List, EXmlError::Unexpected},
      {"a list inside the list", L"<Dto.CDtoPatientDataList><Dto.CDtoPatientDataList/></Dto.CDtoPatientDataList>", List,
       EXmlError::Unexpected},
      {"a million levels inside a field", L"<Dto.CDtoError><Id>" + Repeat(L"<Id>", 1000000), Error,
       EXmlError::Unexpected},

      {"a million levels of a nesting object", Repeat(L"<Node>", 1000000), Tree, EXmlError::TooLarge},
      {"100 MiB of text", hundredMiB, Error, EXmlError::TooLarge},
      {"more UTF-8 than the limit in fewer characters",
       L"<Dto.CDtoError><Text>" + std::wstring(kMaxXmlTextBytes / 3 + 1, L'\u4E2D') + L"</Text></Dto.CDtoError>", Error,
       EXmlError::TooLarge},
      {"one list element over the limit",
       L"<Dto.CDtoPatientDataList>" + Repeat(L"<Dto.CDtoPatientData/>", kMaxXmlObjects + 1) +
           L"</Dto.CDtoPatientDataList>",
       List, EXmlError::TooLarge},
  };
  for (const SHostileCase& hostile : cases) {
    SCOPED_TRACE(hostile.name);
    // Compares the names of the causes, so that a failure prints words and not enum numbers.
    EXPECT_STREQ(ErrorName(hostile.read(hostile.xml)), ErrorName(hostile.expected));
  }

  // A null text is reported like an empty one, through the same cause.
  Dto::CDtoError error;
  EXPECT_EQ(ReadError(nullptr, error), EXmlError::Malformed);
}

// Each text here is well-formed XML with a known root and field, so the value itself is the only
// thing left to refuse.
TEST(ReaderXml, FieldTextThatDoesNotParseAsItsTypeIsRefused) {
  struct SValueCase {
    const wchar_t* root;
    const wchar_t* field;
    std::optional<EXmlError> (*read)(const std::wstring&);
    std::vector<const wchar_t*> bad;
  };
  // The numbers lie one step outside each type's range, such as 2147483648 for Int32 and
  // 4294967296 for UInt32. An unsigned field refuses even "-0", which a signed field accepts as 0.
  // The Arabic-Indic digits show that only ASCII digits count, and the spaces that nothing is
  // trimmed.
  const std::vector<SValueCase> cases = {
      {L"Dto.CDtoDateTime",
       L"Year",
       &ReadInto<Dto::CDtoDateTime>,
       {L"12x", L"", L" 12", L"12 ", L"+12", L"-", L"0x10", L"1.0", L"1e3", L"2147483648", L"-2147483649",
        L"\u0661\u0662"}},
      {L"Dto.CDtoTalvorServer",
       L"Port",
       &ReadInto<Dto::CDtoTalvorServer>,
       {L"-1", L"-0", L"4294967296", L"99999999999999999999", L"80/tcp"}},
      {L"Dto.CDtoPatientData",
       L"Revision",
       &ReadInto<Dto::CDtoPatientData>,
       {L"9223372036854775808", L"-9223372036854775809", L"1_000"}},
      {L"Dto.CDtoStatus", L"Online", &ReadInto<Dto::CDtoStatus>, {L"yes", L"TRUE", L"", L" true", L"2"}},
  };
  for (const SValueCase& value : cases) {
    for (const wchar_t* bad : value.bad) {
      // Gives, for example, <Dto.CDtoStatus><Online>yes</Online></Dto.CDtoStatus>. The bad values
      // contain no markup characters, so they need no escaping.
      const std::wstring xml = std::wstring(L"<") + value.root + L"><" + value.field + L">" + bad + L"</" +
                               value.field + L"></" + value.root + L">";
      SCOPED_TRACE(Narrow(xml.c_str()));
      EXPECT_STREQ(ErrorName(value.read(xml)), "BadValue");
    }
  }
}

// The id and text are the values expected after the read; a case whose XML leaves a field out
// expects that field's default, 0 or the empty text.
struct SAcceptedCase {
  const char* name;
  std::wstring xml;
  int id;
  std::wstring text;
};

TEST(ReaderXml, WellFormedVariantsOfTheFormAreRead) {
  // The text arrives as wide characters, so an encoding named in the declaration must not be
  // applied to it: U+00E4 stays one character under ISO-8859-1. Line breaks follow XML's own rule:
  // a raw CR LF or lone CR becomes one LF, while a CR given as a reference is kept.
  const std::vector<SAcceptedCase> cases = {
      {"declaration naming another encoding",
       L"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Dto.CDtoError><Id>1</Id><Text>\u00E4</Text></Dto.CDtoError>",
       1, L"\u00E4"},
      {"declaration naming UTF-16",
       L"<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?><Dto.CDtoError><Text>\u4E2D</Text>"
       L"</Dto.CDtoError>",
       0, L"\u4E2D"},
      {"byte order mark", L"\uFEFF<Dto.CDtoError><Id>1</Id></Dto.CDtoError>", 1, L""},
      {"indented with CRLF", L"<Dto.CDtoError>\r\n  <Id>2</Id>\r\n  <Text>x</Text>\r\n</Dto.CDtoError>\r\n", 2, L"x"},
      {"fields in another order", L"<Dto.CDtoError><Text>x</Text><Id>3</Id></Dto.CDtoError>", 3, L"x"},
      {"empty-element field", L"<Dto.CDtoError><Id>4</Id><Text/></Dto.CDtoError>", 4, L""},
      {"leading zeros", L"<Dto.CDtoError><Id>007</Id></Dto.CDtoError>", 7, L""},
      {"a field given twice keeps the last", L"<Dto.CDtoError><Id>1</Id><Text>a</Text><Id>2</Id></Dto.CDtoError>", 2,
       L"a"},
      {"a text given twice keeps the last", L"<Dto.CDtoError><Text>ab</Text><Id>1</Id><Text>cd</Text></Dto.CDtoError>",
       1, L"cd"},
      {"minus zero", L"<Dto.CDtoError><Id>-0</Id></Dto.CDtoError>", 0, L""},
      {"raw line breaks become line feeds", L"<Dto.CDtoError><Text>a\r\nb\rc</Text></Dto.CDtoError>", 0, L"a\nb\nc"},
      {"references keep CR and tab", L"<Dto.CDtoError><Text>a&#xD;&#xA;b&#9;</Text></Dto.CDtoError>", 0, L"a\r\nb\t"},
      {"decimal and hex references", L"<Dto.CDtoError><Text>&#228;&#xe4;&#x1F600;</Text></Dto.CDtoError>", 0,
       L"\u00E4\u00E4\U0001F600"},
      {"predefined entities", L"<Dto.CDtoError><Text>&lt;&gt;&amp;&quot;&apos;</Text></Dto.CDtoError>", 0, L"<>&\"'"},
      {"CDATA section", L"<Dto.CDtoError><Text><![CDATA[<a & b>]]></Text></Dto.CDtoError>", 0, L"<a & b>"},
      {"comments and processing instructions",
       L"<!-- c --><?pi x?><Dto.CDtoError><!-- c --><Id>5</Id><Text>a<!-- c -->b<?pi?></Text></Dto.CDtoError>"
       L"<!-- c -->",
       5, L"ab"},
      {"raw non-ASCII and astral characters",
       L"<Dto.CDtoError><Text>M\u00FCller \u4E2D \U0001F600</Text></Dto.CDtoError>", 0,
       L"M\u00FCller \u4E2D \U0001F600"},
      {"spaces around and only spaces", L"<Dto.CDtoError><Text>  a \n </Text></Dto.CDtoError>", 0, L"  a \n "},
  };
  for (const SAcceptedCase& accepted : cases) {
    SCOPED_TRACE(accepted.name);
    // A new object for each case, or a field missing from the XML would show the value of the case
    // before.
    Dto::CDtoError error;
    ASSERT_STREQ(ErrorName(ReadError(accepted.xml.c_str(), error)), "none");
    EXPECT_EQ(error.GetId(), accepted.id);
    EXPECT_EQ(error.GetText(), CStringW(accepted.text));
  }

  // Both reads go into the same object, so the false after the second read comes from the "0" and
  // not from the default.
  Dto::CDtoStatus status;
  ASSERT_EQ(ReadError(L"<Dto.CDtoStatus><Online>1</Online></Dto.CDtoStatus>", status), std::nullopt);
  EXPECT_TRUE(status.IsOnline());
  ASSERT_EQ(ReadError(L"<Dto.CDtoStatus><Online>0</Online></Dto.CDtoStatus>", status), std::nullopt);
  EXPECT_FALSE(status.IsOnline());
}

// One piece is six bytes in UTF-8, four for the emoji and two for the letter, so 400,000 of them
// make 2,400,000 bytes of field text.
TEST(ReaderXml, RawTextLongerThanAConversionChunkKeepsEveryCharacter) {
  // Megabytes of surrogate pairs (where wchar_t is 16-bit) at every offset modulo 3,
  // so that some boundary of the reader's chunks falls between the two halves of a pair.
  const std::wstring text = Repeat(L"\U0001F600\u00E4", 400000);
  Dto::CDtoError error;
  ASSERT_EQ(ReadError((L"<Dto.CDtoError><Text>" + text + L"</Text></Dto.CDtoError>").c_str(), error), std::nullopt);
  // Compared inside EXPECT_TRUE, so that a mismatch does not print megabytes of text.
  EXPECT_TRUE(error.GetText() == CStringW(text));
}

// Texts whose blocks a test can see: a list of items of three text fields each.
class CTextItem : public Persistence::ISerializable {
 public:
  const wchar_t* GetElementName() const override { return L"Item"; }
  void WriteFields(Persistence::IFieldWriter& writer) const override { Visit(*this, writer); }
  // The binder stands between Visit and the reader, so the same list of fields serves reading and
  // writing.
  void ReadFields(Persistence::IFieldReader& reader) override {
    Persistence::CFieldBinder binder(reader);
    Visit(*this, binder);
  }

  CStringW m_a, m_b, m_c;

 private:
  // Self is deduced as const when writing and as non-const when reading. With one list for both
  // directions, the names and their order cannot drift apart.
  template <class Self, class Visitor>
  static void Visit(Self& self, Visitor& visitor) {
    visitor.Field(L"A", self.m_a);
    visitor.Field(L"B", self.m_b);
    visitor.Field(L"C", self.m_c);
  }
};
class CTextItems : public Persistence::ISerializable {
 public:
  const wchar_t* GetElementName() const override { return L"Items"; }
  void WriteFields(Persistence::IFieldWriter& writer) const override { writer.Objects(L"Item", m_items); }
  void ReadFields(Persistence::IFieldReader& reader) override { reader.Objects(L"Item", m_items); }

  std::list<CTextItem> m_items;
};

// True when the two texts lie in one pack (the layout cstringt.h gives).
bool OnePack(const CStringW& a, const CStringW& b) {
  // Steps back from the first character to the header, which works only while the header lies
  // directly in front of the characters. A change to that layout has to be repeated here.
  const auto header = [](const CStringW& text) -> const Cb::STextHeader& {
    return *reinterpret_cast<const Cb::STextHeader*>(reinterpret_cast<const char*>(text.GetString()) -
                                                     sizeof(Cb::STextHeader));
  };
  const auto packed = [&](const CStringW& text) { return (header(text).capacity & Cb::kPackedText) != 0; };
  // Both texts are checked for the packed flag first, because PackOf has a meaning only for a
  // packed text; the short-circuit keeps it from being called otherwise. Equal addresses then mean
  // the same pack.
  return packed(a) && packed(b) && &Cb::PackOf(header(a)) == &Cb::PackOf(header(b));
}

// An object's texts are read into one block; a long text, the empty text and one
// ASCII character are not; copies have blocks of their own, and changing one
// text changes no other.
TEST(ReaderXml, AnObjectsTextsAreReadIntoOneBlock) {
  CTextItems items;
  // Longer than the 256 characters up to which texts are packed.
  const std::wstring longText(300, L'c');
  // The three items differ on purpose: one has its text split by a reference, one has the long
  // text between two short ones and out of field order, and one leaves two fields out.
  ASSERT_EQ(ReadError((L"<Items><Item><A>M\u00FCller</A><B>a &amp; b</B><C>F</C></Item>"
                       L"<Item><B>P2</B><A>" +
                       longText + L"</A><C>Ring 4</C></Item><Item><C>only</C></Item></Items>")
                          .c_str(),
                      items),
            std::nullopt);
  ASSERT_EQ(items.m_items.size(), 3u);
  CTextItem& first = items.m_items.front();
  CTextItem& second = *std::next(items.m_items.begin());
  const CTextItem& third = items.m_items.back();
  EXPECT_EQ(first.m_a, L"M\u00FCller");
  EXPECT_EQ(first.m_b, L"a & b") << "a text in pieces is one text";
  EXPECT_EQ(first.m_c, L"F");
  EXPECT_TRUE(OnePack(first.m_a, first.m_b));
  EXPECT_FALSE(OnePack(first.m_a, second.m_b)) << "one block per object";
  EXPECT_EQ(second.m_a, CStringW(longText));
  EXPECT_EQ(second.m_a.GetCapacity(), longText.size()) << "a long text has a block of its own";
  // The long text was read between these two, and still they share a pack.
  EXPECT_TRUE(OnePack(second.m_b, second.m_c));
  EXPECT_EQ(third.m_c, L"only");
  EXPECT_TRUE(third.m_a.IsEmpty());

  const CStringW copy = first.m_a;
  EXPECT_EQ(copy.GetCapacity(), copy.GetLength()) << "a copy has a block of its own";
  // The text shares its pack with m_b, so growing it must not touch the neighbour's characters;
  // the checks below cover the text itself, the neighbour and the copy.
  first.m_a += L"!";
  EXPECT_EQ(first.m_a, L"M\u00FCller!");
  EXPECT_EQ(first.m_b, L"a & b");
  EXPECT_EQ(copy, L"M\u00FCller");

  // A second read into the same object replaces the texts it has and keeps the others.
  ASSERT_EQ(ReadError(L"<Item><B>new</B></Item>", second), std::nullopt);
  EXPECT_EQ(second.m_b, L"new");
  // This text lay in one pack with the m_b just replaced, so the pack has to stay valid for the
  // texts still in it.
  EXPECT_EQ(second.m_c, L"Ring 4");
  EXPECT_EQ(second.m_a, CStringW(longText));
}

// Reads the bad text, then reads a good text holding only the fields expected to survive, and
// compares the two objects. The last check makes sure something did survive; without it, two
// untouched objects would also be equal. The ASSERT leaves only this helper, not the calling test.
template <class T>
void ExpectKeeps(const std::wstring& bad, EXmlError cause, const wchar_t* kept) {
  T partial;
  EXPECT_STREQ(ErrorName(ReadError(bad.c_str(), partial)), ErrorName(cause));
  T expected;
  ASSERT_EQ(ReadError(kept, expected), std::nullopt);
  EXPECT_TRUE(partial == expected) << Narrow(WriteXml(partial));
  EXPECT_TRUE(partial != T());
}

TEST(ReaderXml, FieldsReadBeforeAFailureStayFilled) {
  // The comment after the bad revision is valid by itself but must not be read, since reading
  // stops at the first failure.
  ExpectKeeps<Dto::CDtoPatientData>(
      L"<Dto.CDtoPatientData><PatientId>P1</PatientId><FamilyName>Doe</FamilyName><Revision>x</Revision>"
      L"<Comment>late</Comment></Dto.CDtoPatientData>",
      EXmlError::BadValue,
      L"<Dto.CDtoPatientData><PatientId>P1</PatientId><FamilyName>Doe</FamilyName></Dto.CDtoPatientData>");
  // The given name breaks off before its end tag, so even its first letters must not reach the
  // object.
  ExpectKeeps<Dto::CDtoPatientData>(L"<Dto.CDtoPatientData><PatientId>P1</PatientId><GivenName>Jo",
                                    EXmlError::Malformed,
                                    L"<Dto.CDtoPatientData><PatientId>P1</PatientId></Dto.CDtoPatientData>");
  // The lone surrogate lies megabytes into the text, past the reader's first buffers
  // of conversion; the field just before it is still read.
  ExpectKeeps<Dto::CDtoPatientData>(
      WithUnit(
          (L"<Dto.CDtoPatientData><!--" + std::wstring(6000000, L'x') + L"--><PatientId>P1</PatientId><FamilyName>a")
              .c_str(),
          0xD800, L"</FamilyName></Dto.CDtoPatientData>"),
      EXmlError::Malformed, L"<Dto.CDtoPatientData><PatientId>P1</PatientId></Dto.CDtoPatientData>");
  // The "a" before the bad reference is dropped along with it: a field is stored complete or not
  // at all.
  ExpectKeeps<Dto::CDtoError>(L"<Dto.CDtoError><Id>150</Id><Text>a&#0;</Text></Dto.CDtoError>", EXmlError::Malformed,
                              L"<Dto.CDtoError><Id>150</Id></Dto.CDtoError>");
  // The record in which the failure happens stays in the list too, with the fields it had received
  // by then.
  ExpectKeeps<Dto::CDtoPatientDataList>(
      L"<Dto.CDtoPatientDataList><Dto.CDtoPatientData><PatientId>P1</PatientId></Dto.CDtoPatientData>"
      L"<Dto.CDtoPatientData><PatientId>P2</PatientId><Unknown/></Dto.CDtoPatientData></Dto.CDtoPatientDataList>",
      EXmlError::Unexpected,
      L"<Dto.CDtoPatientDataList><Dto.CDtoPatientData><PatientId>P1</PatientId></Dto.CDtoPatientData>"
      L"<Dto.CDtoPatientData><PatientId>P2</PatientId></Dto.CDtoPatientData></Dto.CDtoPatientDataList>");
}

TEST(ReaderXml, LimitsAreReachedExactly) {
  // Text: counted in UTF-8 bytes, here two per character of the comment.
  const std::wstring head = L"<Dto.CDtoError><Id>7</Id></Dto.CDtoError>";
  // The head is plain ASCII, so its size in characters is also its size in UTF-8 bytes.
  const std::size_t room = kMaxXmlTextBytes - head.size() - 7;  // 7: "<!--" and "-->"
  // An odd rest cannot be filled with two-byte characters, so one space takes the spare byte. With
  // room 11, the space and five characters make 1 + 5 * 2 = 11, and the whole text has exactly
  // kMaxXmlTextBytes bytes.
  const std::wstring atLimit = head + (room % 2 ? L" " : L"") + L"<!--" + std::wstring(room / 2, L'\u00E4') + L"-->";
  Dto::CDtoError error;
  ASSERT_EQ(ReadError(atLimit.c_str(), error), std::nullopt);
  EXPECT_EQ(error.GetId(), 7);
  // One more ASCII character is one byte over the limit, although it is only white space after the
  // root.
  EXPECT_EQ(ReadError((atLimit + L" ").c_str(), error), EXmlError::TooLarge);

  // List elements: the records read before the one over the limit stay.
  const std::wstring records = Repeat(L"<Dto.CDtoPatientData/>", kMaxXmlObjects);
  Dto::CDtoPatientDataList list;
  ASSERT_EQ(ReadError((L"<Dto.CDtoPatientDataList>" + records + L"</Dto.CDtoPatientDataList>").c_str(), list),
            std::nullopt);
  // The root does not count as a list element, so the full kMaxXmlObjects records fit below it.
  EXPECT_EQ(list.GetPatientDataList().size(), kMaxXmlObjects);
  Dto::CDtoPatientDataList over;
  EXPECT_EQ(
      ReadError((L"<Dto.CDtoPatientDataList>" + records + L"<Dto.CDtoPatientData/></Dto.CDtoPatientDataList>").c_str(),
                over),
      EXmlError::TooLarge);
  EXPECT_EQ(over.GetPatientDataList().size(), kMaxXmlObjects);

  // Depth: the root counts as one level.
  const auto nested = [](int levels) { return Repeat(L"<Node>", levels) + Repeat(L"</Node>", levels); };
  // The text has kMaxXmlDepth node elements, the root among them, so the innermost sits exactly on
  // the limit.
  CTreeNode tree;
  EXPECT_EQ(ReadError(nested(kMaxXmlDepth).c_str(), tree), std::nullopt);
  CTreeNode deeper;
  EXPECT_EQ(ReadError(nested(kMaxXmlDepth + 1).c_str(), deeper), EXmlError::TooLarge);
  // A field counts as a level too.
  const auto labelled = [](int levels) {
    // The label lies in the innermost node and so on level levels + 1. That is why kMaxXmlDepth -
    // 1 nodes are still read and kMaxXmlDepth nodes are refused.
    return Repeat(L"<Node>", levels) + L"<Label>ab</Label>" + Repeat(L"</Node>", levels);
  };
  CTreeNode labelledTree;
  ASSERT_EQ(ReadError(labelled(kMaxXmlDepth - 1).c_str(), labelledTree), std::nullopt);
  // Only the innermost node has a label, so the test walks down the first children until a node
  // has none.
  const CTreeNode* innermost = &labelledTree;
  while (!innermost->m_children.empty()) innermost = &innermost->m_children.front();
  EXPECT_EQ(innermost->m_label, L"ab");
  CTreeNode labelledDeeper;
  EXPECT_EQ(ReadError(labelled(kMaxXmlDepth).c_str(), labelledDeeper), EXmlError::TooLarge);
}

// A list element whose first object offers two fields and every later one a single
// field: it breaks the contract that every object of a class offers the same fields.
class CDriftingItem : public Persistence::ISerializable {
 public:
  // The first object made after ms_made is set to 0 offers A and B, the later ones only A. This
  // counts on the reader making one object per <Item>; an additional one would shift the count.
  CDriftingItem() : m_fields(++ms_made == 1 ? 2 : 1) {}
  const wchar_t* GetElementName() const override { return L"Item"; }
  void WriteFields(Persistence::IFieldWriter&) const override {}
  void ReadFields(Persistence::IFieldReader& reader) override {
    reader.Field(L"A", m_values[0]);
    // The number of fields is fixed at construction, so one object offers the same fields however
    // often it is asked; only different objects disagree.
    if (m_fields == 2) reader.Field(L"B", m_values[1]);
  }

  static inline int ms_made = 0;
  int m_fields;
  std::int32_t m_values[2] = {};
};

class CDriftingList : public Persistence::ISerializable {
 public:
  const wchar_t* GetElementName() const override { return L"Items"; }
  void WriteFields(Persistence::IFieldWriter&) const override {}
  void ReadFields(Persistence::IFieldReader& reader) override { reader.Objects(L"Item", m_items); }
  std::list<CDriftingItem> m_items;
};

TEST(ReaderXml, ObjectsOfOneClassThatOfferOtherFieldsAreRefused) {
  // The counter is static and outlives the test, so a repeated run in the same process would
  // otherwise start with a one-field object.
  CDriftingItem::ms_made = 0;
  CDriftingList list;
  // The second item contains B, which the first object offered and the second does not. The reader
  // has to go by what the object at hand offers and refuse the element.
  EXPECT_EQ(ReadError(L"<Items><Item><A>1</A><B>2</B></Item><Item><B>3</B></Item></Items>", list),
            EXmlError::Unexpected);
  // The refused item has already been added to the list when its element B fails.
  ASSERT_EQ(list.m_items.size(), 2u);
  EXPECT_EQ(list.m_items.front().m_values[1], 2);
}

// The line and column of a malformed spot megabytes in, whichever way the text reaches
// the parser: a text over 4 MiB in buffers of 1 MiB, or one whose UTF-8 outgrows its
// first, whole-text buffer.
TEST(ReaderXml, AMalformedSpotPastTheFirstBufferIsReportedWhereItIs) {
  // The first text is 5 bytes times 1,000,000, which is over 4 MiB (4,194,304). The second has 3
  // wide characters but 2 + 3 + 1 = 6 UTF-8 bytes per line, so its UTF-8 takes 7,200,000 bytes for
  // 3,600,000 characters.
  const struct {
    const char* name;
    const wchar_t* line;
    std::size_t lines;
  } cases[] = {
      {"over 4 MiB of ASCII", L"line\n", 1000000},
      {"UTF-8 longer than its wide text", L"\u00E4\u20AC\n", 1200000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring xml =
        L"<Dto.CDtoError><!--" + Repeat(c.line, c.lines) + L"--><Id>1</Id><Text>&bogus;</Text></Dto.CDtoError>";
    Dto::CDtoError error;
    try {
      Persistence::CReaderXml(xml.c_str()).Read(error);
      ADD_FAILURE() << "no exception";
    } catch (const Persistence::CXmlException& e) {
      EXPECT_EQ(e.GetError(), EXmlError::Malformed);
      // Columns count from 0. Before the ampersand stand 3 characters of the comment's end, 10 of
      // the <Id> element and 6 of <Text>, which makes 19.
      const std::string expected = "line " + std::to_string(c.lines + 1) + ", column 19: undefined entity";
      EXPECT_EQ(Narrow(e.GetDetail()), expected);
    }
    EXPECT_EQ(error.GetId(), 1);
  }
}

// XML 1.0 names its version "1." followed by digits; any other is refused as malformed,
// with the version quoted.
TEST(ReaderXml, AnXmlDeclarationOfAnotherVersionIsRefused) {
  // Any run of digits after "1." is accepted, and in either kind of quotes.
  for (const wchar_t* version : {L"1.0", L"1.1", L"1.9", L"1.10", L"1.0123456789"}) {
    SCOPED_TRACE(Narrow(version));
    for (const wchar_t* quote : {L"\"", L"'"}) {
      Dto::CDtoError error;
      const std::wstring xml = std::wstring(L"<?xml version=") + quote + version + quote +
                               L" encoding=\"UTF-8\"?>\n<Dto.CDtoError><Id>3</Id></Dto.CDtoError>";
      ASSERT_EQ(ReadError(xml.c_str(), error), std::nullopt);
      EXPECT_EQ(error.GetId(), 3);
    }
  }
  // Each entry misses the form in one way: another major number, no point, no digit after the
  // point, or extra characters at either end, even a single space.
  for (const wchar_t* version :
       {L"2.0", L"", L"1.x", L"10", L".0", L"0.9", L"1", L"a", L"1.0.0", L"1.", L"1.0a", L"01.0", L"1.-1", L"1.0 "}) {
    SCOPED_TRACE(Narrow(version));
    Dto::CDtoError error;
    const std::wstring xml =
        std::wstring(L"<?xml version=\"") + version + L"\"?><Dto.CDtoError><Id>3</Id></Dto.CDtoError>";
    try {
      Persistence::CReaderXml(xml.c_str()).Read(error);
      ADD_FAILURE() << "read";
    } catch (const Persistence::CXmlException& e) {
      EXPECT_EQ(e.GetError(), EXmlError::Malformed);
      const std::string detail = Narrow(e.GetDetail());
      // rfind with position 0 looks only at the beginning, so this tests for a prefix. The column
      // is left open because it may differ between the versions.
      EXPECT_EQ(detail.rfind("line 1, column ", 0), 0u) << detail;
      EXPECT_NE(detail.find("XML declaration"), std::string::npos) << detail;
    }
    // The declaration is refused before the root is read, so the object keeps its default id.
    EXPECT_EQ(error.GetId(), 0);
  }
}

// An object written the way DTOs were before readers could bind fields: ReadFields
// hands the reader locals, initialised from the members, and copies them back; one
// member among them is bound.
class CCopyingItem : public Persistence::ISerializable {
 public:
  const wchar_t* GetElementName() const override { return L"Item"; }
  void WriteFields(Persistence::IFieldWriter&) const override {}
  // The locals are gone once this returns, so Field must be finished with them by then; only the
  // member passed to BindField may be filled later. The locals start from the members because the
  // reader may ask one object for its fields more than once, and copying back unset locals would
  // wipe out what an earlier call had read.
  void ReadFields(Persistence::IFieldReader& reader) override {
    CStringW name = m_name;
    CStringW note = m_note;
    std::int32_t count = m_count;
    std::uint32_t flags = m_flags;
    std::int64_t revision = m_revision;
    bool on = m_on;
    reader.Field(L"Name", name);
    reader.Field(L"Count", count);
    reader.BindField(L"Bound", m_bound);
    reader.Field(L"Note", note);
    reader.Field(L"Flags", flags);
    reader.Field(L"Revision", revision);
    reader.Field(L"On", on);
    reader.Objects(L"Item", m_items);
    m_name = name;
    m_note = note;
    m_count = count;
    m_flags = flags;
    m_revision = revision;
    m_on = on;
  }

  CStringW m_name, m_note, m_bound;
  std::int32_t m_count = 0;
  std::uint32_t m_flags = 0;
  std::int64_t m_revision = 0;
  bool m_on = false;
  std::list<CCopyingItem> m_items;
};

// Field fills its value before it returns: a local handed to it holds the element's
// value, in the root and in a list's objects (and ASan sees no write to a dead frame).
TEST(ReaderXml, AFieldHandedALocalIsFilledBeforeTheCallReturns) {
  CCopyingItem root;
  // The elements come in another order than ReadFields offers them, the root's note follows its
  // child items, and the second item has its name twice. Values must find their field by name, and
  // the root must still receive fields after its list elements.
  ASSERT_EQ(
      ReadError(
          L"<Item><Name>root</Name><Count>-4</Count><Item><Note>M&#xFC;ller</Note><Name>first</Name>"
          L"<Flags>9</Flags><Bound>b1</Bound></Item><Item><Revision>12345678901</Revision><On>true</On><Name>a</Name>"
          L"<Name>second</Name></Item><Note>last</Note></Item>",
          root),
      std::nullopt);
  EXPECT_EQ(root.m_name, L"root");
  EXPECT_EQ(root.m_count, -4);
  EXPECT_EQ(root.m_note, L"last");
  ASSERT_EQ(root.m_items.size(), 2u);
  const CCopyingItem& first = root.m_items.front();
  EXPECT_EQ(first.m_name, L"first");
  EXPECT_EQ(first.m_note, L"M\u00FCller");
  EXPECT_EQ(first.m_flags, 9u);
  EXPECT_EQ(first.m_bound, L"b1");
  EXPECT_FALSE(first.m_on);
  const CCopyingItem& second = root.m_items.back();
  EXPECT_EQ(second.m_name, L"second");
  // Larger than 32 bits can hold, so a revision passed through a narrower local would show.
  EXPECT_EQ(second.m_revision, 12345678901);
  EXPECT_TRUE(second.m_on);
  // The first item had a note and a bound text; these checks show that nothing of it carries over
  // into the next object.
  EXPECT_TRUE(second.m_note.IsEmpty());
  EXPECT_TRUE(second.m_bound.IsEmpty());

  // A value that does not parse is refused; the fields read before it stay.
  CCopyingItem bad;
  EXPECT_EQ(ReadError(L"<Item><Name>kept</Name><Count>x</Count></Item>", bad), EXmlError::BadValue);
  EXPECT_EQ(bad.m_name, L"kept");
}

// Catches the base class, as a general handler would, and then checks that the dynamic type, the
// function name, the position and the cause can all be reached from there.
TEST(ReaderXml, FailureIsACbExceptionThatDescribesItsCause) {
  Dto::CDtoError error;
  try {
    Persistence::CReaderXml(L"<Dto.CDtoError><Id>1</Id>\n<Text>&bogus;</Text></Dto.CDtoError>").Read(error);
    FAIL() << "no exception";
  } catch (const CbException& e) {
    EXPECT_TRUE(e.GetRTTI().IsKindOf(Persistence::CXmlException::RTTI));
    EXPECT_STREQ(e.GetFunctionName(), "CReaderXml::Read");
    const std::string dump = Narrow(e.dumpException());
    EXPECT_NE(dump.find("line 2"), std::string::npos) << dump;
    EXPECT_NE(dump.find("undefined entity"), std::string::npos) << dump;
    const std::unique_ptr<IException> copy = e.Clone();
    // Clone returns only the base interface. The cast succeeds only if the copy kept its real
    // type, and the checks after it show that cause and detail were copied too.
    const auto* xml = dynamic_cast<const Persistence::CXmlException*>(copy.get());
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->GetError(), EXmlError::Malformed);
    EXPECT_EQ(xml->GetDetail(), dynamic_cast<const Persistence::CXmlException&>(e).GetDetail());
  }
  EXPECT_EQ(error.GetId(), 1);
}

// What one read of `xml` into a new T gives: the cause and detail of its failure
// ("" when it read) and the object as written back.
template <class T>
std::pair<std::string, std::string> Outcome(const std::wstring& xml) {
  T object;
  std::string failure;
  try {
    Persistence::CReaderXml(xml.c_str()).Read(object);
  } catch (const Persistence::CXmlException& e) {
    failure = std::string(ErrorName(e.GetError())) + ": " + Narrow(e.GetDetail());
  }
  return {failure, Narrow(WriteXml(object))};
}

// A thread's reads take the parser the library keeps for it in turn: a hostile
// reply leaves nothing in it for the next read, and is reported the same way
// whichever read it is.
TEST(ReaderXml, AReadAfterAHostileReplyOnTheSameThreadIsUnaffected) {
  // Holds a function pointer for the class to read as, and the exact report expected, including
  // its position.
  struct SCase {
    const char* name;
    std::wstring xml;
    std::string (*outcome)(const std::wstring&);
    std::string failure;
  };
  // Only the failure is compared for the hostile texts. The lambdas capture nothing, which lets
  // them convert to the plain function pointer in SCase.
  const auto error = [](const std::wstring& xml) { return Outcome<Dto::CDtoError>(xml).first; };
  const auto tree = [](const std::wstring& xml) { return Outcome<CTreeNode>(xml).first; };
  const std::wstring bomb =
      L"<!DOCTYPE Dto.CDtoError [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
      L"<Dto.CDtoError><Text>&b;</Text></Dto.CDtoError>";
  const std::size_t over = kMaxXmlDepth + 1;
  // The cases leave the parser in different states: a syntax error, an unfinished text, a refused
  // document type, deep nesting, and stops from inside a handler with input still unread. Columns
  // count from 0: in the first case 15 + 4 + 1 + 2 = 22 characters stand before the name in the
  // wrong end tag.
  const std::vector<SCase> cases = {
      {"mismatched tag", L"<Dto.CDtoError><Id>1</Text></Dto.CDtoError>", error,
       "Malformed: line 1, column 22: mismatched tag"},
      {"truncated inside a field, on its second line", L"<Dto.CDtoError>\n<Id>1</Id><Text>abc", error,
       "Malformed: line 2, column 19: no element found"},
      {"entity bomb", bomb, error, "Forbidden: document type declaration"},
      {"nesting over the limit", Repeat(L"<Node>", over) + Repeat(L"</Node>", over), tree,
       "TooLarge: nesting deeper than " + std::to_string(kMaxXmlDepth)},
      {"stopped from a handler, the rest unread", L"<Dto.CDtoError><Id>x</Id><Text>late</Text></Dto.CDtoError>", error,
       "BadValue: text of <Id> is not a signed integer in range"},
      {"stopped from a handler inside a field", L"<Dto.CDtoError><Text><b/></Text></Dto.CDtoError>", error,
       "Unexpected: element <b> inside a field"},
  };
  // Read as UTF-8 whatever the declaration names: the reset parser is told the encoding again.
  const std::wstring good =
      L"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Dto.CDtoError><Id>150</Id>"
      L"<Text>Patient \u00e9 not found</Text></Dto.CDtoError>";
  // If the named encoding were applied, the two UTF-8 bytes of U+00E9 would come back as two
  // characters and not as the single reference &#xE9;.
  const std::pair<std::string, std::string> expected = {
      "", "<Dto.CDtoError><Id>150</Id><Text>Patient &#xE9; not found</Text></Dto.CDtoError>"};
  // The order matters: the hostile text, then the good one, then the hostile one again. The good
  // read shows that nothing was left behind, and the last read that the report does not depend on
  // what came before.
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string first = c.outcome(c.xml);
    EXPECT_EQ(first, c.failure);
    EXPECT_EQ(Outcome<Dto::CDtoError>(good), expected);
    EXPECT_EQ(c.outcome(c.xml), first);
  }
}

// Reads s_inner into `m_read` each time its fields are asked for, which the
// reader does from inside its parser's handlers: a read within a read.
class CReadingItem : public Persistence::ISerializable {
 public:
  const wchar_t* GetElementName() const override { return L"Item"; }
  void WriteFields(Persistence::IFieldWriter& writer) const override { writer.Field(L"Name", m_name); }
  // The inner read runs from start to end before the outer object offers its own fields, so a
  // parser or buffer shared by both would damage the outer read. A failure of the inner read is
  // recorded here and must not end the outer one.
  void ReadFields(Persistence::IFieldReader& reader) override {
    Dto::CDtoError inner;
    m_failures.push_back(ReadError(s_inner, inner));
    m_read.push_back(inner);
    reader.BindField(L"Name", m_name);
    reader.Objects(L"Item", m_children);
  }

  // Static, because the reader makes the child items itself and the test has no other way to hand
  // them the text. It has to be set before the outer read starts.
  static inline const wchar_t* s_inner = L"";
  CStringW m_name;
  std::list<CReadingItem> m_children;
  // One entry for each call of ReadFields, so its size also tells how often the reader asked for
  // this object's fields.
  std::vector<std::optional<EXmlError>> m_failures;
  std::vector<Dto::CDtoError> m_read;
};

TEST(ReaderXml, AReadWithinAReadUsesAParserOfItsOwn) {
  // The outer name comes again after the child, so the outer read must carry on correctly once the
  // inner reads are done.
  const std::wstring outer = L"<Item><Name>outer</Name><Item><Name>child</Name></Item><Name>last</Name></Item>";
  // An inner text that reads, one that the parser refuses and one that is stopped by a bad value.
  for (const wchar_t* inner : {SDtoTraits<Dto::CDtoError>::kXml, L"<Dto.CDtoError><Id>1</Text></Dto.CDtoError>",
                               L"<Dto.CDtoError><Id>x</Id></Dto.CDtoError>"}) {
    SCOPED_TRACE(Narrow(CStringW(inner)));
    CReadingItem::s_inner = inner;
    CReadingItem item;
    Dto::CDtoError alone;
    // The same text read by itself gives the result that each nested read is compared with.
    const std::optional<EXmlError> failure = ReadError(inner, alone);

    ASSERT_EQ(ReadError(outer.c_str(), item), std::nullopt);
    EXPECT_EQ(item.m_name, L"last");
    ASSERT_EQ(item.m_children.size(), 1u);
    EXPECT_EQ(item.m_children.front().m_name, L"child");
    // The outer object's fields are asked for when it opens and when its list element
    // opens; the child's, when it opens. Each time the inner text is read as it is alone.
    ASSERT_EQ(item.m_failures.size(), 2u);
    for (std::size_t i = 0; i < item.m_failures.size(); ++i) {
      EXPECT_EQ(item.m_failures[i], failure);
      EXPECT_TRUE(item.m_read[i] == alone);
    }
    // The child has no list elements of its own, so it is asked just once.
    EXPECT_EQ(item.m_children.front().m_failures, std::vector<std::optional<EXmlError>>{failure});
  }
}

// Names of elements that are not ASCII, matched as UTF-8 against the names offered.
class CMeasure : public Persistence::ISerializable {
 public:
  const wchar_t* GetElementName() const override { return L"Gr\u00f6\u00dfe"; }
  void WriteFields(Persistence::IFieldWriter& writer) const override { writer.Field(L"L\u00e4nge", m_length); }
  void ReadFields(Persistence::IFieldReader& reader) override { reader.BindField(L"L\u00e4nge", m_length); }

  std::int32_t m_length = 0;
};

TEST(ReaderXml, ElementNamesMatchTheNamesOfferedExactly) {
  struct SCase {
    const wchar_t* xml;
    std::optional<EXmlError> (*read)(const std::wstring&);
    std::optional<EXmlError> expected;
  };
  const auto measure = &ReadInto<CMeasure>;
  // The wrong names are near misses: one letter short, one letter too long, or ASCII letters in
  // place of the accented ones. They would pass if names were compared only up to the shorter
  // length or after some folding of letters.
  const SCase cases[] = {
      {L"<Gr\u00f6\u00dfe><L\u00e4nge>5</L\u00e4nge></Gr\u00f6\u00dfe>", measure, std::nullopt},
      {L"<Gr\u00f6sse><L\u00e4nge>5</L\u00e4nge></Gr\u00f6sse>", measure, EXmlError::Unexpected},
      {L"<Gr\u00f6\u00df/>", measure, EXmlError::Unexpected},
      {L"<Gr\u00f6\u00dfen/>", measure, EXmlError::Unexpected},
      {L"<Gr\u00f6\u00dfe><Lange>5</Lange></Gr\u00f6\u00dfe>", measure, EXmlError::Unexpected},
      {L"<Gr\u00f6\u00dfe><L\u00e4ng>5</L\u00e4ng></Gr\u00f6\u00dfe>", measure, EXmlError::Unexpected},
      {L"<Node><Node/></Node>", Tree, std::nullopt},
      {L"<Nod/>", Tree, EXmlError::Unexpected},
      {L"<Nodes/>", Tree, EXmlError::Unexpected},
      {L"<Node><Nodes/></Node>", Tree, EXmlError::Unexpected},
  };
  for (const SCase& c : cases) {
    EXPECT_STREQ(ErrorName(c.read(c.xml)), ErrorName(c.expected)) << Narrow(CStringW(c.xml));
  }
  // The table checks only the causes; this read shows that the value also arrives under the
  // non-ASCII field name.
  CMeasure read;
  ASSERT_EQ(ReadError(cases[0].xml, read), std::nullopt);
  EXPECT_EQ(read.m_length, 5);
}

}  // namespace
