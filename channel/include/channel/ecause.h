#pragma once

#include <cstddef>

#include "channel/channel_export.h"

namespace Channel {

// Why a request was answered with an error reply. Each is counted per agent
// kind and named in the log; the names are stable (CauseName).
enum class ECause : int {
  eConnectRefused,   // the endpoint refused the connection
  eConnectFailed,    // no connection for another reason (no route, name not resolved)
  eConnectionLost,   // the connection broke before the reply was complete
  eTlsHandshake,     // the TLS handshake failed (no common version or cipher, client certificate refused)
  eCertificate,      // the server's certificate did not verify (unknown CA, expired, ...)
  eHostName,         // the server's certificate does not name the endpoint's host
  eTimeOut,          // the deadline passed before the reply was complete
  eHttpStatus,       // a status other than 200
  eReplyTooLarge,    // the reply's body or header over its bound
  eMismatchedReply,  // the reply names another request's id
  eMalformedReply,   // not an HTTP reply, or its body not the XML of a DTO in UTF-8
  eBusy,             // the channel's queue was full
  eStopped,          // the channel was stopped
  eDiscovery,        // the discovery server did not name a usable server
  eInternal,         // the channel could not carry the request (memory, a library failure)
};

inline constexpr std::size_t kCauseCount = static_cast<std::size_t>(ECause::eInternal) + 1;

// A short stable name: "connect refused", "tls handshake", ...
CHANNEL_API const char* CauseName(ECause cause) noexcept;

}  // namespace Channel
