#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/base_export.h"
#include "serviceagent/serviceagent_export.h"

// Where the server and the discovery server are. The host passes this record
// across the library boundary, so its layout is fixed: 96 bytes, little-endian,
// addresses as dotted decimal in NUL-terminated 16-bit characters.
struct SDiscoveryData {
  char16_t m_serverAddress[20];           // the server's address, dotted decimal
  char16_t m_discoveryServerAddress[20];  // the discovery server's address, dotted decimal
  std::uint8_t m_serverModeIsAuto;        // 0 or 1
  std::uint8_t m_unused[3];               // never written
  std::uint32_t m_serverPort;             // the server's port
  std::uint32_t m_discoveryServerPort;    // the discovery server's port
  std::uint32_t m_serverTimeout;          // as stored; the unit is the host's
};
static_assert(sizeof(SDiscoveryData) == 96, "discovery record is 96 bytes");
static_assert(offsetof(SDiscoveryData, m_serverAddress) == 0, "server address at 0");
static_assert(offsetof(SDiscoveryData, m_discoveryServerAddress) == 40, "discovery address at 40");
static_assert(offsetof(SDiscoveryData, m_serverModeIsAuto) == 80, "server mode at 80");
static_assert(offsetof(SDiscoveryData, m_serverPort) == 84, "server port at 84");
static_assert(offsetof(SDiscoveryData, m_discoveryServerPort) == 88, "discovery port at 88");
static_assert(offsetof(SDiscoveryData, m_serverTimeout) == 92, "time-out at 92");

// One of the record's addresses (m_serverAddress, m_discoveryServerAddress) as
// narrow text, for printing or parsing: the characters before the NUL, all 20
// when there is none; a character outside ASCII, which GetDiscoveryData never
// writes, reads as '?'. Inline: the library exports nothing for it.
inline std::string DiscoveryAddressText(const char16_t (&address)[20]) {
  std::string text;
  for (const char16_t c : address) {
    if (c == u'\0') break;
    text += c < 0x80 ? static_cast<char>(c) : '?';
  }
  return text;
}

extern "C" {

// Reads the six discovery parameters from the parameter store into `record`.
// A stored server address of 0 is replaced by the built-in default, which is
// also written back to the store. False, with the record untouched, when a
// parameter is missing, does not convert, or the store fails; never throws.
SERVICEAGENT_API bool CB_STDCALL GetDiscoveryData(SDiscoveryData* record);

}  // extern "C"

// An empty class, exported for hosts that link against it.
class SERVICEAGENT_API CDiscoveryProxy {
 public:
  CDiscoveryProxy();
  ~CDiscoveryProxy();
  // Assigns nothing: the class holds no data.
  CDiscoveryProxy& operator=(const CDiscoveryProxy& other);
};
