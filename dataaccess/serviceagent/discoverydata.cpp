#include "serviceagent/discoverydata.h"

#include "base/cbvariant.h"
#include "iobase/zucparametermanagercore.h"
#include "serviceagent/internal/discoverykeys.h"

namespace {

// The server address used when the store holds 0: 192.168.1.100, a private network.
constexpr std::uint32_t kDefaultServerAddress = 0xC0A80164u;

// The value in the row's type: read directly when it has it, else from a converted copy.
// Throws CbException when it does not convert.
bool ReadBool(const CbVariant& value) {
  if (value.GetType() == CbVariant::eBool) return static_cast<bool>(value);
  CbVariant copy(value);
  copy.ConvertTo(CbVariant::eBool);
  return static_cast<bool>(copy);
}

std::uint32_t ReadUInt32(const CbVariant& value) {
  if (value.GetType() == CbVariant::eUInt32) return static_cast<unsigned int>(value);
  CbVariant copy(value);
  copy.ConvertTo(CbVariant::eUInt32);
  return static_cast<unsigned int>(copy);
}

// Writes the dotted form of `address` (first octet in the most significant
// byte) with its NUL; the characters behind the NUL are left alone.
void WriteDotted(char16_t (&field)[20], std::uint32_t address) noexcept {
  std::size_t at = 0;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const unsigned int octet = (address >> shift) & 0xFFu;
    if (octet >= 100) field[at++] = static_cast<char16_t>(u'0' + octet / 100);
    if (octet >= 10) field[at++] = static_cast<char16_t>(u'0' + octet / 10 % 10);
    field[at++] = static_cast<char16_t>(u'0' + octet % 10);
    if (shift != 0) field[at++] = u'.';
  }
  field[at] = u'\0';
}

}  // namespace

bool CB_STDCALL GetDiscoveryData(SDiscoveryData* record) {
  using namespace ServiceAgent::DiscoveryKeys;
  try {
    ZuCParameterManagerCore& store = CbSingleton<ZuCParameterManagerCore>::GetInstance();
    const CStringW* const keys[6] = {&kServerModeIsAuto, &kServerIpAddress,       &kDiscoveryServerIpAddress,
                                     &kServerIpPort,     &kDiscoveryServerIpPort, &kServerTimeout};
    CbVariant values[6];
    for (int i = 0; i < 6; ++i) {
      if (!store.GetParameterValue(*keys[i], values[i])) return false;
    }
    const bool serverModeIsAuto = ReadBool(values[0]);
    const std::uint32_t serverAddress = ReadUInt32(values[1]);
    const std::uint32_t discoveryAddress = ReadUInt32(values[2]);
    const std::uint32_t serverPort = ReadUInt32(values[3]);
    const std::uint32_t discoveryPort = ReadUInt32(values[4]);
    const std::uint32_t serverTimeout = ReadUInt32(values[5]);

    // Everything is read: from here on nothing throws until the write-back.
    record->m_serverModeIsAuto = serverModeIsAuto ? 1 : 0;
    WriteDotted(record->m_serverAddress, serverAddress != 0 ? serverAddress : kDefaultServerAddress);
    WriteDotted(record->m_discoveryServerAddress, discoveryAddress);
    record->m_serverPort = serverPort;
    record->m_discoveryServerPort = discoveryPort;
    record->m_serverTimeout = serverTimeout;

    if (serverAddress == 0) {
      try {
        CbVariant fallback;
        fallback.SetNull();
        fallback.SetUInt32(kDefaultServerAddress);
        store.SetParameterValue(kServerIpAddress, fallback).Ignore();
      } catch (...) {
        // A failed write-back goes unnoticed; the record carries the default.
      }
    }
    return true;
  } catch (...) {
    return false;
  }
}

CDiscoveryProxy::CDiscoveryProxy() = default;
CDiscoveryProxy::~CDiscoveryProxy() = default;
CDiscoveryProxy& CDiscoveryProxy::operator=(const CDiscoveryProxy&) = default;
