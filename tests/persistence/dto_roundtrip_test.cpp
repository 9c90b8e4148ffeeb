#include <gtest/gtest.h>

#include <type_traits>

#include "dtotraits.h"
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
