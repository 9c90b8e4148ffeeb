/*
 * Checks the conversions of a variant through tables whose rows give an input, whether it
 * converts, and the result. A conversion replaces the value in place, so the tests work on a copy
 * or a fresh value, and a refused one must leave it as it was. The text-to-double table runs once
 * as the process stands and once under a locale with a decimal comma, inside a guard that puts the
 * former locale back. The last test covers a return value that records whether it was read.
 */
#include <gtest/gtest.h>

#include "base/cbcheckreturn.h"
#include "base/cbexception.h"
#include "base/cbvariant.h"

#include <clocale>
#include <cmath>
#include <initializer_list>
#include <string>

namespace {

// Where a row does not convert, its expected value is a filler: the test then compares with the
// input instead.
struct SConversion {
  CbVariant from;
  CbVariant::EVariantType to;
  bool converts;
  CbVariant expected;
};

TEST(Variant, ConvertToFollowsTheTable) {
  // 0xFFFFFFFF is the largest value that fits 32 bits; 0x100000000 is one more, and so is the text
  // 4294967296. 3.0 converts because it is whole, while 2.5 is refused rather than cut to 2.
  const SConversion cases[] = {
      {CbVariant(std::uint32_t{7}), CbVariant::eBool, true, CbVariant(true)},
      {CbVariant(std::uint32_t{0}), CbVariant::eBool, true, CbVariant(false)},
      {CbVariant(true), CbVariant::eUInt32, true, CbVariant(std::uint32_t{1})},
      {CbVariant(std::int32_t{-1}), CbVariant::eUInt32, false, CbVariant()},
      {CbVariant(std::uint64_t{0x100000000ull}), CbVariant::eUInt32, false, CbVariant()},
      {CbVariant(std::uint64_t{0xFFFFFFFFull}), CbVariant::eUInt32, true, CbVariant(std::uint32_t{0xFFFFFFFFu})},
      {CbVariant(CStringW(L"167772161")), CbVariant::eUInt32, true, CbVariant(std::uint32_t{167772161})},
      {CbVariant(CStringW(L"4294967296")), CbVariant::eUInt32, false, CbVariant()},
      {CbVariant(CStringW(L"12a")), CbVariant::eUInt32, false, CbVariant()},
      {CbVariant(CStringW(L"true")), CbVariant::eBool, true, CbVariant(true)},
      {CbVariant(CStringW(L"yes")), CbVariant::eBool, false, CbVariant()},
      {CbVariant(2.5), CbVariant::eUInt32, false, CbVariant()},
      {CbVariant(3.0), CbVariant::eUInt32, true, CbVariant(std::uint32_t{3})},
      {CbVariant(std::int64_t{-5}), CbVariant::eString, true, CbVariant(CStringW(L"-5"))},
      {CbVariant(), CbVariant::eUInt32, false, CbVariant()},
  };
  for (const auto& c : cases) {
    CbVariant value = c.from;
    EXPECT_EQ(value.ConvertTo(c.to), c.converts) << "to " << c.to;
    EXPECT_EQ(value, c.converts ? c.expected : c.from) << "to " << c.to;
  }
}

TEST(Variant, ConversionOperatorsReadAcrossTypesOrThrow) {
  EXPECT_TRUE(static_cast<bool>(CbVariant(std::uint32_t{2})));
  EXPECT_EQ(static_cast<unsigned int>(CbVariant(std::uint32_t{4000000000u})), 4000000000u);
  // The operator returns the number itself and has no way to report failure in its result, so a
  // null makes it throw.
  EXPECT_THROW((void)static_cast<unsigned int>(CbVariant()), CbException);
  CbVariant value(std::uint32_t{9});
  value.SetNull();
  EXPECT_TRUE(value.IsNull());
  EXPECT_EQ(value.GetType(), CbVariant::eNull);
  value.SetUInt32(10);
  // Compared with the bare number, so the test also fails when the enumerator is renumbered.
  EXPECT_EQ(value.GetType(), 4);
}

struct STextToDouble {
  const wchar_t* text;
  bool converts;
  double expected;
};

// Text reads as a double in one strict form: what the integers accept, plus a
// '.' fraction and an exponent; never a locale's comma, spaces, '+' or hex.
void ExpectTextToDoubleFollowsTheTable(const char* locale) {
  // 4.9e-324 rounds to the smallest subnormal double and is accepted; 1e-400 would round to zero
  // and 1e400 lies past the largest double, so both are refused. The last two rows hold a middle
  // dot and a fullwidth digit, which look like a number but are not ASCII.
  const STextToDouble cases[] = {
      {L"2.5", true, 2.5},
      {L"-1e-3", true, -1e-3},
      {L"1E3", true, 1000.0},
      {L".5", true, 0.5},
      {L"5.", true, 5.0},
      {L"-0", true, -0.0},
      {L"4.9e-324", true, 4.9e-324},
      {L"2,5", false, 0},
      {L" 2.5", false, 0},
      {L"2.5 ", false, 0},
      {L"+2.5", false, 0},
      {L"0x10", false, 0},
      {L"0X1p4", false, 0},
      {L"1e", false, 0},
      {L"", false, 0},
      {L"inf", false, 0},
      {L"nan", false, 0},
      {L"1e400", false, 0},
      {L"1e-400", false, 0},
      {L"2\u00B75", false, 0},
      {L"\uFF12.5", false, 0},
  };
  for (const STextToDouble& c : cases) {
    CbVariant value{CStringW(c.text)};
    ASSERT_EQ(value.ConvertTo(CbVariant::eDouble), c.converts)
        << locale << ": " << testing::PrintToString(std::wstring(c.text));
    if (c.converts) {
      EXPECT_EQ(value.GetDouble(), c.expected) << locale;
      // -0.0 and 0.0 compare equal, so the sign that "-0" must keep needs a check of its own.
      EXPECT_EQ(std::signbit(value.GetDouble()), std::signbit(c.expected)) << locale;
    } else {
      EXPECT_EQ(value, CbVariant(CStringW(c.text))) << locale;
    }
  }
  // The other direction writes six digits after a '.', also where the locale's separator is a
  // comma.
  EXPECT_EQ(CbVariant(2.5).GetString(), L"2.500000") << locale;
  EXPECT_EQ(CbVariant(-1e20).GetString(), L"-100000000000000000000.000000") << locale;
}

TEST(Variant, TextToDoubleIsStrict) { ExpectTextToDoubleFollowsTheTable("C"); }

// Restores the numeric locale it changed.
class CNumericLocale {
 public:
  // A null name only asks for the current locale. The answer is copied, since a later setlocale
  // call may overwrite the text behind the returned pointer.
  CNumericLocale() : m_saved(std::setlocale(LC_NUMERIC, nullptr)) {}
  ~CNumericLocale() { std::setlocale(LC_NUMERIC, m_saved.c_str()); }
  // A copy would set the saved locale again at its own end, perhaps in the middle of another
  // guard's life.
  CNumericLocale(const CNumericLocale&) = delete;
  CNumericLocale& operator=(const CNumericLocale&) = delete;

