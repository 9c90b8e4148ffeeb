/*
 * Checks how GetDiscoveryData turns parameters from the process-wide store into the fixed-layout
 * discovery record, and how DiscoveryAddressText reads an address field back. The fixture fills
 * the store with valid values and the record with a marker byte, so each test changes only the
 * parameters it is about and can see which bytes were written. Covered are number-to-dotted-text
 * conversion, the default server address, values stored under another type, and failures that must
 * leave the record alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "iobase/zucparametermanagercore.h"
#include "serviceagent/discoverydata.h"

namespace {

class DiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store is a singleton shared with other tests in the process, so it is emptied both here
    // and in TearDown.
    ASSERT_TRUE(Store().Clear());
    Set(L"TalvorServerModeIsAuto", CbVariant(true));
    Set(L"TalvorServerIpAddress", CbVariant(std::uint32_t{0x0A000001}));  // 10.0.0.1
    // The highest byte comes first in the text: C0, A8, FF, FE reads as 192.168.255.254.
    Set(L"DiscoveryServerIpAddress", CbVariant(std::uint32_t{0xC0A8FFFE}));
    Set(L"TalvorServerIpPort", CbVariant(std::uint32_t{4711}));
    Set(L"DiscoveryServerIpPort", CbVariant(std::uint32_t{4712}));
    Set(L"TalvorServerTimeout", CbVariant(std::uint32_t{30000}));
    // Any byte still 0x5A after a call counts as not written; RecordUntouched and the checks
    // behind the NUL rely on this value.
    std::memset(&m_record, 0x5A, sizeof(m_record));
  }
  void TearDown() override { (void)Store().Clear(); }

  static ZuCParameterManagerCore& Store() { return CbSingleton<ZuCParameterManagerCore>::GetInstance(); }
  static void Set(const wchar_t* key, const CbVariant& value) { ASSERT_TRUE(Store().SetParameterValue(key, value)); }
  static CbVariant Get(const wchar_t* key) {
    CbVariant value;
    EXPECT_TRUE(Store().GetParameterValue(key, value));
    return value;
  }

  bool RecordUntouched() const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&m_record);
    for (std::size_t i = 0; i < sizeof(m_record); ++i) {
      if (bytes[i] != 0x5A) return false;
    }
    return true;
  }

  SDiscoveryData m_record;
};

TEST_F(DiscoveryTest, FillsTheRecordFromTheStore) {
  ASSERT_TRUE(GetDiscoveryData(&m_record));
  EXPECT_EQ(std::u16string(m_record.m_serverAddress), u"10.0.0.1");
  EXPECT_EQ(std::u16string(m_record.m_discoveryServerAddress), u"192.168.255.254");
  EXPECT_EQ(m_record.m_serverModeIsAuto, 1);
  EXPECT_EQ(m_record.m_serverPort, 4711u);
  EXPECT_EQ(m_record.m_discoveryServerPort, 4712u);
  EXPECT_EQ(m_record.m_serverTimeout, 30000u);
  EXPECT_EQ(m_record.m_serverAddress[9], 0x5A5A) << "bytes behind the NUL are kept";
  EXPECT_EQ(m_record.m_unused[0], 0x5A);
  EXPECT_EQ(DiscoveryAddressText(m_record.m_serverAddress), "10.0.0.1") << "the bytes behind the NUL are not read";
  EXPECT_EQ(DiscoveryAddressText(m_record.m_discoveryServerAddress), "192.168.255.254");
}

// The record crosses the boundary as the host wrote it: an address need not end
// in a NUL, nor hold ASCII only.
TEST(DiscoveryAddressText, StopsAtTheNulOrTheEndAndMarksWhatIsNotAscii) {
  // Each case overwrites the start of a 20-character field of 'x'. A terminator has to be added to
  // the stored text explicitly, because the copy takes exactly the string's own characters; a case
  // without one runs to the end of the field.
  struct SCase {
    const char* name;
    std::u16string stored;  // the first characters of the field; the rest is 'x'
    std::string expected;
  };
  const SCase cases[] = {
      {"empty", std::u16string(1, u'\0'), ""},
      {"no NUL in 20 characters", u"", std::string(20, 'x')},
      {"not ASCII", std::u16string(u"10.0.\u00e9.1") + u'\0', "10.0.?.1"},
  };
  for (const SCase& c : cases) {
    char16_t address[20];
    std::fill(std::begin(address), std::end(address), u'x');
    std::copy(c.stored.begin(), c.stored.end(), address);
    EXPECT_EQ(DiscoveryAddressText(address), c.expected) << c.name;
  }
}

TEST_F(DiscoveryTest, AServerAddressOfZeroBecomesTheDefaultAndIsWrittenBack) {
  Set(L"TalvorServerIpAddress", CbVariant(std::uint32_t{0}));
  Set(L"DiscoveryServerIpAddress", CbVariant(std::uint64_t{0}));
  ASSERT_TRUE(GetDiscoveryData(&m_record));
  EXPECT_EQ(std::u16string(m_record.m_serverAddress), u"192.168.1.100");
  EXPECT_EQ(std::u16string(m_record.m_discoveryServerAddress), u"0.0.0.0");
  EXPECT_EQ(Get(L"TalvorServerIpAddress"), CbVariant(std::uint32_t{0xC0A80164}));
  EXPECT_EQ(Get(L"DiscoveryServerIpAddress"), CbVariant(std::uint64_t{0})) << "the discovery address has no default";

  // The marker is restored so that the address checked next must come from the second call, which
  // now finds the default in the store.
  std::memset(&m_record, 0x5A, sizeof(m_record));
  ASSERT_TRUE(GetDiscoveryData(&m_record));
  EXPECT_EQ(std::u16string(m_record.m_serverAddress), u"192.168.1.100");
}

TEST_F(DiscoveryTest, AFlagStoredAsANumberIsConvertedOnACopy) {
  Set(L"TalvorServerModeIsAuto", CbVariant(std::uint32_t{0}));
  Set(L"TalvorServerIpPort", CbVariant(CStringW(L"8080")));
  ASSERT_TRUE(GetDiscoveryData(&m_record));
  EXPECT_EQ(m_record.m_serverModeIsAuto, 0);
  EXPECT_EQ(m_record.m_serverPort, 8080u);
  // The record received a converted flag, yet the store still holds the number: reading must not
  // change a parameter's stored type.
  EXPECT_EQ(Get(L"TalvorServerModeIsAuto"), CbVariant(std::uint32_t{0}));
}

// Three ways for one parameter to fail: absent, text that is no number, and a negative number for
// an unsigned port. The other parameters stay valid, so an untouched record shows that nothing is
// written before all of them have been read. No refill is needed between the steps, as each one
// checks that the marker survived.
TEST_F(DiscoveryTest, AMissingOrUnreadableParameterLeavesEveryByte) {
  ASSERT_TRUE(Store().RemoveParameter(L"TalvorServerIpPort"));
  EXPECT_FALSE(GetDiscoveryData(&m_record));
  EXPECT_TRUE(RecordUntouched());

  Set(L"TalvorServerIpPort", CbVariant(CStringW(L"not a port")));
  EXPECT_FALSE(GetDiscoveryData(&m_record));
  EXPECT_TRUE(RecordUntouched());

  Set(L"TalvorServerIpPort", CbVariant(std::int32_t{-1}));
  EXPECT_FALSE(GetDiscoveryData(&m_record));
  EXPECT_TRUE(RecordUntouched());
}

}  // namespace
