/*
 * Checks the conversions between wide text and UTF-8, and the string classes that use them, with
 * hand-written cases and generated texts. A plain reference decoder reads each generated text as
 * well, and its verdict and output are what the library's validity check, lossy, strict and
 * measuring calls must match. A strict conversion into wide text must leave its output alone when
 * the input is malformed, so outputs start with recognisable content. A wide character may have
 * two or four bytes, so lengths beyond U+FFFF are taken from the built text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/cstringt.h"
#include "utf8reference.h"

namespace {

// Builds a wide text from code points, whatever the width of wchar_t.
std::wstring Wide(std::initializer_list<char32_t> codePoints) {
  // With a two-byte wchar_t, a code point from U+10000 up becomes two units: U+1F600 turns into
  // D83D DE00.
  std::wstring out;
  for (char32_t cp : codePoints) EXPECT_TRUE(Cb::AppendWide(out, cp));
  return out;
}

TEST(Text, RoundTripsEveryPlaneThroughUtf8) {
  // These take one, two, three and four bytes in UTF-8. U+10FFFF is the last code point there is,
  // and the trailing carriage return and space must survive untrimmed.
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
  // The byte 0xFF occurs nowhere in valid UTF-8, so the lossy text cannot equal a valid name. A
  // replacement character would be valid and could match one.
  EXPECT_EQ(lossy, std::string("a\xFF"));
  EXPECT_FALSE(Cb::IsValidUtf8(lossy));
}

TEST(Text, MalformedUtf8IsRefused) {
  // In order: an overlong slash, an overlong three-byte zero, the surrogate D800, U+110000, a lead
  // byte with nothing after it, and a continuation byte with no lead.
  for (const char* bad : {"\xC0\xAF", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC3", "\x80"}) {
    std::wstring out = L"kept";
    EXPECT_FALSE(Cb::TryUtf8ToWide(bad, out)) << bad;
    EXPECT_EQ(out, L"kept");
    EXPECT_FALSE(Cb::IsValidUtf8(bad));
  }
}

// Running out of room still counts as converted, with the characters consumed telling how far it
// got; the result is false for text that has no encoding.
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
  // Twenty letters come before the lone surrogate, so the encoder must stop with 20 characters
  // consumed and 20 bytes written, and never reach the b.
  std::wstring lone = wide40.substr(0, 20);
  lone.push_back(static_cast<wchar_t>(0xDC00));
  lone += L"b";
  const std::wstring astral = Wide({U'a', 0x1F600, U'b'});
  // U+0141 and U+10041 end in the byte 0x41, an ASCII letter, so a check that looks at low bytes
  // alone would take them for ASCII. In that row 3 + 1 + 26 + 8 gives the 38, and U+10041 adds one
  // or two units. With room for 4 bytes, the a of the astral text leaves 3, too few for a
  // four-byte character, so nothing of it is written.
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
    // The call advances both cursor and out, and their distances from the start are what the next
    // two checks measure.
    EXPECT_EQ(Cb::EncodeUtf8(cursor, c.wide.data() + c.wide.size(), out, buffer.data() + c.room), c.converted);
    EXPECT_EQ(static_cast<std::size_t>(cursor - c.wide.data()), c.consumed);
    EXPECT_EQ(std::string(buffer.data(), out), c.utf8);
  }
}

// Texts of ASCII runs of every length from 0 to 40 between multibyte sequences,
// valid ones (the edges of each length's range) and malformed ones (overlong,
// encoded surrogates, past U+10FFFF, stray and missing continuation bytes), so
// that each sequence meets every offset in a block, and some texts end cut short.
TEST(Text, Utf8ConversionsMatchTheDefinitionWhereverSequencesFall) {
  const std::vector<std::string> valid = {"\xC2\x80",         "\xC3\xA4",         "\xDF\xBF",        "\xE0\xA0\x80",
                                          "\xE2\x82\xAC",     "\xED\x9F\xBF",     "\xEE\x80\x80",    "\xEF\xBF\xBF",
                                          "\xF0\x90\x80\x80", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF"};
  const std::vector<std::string> malformed = {"\xC0\xAF",
                                              "\xC1\xBF",
                                              "\xE0\x9F\xBF",
                                              "\xED\xA0\x80",
                                              "\xED\xBF\xBF",
                                              "\xF0\x8F\xBF\xBF",
                                              "\xF4\x90\x80\x80",
                                              "\xF5\x80\x80\x80",
                                              "\xF8\x88\x80\x80\x80",
                                              "\xFF",
                                              "\x80",
                                              "\xBF\xBF",
                                              "\xC3",
                                              "\xE2\x82",
                                              "\xF0\x9F\x98",
                                              "\xC3\xC3\xA4"};
  // The seed is fixed and the standard fixes this engine's sequence, so each run makes the same
  // texts and a failing round can be repeated.
  std::mt19937 random(24);
  std::size_t validTexts = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string utf8;
    const int pieces = 1 + round % 5;
    for (int piece = 0; piece < pieces; ++piece) {
      // 7 and 41 share no factor, so the first piece alone goes through all lengths from 0 to 40
      // in 41 rounds. In round 3 the first piece has 21 letters and the second 21 + 13 = 34.
      const std::size_t run = (round * 7 + piece * 13) % 41;
      // Printable ASCII, from 0x20 to 0x7E.
      for (std::size_t k = 0; k < run; ++k) utf8.push_back(static_cast<char>(0x20 + random() % 0x5F));
      // About one piece in eight is malformed, so texts of one to five pieces give both outcomes
      // often enough.
      const std::vector<std::string>& table = random() % 8 == 0 ? malformed : valid;
      utf8 += table[random() % table.size()];
    }
    // The cut may fall anywhere from before the first byte to the very end, so it can split a
    // sequence or leave an empty text.
    if (round % 9 == 0) utf8.resize(random() % (utf8.size() + 1));
    SCOPED_TRACE(::testing::PrintToString(utf8));
    const Utf8Reference::SDecoding expected = Utf8Reference::Decode(utf8);
    validTexts += expected.valid;

    EXPECT_EQ(Cb::IsValidUtf8(utf8), expected.valid);
    EXPECT_EQ(Cb::Utf8ToWide(utf8), expected.lossy);
    std::wstring fresh = L"kept";
    // Longer than any text made here, so a success must shorten it, where the short output above
    // usually has to grow.
    std::wstring roomy(200, L'x');
    CStringW text(L"kept");
    std::size_t units = 0;
    ASSERT_EQ(Cb::TryUtf8ToWide(utf8, fresh), expected.valid);
    ASSERT_EQ(Cb::TryUtf8ToWide(utf8, roomy), expected.valid);
    ASSERT_EQ(Cb::TryUtf8ToWide(utf8, text), expected.valid);
    ASSERT_EQ(Cb::MeasureUtf8AsWide(utf8, units), expected.valid);
    if (expected.valid) {
      EXPECT_EQ(fresh, expected.strict);
      EXPECT_EQ(roomy, expected.strict);
      EXPECT_EQ(text.View(), std::wstring_view(expected.strict));
      EXPECT_EQ(units, expected.strict.size());
      std::string back;
      // A well-formed text has exactly one UTF-8 encoding, so the way back must give the same
      // bytes.
      EXPECT_TRUE(Cb::TryWideToUtf8(fresh, back));
      EXPECT_EQ(back, utf8);
    } else {
      EXPECT_EQ(fresh, L"kept");
      EXPECT_EQ(roomy, std::wstring(200, L'x'));
      EXPECT_EQ(text, L"kept");
    }
  }
  // Both outcomes are well represented.
  EXPECT_GT(validTexts, 500u);
  EXPECT_LT(validTexts, 3500u);
}

TEST(CString, NullReadsAsEmptyAndConvertsBothWays) {
  // The null has a type, so it goes to the constructor that takes wide text.
  const wchar_t* none = nullptr;
  CStringW empty(none);
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty, L"");
  CStringA narrow(CStringW(L"Gr\u00FC\u00DFe"));
  // The literal is split because a hex escape swallows all hex digits after it: unbroken, the
  // final e would become part of \x9F.
  EXPECT_EQ(narrow,
            "Gr\xC3\xBC\xC3\x9F"
            "e");
  EXPECT_EQ(CStringW(narrow), L"Gr\u00FC\u00DFe");
}

}  // namespace
