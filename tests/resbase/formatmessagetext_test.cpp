/*
 * Checks ZuFormatMessageText, which puts one argument into a message pattern and copies what it
 * does not recognise. A table covers the directives; a second test covers characters that are
 * easily lost.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/cbtext.h"
#include "resbase/zuformatmessagetext.h"

namespace {

struct SCase {
  const wchar_t* pattern;
  const wchar_t* argument;
  const wchar_t* expected;
};

TEST(FormatMessageText, InsertsTheOneArgumentAndCopiesEveryOtherDirective) {
  // "%s", "%ls" and "%1" take the argument, each time they occur, and "%%" becomes "%". "%10" is
  // not "%1" followed by 0, and "%1!s!" keeps its "!s!". Inserted text is not scanned again, so
  // its "%n" and "%%" survive.
  const SCase cases[] = {
      {L"Server %s failed.", L"0.0.0.0", L"Server 0.0.0.0 failed."},
      {L"%ls|%1|%1!s!", L"A", L"A|A|A!s!"},
      {L"%s %s %n %x %*d", L"A", L"A A %n %x %*d"},
      {L"%d%i%u%p%c%S%hs%.*s%-10s%5s", L"A", L"%d%i%u%p%c%S%hs%.*s%-10s%5s"},
      {L"%10 and %2", L"A", L"%10 and %2"},
      {L"100%% sure, 50%", L"A", L"100% sure, 50%"},
      {L"%%s stays", L"A", L"%s stays"},
      {L"%", L"A", L"%"},
      {L"trailing %l", L"A", L"trailing %l"},
      {L"", L"A", L""},
      {L"no directive", L"A", L"no directive"},
      {L"[%s]", L"%s %n %%", L"[%s %n %%]"},
      {L"[%s]", L"", L"[]"},
  };
  for (const SCase& c : cases) {
    const CStringW result = ZuFormatMessageText(c.pattern, c.argument);
    EXPECT_EQ(result, c.expected) << Cb::WideToUtf8(c.pattern) << " gave " << Cb::WideToUtf8(result.View());
  }
}

TEST(FormatMessageText, KeepsEmbeddedNulsAndTextBeyondTheBasicPlane) {
  // Joined from pieces because a wide literal converted as a whole would end at its first NUL.
  const std::wstring pattern = std::wstring(L"a") + L'\0' + L"%s\U0001F600";
  const CStringW result = ZuFormatMessageText(CStringW(pattern), L"x");
  EXPECT_EQ(result.Str(), std::wstring(L"a") + L'\0' + L"x\U0001F600");
}

}  // namespace
