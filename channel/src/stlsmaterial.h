#pragma once

#include <string>

namespace Channel {

// What every connection's TLS needs, read once when the channel is built: the
// files' contents, so that a key file is read at start and never again.
struct STlsMaterial {
  std::string m_caPem;     // empty: the folder below, or the system's trust store
  std::string m_caFolder;  // a hashed folder (the client reads it per handshake)
  std::string m_clientCertPem;
  std::string m_clientKeyPem;
  std::string m_keyPassphrase;  // never logged
};

}  // namespace Channel
