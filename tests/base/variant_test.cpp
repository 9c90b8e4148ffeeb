#include <gtest/gtest.h>

#include "base/cbexception.h"
#include "base/cbvariant.h"
#include "base/cbcheckreturn.h"

namespace {

struct SConversion {
  CbVariant from;
  CbVariant::EVariantType to;
  bool converts;
  CbVariant expected;
};

TEST(Variant, ConvertToFollowsTheTable) {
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
  EXPECT_THROW((void)static_cast<unsigned int>(CbVariant()), CbException);
  CbVariant value(std::uint32_t{9});
  value.SetNull();
  EXPECT_TRUE(value.IsNull());
  EXPECT_EQ(value.GetType(), CbVariant::eNull);
  value.SetUInt32(10);
  EXPECT_EQ(value.GetType(), 4);
}

TEST(CheckReturn, RecordsWhetherItWasLookedAt) {
  CbCheckReturn<bool, CbCheckReturnPolicyAssert> result(true);
  EXPECT_FALSE(result.WasChecked());
  EXPECT_TRUE(static_cast<bool>(result));
  EXPECT_TRUE(result.WasChecked());

  CbCheckReturn<bool, CbCheckReturnPolicyAssert> original(false);
  CbCheckReturn<bool, CbCheckReturnPolicyAssert> copy(original);  // the copy takes the duty over
  EXPECT_TRUE(original.WasChecked());
  copy.Ignore();
}

}  // namespace
