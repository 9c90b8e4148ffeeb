#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "dtotraits.h"
#include "fieldrecorder.h"
#include "xmltestsupport.h"

namespace {

using namespace xmltest;

template <class T>
class DtoXml : public ::testing::Test {};

using AllDtos = ::testing::Types<Dto::CDtoDateTime, Dto::CDtoStatus, Dto::CDtoPatientManager, Dto::CDtoPatientData,
                                 Dto::CDtoPatientDataList, Dto::CDtoPatientHead, Dto::CDtoTalvorServer, Dto::CDtoError>;
TYPED_TEST_SUITE(DtoXml, AllDtos);

bool IsPrintableAscii(const CStringW& text) {
  for (wchar_t ch : text.View()) {
    if (ch < 0x20 || ch > 0x7E) return false;
  }
  return true;
}

TYPED_TEST(DtoXml, EveryValueSurvivesARoundTripAsPrintableAscii) {
  for (std::size_t rotation = 0; rotation < CValueRow::Texts().size(); ++rotation) {
    TypeParam original;
    SDtoTraits<TypeParam>::Fill(original, CValueRow(rotation));
    const CStringW xml = WriteXml(original);
    SCOPED_TRACE(Narrow(xml));
    EXPECT_TRUE(IsPrintableAscii(xml));

    TypeParam read;
    ASSERT_EQ(ReadError(xml, read), std::nullopt);
    EXPECT_TRUE(read == original);
    EXPECT_FALSE(read != original);
  }
}

TYPED_TEST(DtoXml, ExampleHasTheDocumentedForm) {
  const TypeParam example = SDtoTraits<TypeParam>::Example();
  EXPECT_EQ(WriteXml(example), SDtoTraits<TypeParam>::kXml);

  TypeParam read;
  ASSERT_EQ(ReadError(SDtoTraits<TypeParam>::kXml, read), std::nullopt);
  EXPECT_TRUE(read == example);
  EXPECT_TRUE(read != TypeParam());
}

TYPED_TEST(DtoXml, RootElementIsTheTypeNameAndFieldsDefaultWhenMissing) {
  const TypeParam defaults;
  const std::wstring typeName = defaults.GetTypeName();
  EXPECT_EQ(typeName.rfind(L"Dto.CDto", 0), 0u) << Narrow(typeName.c_str());
  EXPECT_EQ(std::wstring(defaults.GetElementName()), typeName);

  // A root element without children leaves every field as it was.
  TypeParam read;
  ASSERT_EQ(ReadError((L"<" + typeName + L"/>").c_str(), read), std::nullopt);
  EXPECT_TRUE(read == defaults);

  // A copy compares equal and is independent of its source.
  TypeParam example = SDtoTraits<TypeParam>::Example();
  TypeParam copy(example);
  EXPECT_TRUE(copy == example);
  example = defaults;
  EXPECT_TRUE(copy == SDtoTraits<TypeParam>::Example());
  EXPECT_TRUE(example == defaults);
}

TYPED_TEST(DtoXml, AnotherClassesFormIsRefused) {
  // Each class's example read into a Dto.CDtoError, and the error's into each other class.
  if constexpr (!std::is_same_v<TypeParam, Dto::CDtoError>) {
    Dto::CDtoError error;
    EXPECT_EQ(ReadError(SDtoTraits<TypeParam>::kXml, error), EXmlError::Unexpected);
    TypeParam other;
    EXPECT_EQ(ReadError(SDtoTraits<Dto::CDtoError>::kXml, other), EXmlError::Unexpected);
    EXPECT_TRUE(other == TypeParam());
  }
}

// The classes with text fields; the list's are its records'.
using DtosWithTexts =
    ::testing::Types<Dto::CDtoStatus, Dto::CDtoPatientManager, Dto::CDtoPatientData, Dto::CDtoPatientDataList,
                     Dto::CDtoPatientHead, Dto::CDtoTalvorServer, Dto::CDtoError>;
template <class T>
class DtoTextFields : public ::testing::Test {};
TYPED_TEST_SUITE(DtoTextFields, DtosWithTexts);

// Each way the reader may store a text: empty, one ASCII character, packed with the
// object's other texts, and in a block of its own (longer than 256 characters).
struct STextShape {
  std::string xml;
  std::string value;  // UTF-8
};
const std::vector<STextShape>& TextShapes() {
  static const std::vector<STextShape> shapes = {
      {"", ""},
      {"c", "c"},
      {"ab", "ab"},
      {"M&#xFC;ller &amp; Co", "M\xC3\xBCller & Co"},
      {std::string(300, 'L') + "&#x4E2D;", std::string(300, 'L') + "\xE4\xB8\xAD"},
  };
  return shapes;
}

// Whatever the earlier value and the later one, the later element of a field named
// twice gives its value; the object's other texts keep theirs.
TYPED_TEST(DtoTextFields, AFieldNamedTwiceTakesTheLaterValue) {
  TypeParam filled;
  SDtoTraits<TypeParam>::Fill(filled, CValueRow(1));
  std::vector<SRecordedField> fields = RecordFields(filled);
  std::string open = "<" + Cb::WideToUtf8(filled.GetTypeName()) + ">";
  std::string close = "</" + Cb::WideToUtf8(filled.GetTypeName()) + ">";
  if (!fields.empty() && fields.front().kind == EFieldKind::Object) {  // a list: one record
    open += "<" + fields.front().name + ">";
    close = "</" + fields.front().name + ">" + close;
    fields = fields.front().fields;
  }
  int textFields = 0;
  for (const SRecordedField& field : fields) {
    if (field.kind != EFieldKind::Text) continue;
    ++textFields;
    // The object's other text fields after both, so that its pack holds more than the field.
    std::string others;
    for (const SRecordedField& other : fields) {
      if (other.kind == EFieldKind::Text && other.name != field.name) {
        others += "<" + other.name + ">xy</" + other.name + ">";
      }
    }
    for (const STextShape& earlier : TextShapes()) {
      for (const STextShape& later : TextShapes()) {
        const std::string element = "<" + field.name + ">%</" + field.name + ">";
        const auto with = [&](const std::string& value) {
          std::string text = element;
          return text.replace(text.find('%'), 1, value);
        };
        const std::string xml = open + with(earlier.xml) + with(later.xml) + others + close;
        SCOPED_TRACE(xml.substr(0, 200));
        TypeParam twice;
        ASSERT_EQ(ReadError(Cb::Utf8ToWide(xml).c_str(), twice), std::nullopt);
        TypeParam once;
        ASSERT_EQ(ReadError(Cb::Utf8ToWide(open + with(later.xml) + others + close).c_str(), once), std::nullopt);
        EXPECT_TRUE(twice == once) << Narrow(WriteXml(twice));
        std::vector<SRecordedField> read = RecordFields(twice);
        if (read.front().kind == EFieldKind::Object) read = read.front().fields;
        for (const SRecordedField& value : read) {
          if (value.name == field.name) {
            EXPECT_EQ(value.value, later.value);
          }
        }
      }
    }
  }
  EXPECT_GT(textFields, 0);
}

}  // namespace