  // Sets the first of `names` the system has; null when it has none of them.
  const char* Set(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      // A setlocale that fails returns null and changes nothing, so the next name can simply be
      // tried.
      if (std::setlocale(LC_NUMERIC, name)) return name;
    }
    return nullptr;
  }

 private:
  std::string m_saved;
};

TEST(Variant, TextToDoubleIgnoresACommaLocale) {
  CNumericLocale locale;
  // The same locale goes by different names on different systems, so several spellings are
  // offered.
  const char* name = locale.Set({"de_DE.UTF-8", "de_DE.utf8", "de_DE", "de-DE", "German_Germany.1252"});
  if (!name) GTEST_SKIP() << "no German locale installed";
  ExpectTextToDoubleFollowsTheTable(name);
}

TEST(CheckReturn, RecordsWhetherItWasLookedAt) {
  CbCheckReturn<bool, CbCheckReturnPolicyAssert> result(true);
  EXPECT_FALSE(result.WasChecked());
  // Reading the value is what marks it as checked; asking WasChecked does not.
  EXPECT_TRUE(static_cast<bool>(result));
  EXPECT_TRUE(result.WasChecked());

  CbCheckReturn<bool, CbCheckReturnPolicyAssert> original(false);
  CbCheckReturn<bool, CbCheckReturnPolicyAssert> copy(original);  // the copy takes the duty over
  EXPECT_TRUE(original.WasChecked());
  // The copy is never read, so its duty is discharged explicitly.
  copy.Ignore();
}

}  // namespace
