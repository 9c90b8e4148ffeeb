#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Channel {

enum class ELogLevel : int { eDebug, eInfo, eWarning, eError };

// How a channel carries requests. Every field has a default; docs/channel.md
// holds the same table. The channel checks the options when it is built and
// throws CChannelError for any it cannot use.
struct SChannelOptions {
  // Where the service listens: "https://host:port" (or "http://..." when plain
  // HTTP is wanted), with an optional path prefix. Tried in this order. Empty:
  // an error, unless the channel is built from the discovery record.
  std::vector<std::string> m_endpoints;
  // The whole exchange of one request, retries included. Zero: the record's
  // TalvorServerTimeout (ms) for a channel built from the discovery record,
  // else 5000 ms.
  std::chrono::milliseconds m_deadline{0};
  // Trusted CAs: a PEM file, a hashed folder (c_rehash), or, both empty, the
  // system's trust store.
  std::string m_caFile;
  std::string m_caFolder;
  // The client's certificate and key (PEM), for a service that requires one;
  // both or neither. The passphrase of an encrypted key is never logged.
  std::string m_clientCertFile;
  std::string m_clientKeyFile;
  std::string m_clientKeyPassphrase;
  // Plain HTTP to an address that is not loopback. Unsafe for patient data:
  // anyone on the path reads and changes the replies.
  bool m_allowPlainHttpBeyondLoopback = false;
  // Requests carried at once (one connection each); at least 1.
  unsigned int m_maxInFlight = 8;
  // Requests waiting for a place in flight; one beyond is answered "busy" at once.
  unsigned int m_maxQueued = 64;
  // Attempts per request (the first one included), each on the next endpoint;
  // only failures before any byte of a reply are tried again. At least 1.
  unsigned int m_maxAttempts = 3;
  // A failing endpoint is set aside for Initial, doubled with each failure up
  // to Max, with jitter (50-100 %); it is taken back once it answers again.
  std::chrono::milliseconds m_backoffInitial{100};
  std::chrono::milliseconds m_backoffMax{10000};
  // The longest reply body taken (the XML reader's bound).
  std::size_t m_maxReplyBytes = 16 * 1024 * 1024;
  // The scheme of the servers the discovery record names: "https" or "http".
  std::string m_discoveryScheme = "https";
  // Header lines ("Name: value") added to each request of the agent named
  // (UTF-8); called once per request, on the requesting thread. A line with
  // CR, LF or NUL, or without a colon, is dropped. Empty: none.
  std::function<std::vector<std::string>(std::string_view agentName)> m_requestHeaders;
  // One line per event (endpoint set aside, taken back, retry, failure,
  // discovery, stop). Called on the requesting threads; empty: no log.
  std::function<void(ELogLevel, std::string_view)> m_log;
};

}  // namespace Channel