// A field left out of operator== would let a changed record compare equal.
// Each field of the example is changed in its XML, one at a time, and read back.
std::wstring Changed(const std::wstring& value) {
  if (value == L"true") return L"false";
  if (value == L"false") return L"true";
  if (!value.empty() && value.find_first_not_of(L"-0123456789") == std::wstring::npos) {
    std::wstring number = value;
    number.back() = number.back() == L'0' ? L'1' : static_cast<wchar_t>(number.back() - 1);  // never overflows
    return number;
  }
  return value + L"Z";
}

TYPED_TEST(DtoXml, EqualitySeesEveryField) {
  const TypeParam example = SDtoTraits<TypeParam>::Example();
  const std::wstring xml = WriteXml(example).Str();
  int changedFields = 0;
  // Every leaf element: "<Name>value</Name>" with no markup inside the value.
  for (std::size_t open = xml.find(L'<', 1); open != std::wstring::npos; open = xml.find(L'<', open + 1)) {
    const std::size_t nameEnd = xml.find(L'>', open);
    const std::wstring name = xml.substr(open + 1, nameEnd - open - 1);
    if (name.empty() || name[0] == L'/') continue;
    const std::wstring close = L"</" + name + L">";
    const std::size_t valueEnd = xml.find(close, nameEnd);
    if (valueEnd == std::wstring::npos || xml.find(L'<', nameEnd) != valueEnd) continue;
    const std::wstring value = xml.substr(nameEnd + 1, valueEnd - nameEnd - 1);
    const std::wstring changed = xml.substr(0, nameEnd + 1) + Changed(value) + xml.substr(valueEnd);
    TypeParam read;
    ASSERT_EQ(ReadError(changed.c_str(), read), std::nullopt) << Narrow(changed.c_str());
    EXPECT_TRUE(read != example) << "field " << Narrow(name.c_str()) << " is not compared";
    ++changedFields;
  }
  EXPECT_GT(changedFields, 0);
}
