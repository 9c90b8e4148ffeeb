#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    std::wstring out = L"kept";
    EXPECT_FALSE(Cb::TryUtf8ToWide(bad, out)) << bad;
    EXPECT_EQ(out, L"kept");
    EXPECT_FALSE(Cb::IsValidUtf8(bad));
  }
}

struct SEncodeCase {
  const char* name;
  std::wstring wide;
  std::size_t room;      // bytes of output room
  bool converted;        // EncodeUtf8's result
  std::size_t consumed;  // wide characters it moved past
  std::string utf8;      // the bytes it wrote
};

TEST(Text, EncodeUtf8WritesWholeCharactersAsFarAsTheyFit) {
  const std::string ascii40(40, 'a');
  const std::wstring wide40(40, L'a');
  std::wstring lone = wide40.substr(0, 20);
  lone.push_back(static_cast<wchar_t>(0xDC00));
  lone += L"b";
  const std::wstring astral = Wide({U'a', 0x1F600, U'b'});
  const std::vector<SEncodeCase> cases = {
      {"empty", L"", 8, true, 0, ""},
      {"ASCII over several blocks", wide40, 64, true, 40, ascii40},
      {"ASCII cut by the room", wide40, 17, true, 17, ascii40.substr(0, 17)},
      {"non-ASCII inside a block", wide40.substr(0, 15) + Wide({0xE4}) + wide40.substr(0, 20), 64, true, 36,
       ascii40.substr(0, 15) + "\xC3\xA4" + ascii40.substr(0, 20)},
      {"characters whose low bytes read as ASCII, inside blocks",
       wide40.substr(0, 3) + Wide({0x141}) + wide40.substr(0, 26) + Wide({0x10041}) + wide40.substr(0, 8), 64, true,
       38 + Wide({0x10041}).size(),
       ascii40.substr(0, 3) + "\xC5\x81" + ascii40.substr(0, 26) + "\xF0\x90\x81\x81" + ascii40.substr(0, 8)},
      {"a character that does not fit whole", wide40.substr(0, 16) + Wide({0x4E2D}), 18, true, 16,
       ascii40.substr(0, 16)},
      {"an astral character that fits", astral, 6, true, astral.size(),
       "a\xF0\x9F\x98\x80"
       "b"},
      {"an astral character that does not fit", astral, 4, true, 1, "a"},
      {"lone surrogate after a block", lone, 64, false, 20, ascii40.substr(0, 20)},
  };
  for (const SEncodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string buffer(c.room, '\0');
    const wchar_t* cursor = c.wide.data();
    char* out = buffer.data();
    EXPECT_EQ(Cb::EncodeUtf8(cursor, c.wide.data() + c.wide.size(), out, buffer.data() + c.room), c.converted);
    EXPECT_EQ(static_cast<std::size_t>(cursor - c.wide.data()), c.consumed);
    EXPECT_EQ(std::string(buffer.data(), out), c.utf8);
  }
}

TEST(CString, NullReadsAsEmptyAndConvertsBothWays) {
  const wchar_t* none = nullptr;
  CStringW empty(none);
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty, L"");
  CStringA narrow(CStringW(L"Gr\u00FC\u00DFe"));
  EXPECT_EQ(narrow,
            "Gr\xC3\xBC\xC3\x9F"
            "e");
  EXPECT_EQ(CStringW(narrow), L"Gr\u00FC\u00DFe");
}

}  // namespace
