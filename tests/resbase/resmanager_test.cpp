/*
 * Checks the texts ZuCResManager holds by id and the overrides placed over them. The built-in
 * messages are also passed through ZuFormatMessageText, to show that they fit its single argument.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/cbtext.h"
#include "resbase/zucresmanager.h"
#include "resbase/zuformatmessagetext.h"

namespace {

std::string Narrow(const CStringW& text) { return Cb::WideToUtf8(text.View()); }

// How often the text holds '%', and how often "%s".
std::pair<std::size_t, std::size_t> Directives(const CStringW& text) {
  // Each '%' counts, so "%%" adds two: "%s at 50%%" gives 3 and 1. A result of 1 and 1 therefore
  // means that "%s" is the only directive in the text.
  std::size_t percents = 0;
  std::size_t arguments = 0;
  const std::wstring& s = text.Str();
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != L'%') continue;
    ++percents;
    if (i + 1 < s.size() && s[i + 1] == L's') ++arguments;
  }
  return {percents, arguments};
}

TEST(ResManager, EveryMessageHasAReadableTextWithOnePlaceForTheAddress) {
  const ZuCResManager resources;
  for (unsigned int id : {4246u, 4247u, 4248u, 4262u, 4263u, 4264u, 4265u, 4266u, 4267u}) {
    CStringW text;
    ASSERT_TRUE(resources.GetString(id, text)) << id;
    EXPECT_EQ(Directives(text), (std::pair<std::size_t, std::size_t>{1, 1})) << id << ": " << Narrow(text);
    const std::string formatted = Narrow(ZuFormatMessageText(text, L"0.0.0.0"));
    // The leading space in the search means the address must stand apart from the word before it.
    EXPECT_NE(formatted.find(" 0.0.0.0"), std::string::npos) << id << ": " << formatted;
    EXPECT_GT(formatted.size(), 40u) << id << ": " << formatted;
  }
  CStringW fallback;
  ASSERT_TRUE(resources.GetString(ZuCResManager::eIdFormattingFailed, fallback));
  EXPECT_EQ(Directives(fallback).first, 0u) << "1061 is shown without formatting";
  EXPECT_FALSE(fallback.IsEmpty());
}

TEST(ResManager, UnknownIdsLeaveTheTextAloneAndOverridesComeAndGo) {
  ZuCResManager resources;
  CStringW text(L"untouched");
  // 4249 has no built-in text, and a failed lookup must not change the caller's string.
  EXPECT_FALSE(resources.GetString(4249u, text));
  EXPECT_EQ(text, L"untouched");

  CStringW builtIn;
  ASSERT_TRUE(resources.GetString(4263u, builtIn));
  // One override covers a built-in text, the other adds an id that had none.
  resources.SetString(4263u, L"Der Patient ist gesperrt (%s).");
  resources.SetString(4249u, L"new");
  ASSERT_TRUE(resources.GetString(4263u, text));
  EXPECT_EQ(text, L"Der Patient ist gesperrt (%s).");
  ASSERT_TRUE(resources.GetString(4249u, text));
  EXPECT_EQ(text, L"new");

  // A reset removes only the override: 4263 shows its built-in text again, and 4249 is unknown
  // once more.
  resources.ResetString(4263u);
  resources.ResetString(4249u);
  ASSERT_TRUE(resources.GetString(4263u, text));
  EXPECT_EQ(text, builtIn);
  EXPECT_FALSE(resources.GetString(4249u, text));
}

TEST(ResManager, TheSingletonIsOneObject) {
  EXPECT_EQ(&CbSingleton<ZuCResManager>::GetInstance(), &CbSingleton<ZuCResManager>::GetInstance());
}

}  // namespace
