#include <gtest/gtest.h>

#include "base/cstringt.h"

namespace {

// Builds a wide text from code points, whatever the width of wchar_t.
std::wstring Wide(std::initializer_list<char32_t> codePoints) {
  std::wstring out;
  for (char32_t cp : codePoints) EXPECT_TRUE(Cb::AppendWide(out, cp));
  return out;
}

TEST(Text, RoundTripsEveryPlaneThroughUtf8) {
  const std::wstring text = Wide({U'A', 0xE4, 0x20AC, 0x4E2D, 0x1F600, 0x10FFFF, U'\r', U' '});
  std::string utf8;
  ASSERT_TRUE(Cb::TryWideToUtf8(text, utf8));
  EXPECT_EQ(utf8, "A\xC3\xA4\xE2\x82\xAC\xE4\xB8\xAD\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\r ");
  std::wstring back;
  ASSERT_TRUE(Cb::TryUtf8ToWide(utf8, back));
  EXPECT_EQ(back, text);
}

TEST(Text, UnconvertibleWideTextMatchesNoValidName) {
  std::wstring lone;
  lone.push_back(L'a');
  lone.push_back(static_cast<wchar_t>(0xD800));  // a lone surrogate on either width
  std::string utf8;
  EXPECT_FALSE(Cb::TryWideToUtf8(lone, utf8));
  const std::string lossy = Cb::WideToUtf8(lone);
  EXPECT_EQ(lossy, std::string("a\xFF"));
  EXPECT_FALSE(Cb::IsValidUtf8(lossy));
}

TEST(Text, MalformedUtf8IsRefused) {
  for (const char* bad : {"\xC0\xAF", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC3", "\x80"}) {
    std::wstring out;
    EXPECT_FALSE(Cb::TryUtf8ToWide(bad, out)) << bad;
    EXPECT_FALSE(Cb::IsValidUtf8(bad));
  }
}

TEST(CString, NullReadsAsEmptyAndConvertsBothWays) {
  const wchar_t* none = nullptr;
  CStringW empty(none);
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty, L"");
  CStringA narrow(CStringW(L"Gr\u00FC\u00DFe"));
  EXPECT_EQ(narrow, "Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_EQ(CStringW(narrow), L"Gr\u00FC\u00DFe");
}

}  // namespace
