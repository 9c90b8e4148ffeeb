#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "channel/ecause.h"
#include "stlsmaterial.h"

namespace Channel {

using Clock = std::chrono::steady_clock;

// One request as the wire carries it.
struct SWireRequest {
  const std::string* m_url;                        // the full URL: endpoint base + "/agent/<kind>"
  const std::string* m_agentName;                  // UTF-8, for the X-Agent-Name header
  const std::string* m_verb;                       // UTF-8
  const std::string* m_body;                       // UTF-8
  const std::string* m_requestId;                  // sent as X-Request-Id
  const std::vector<std::string>* m_extraHeaders;  // checked lines, or null
  Clock::time_point m_deadline;
};

// What one exchange brought.
struct SWireResult {
  bool m_ok = false;  // status 200 with a body within bounds and the right id (or none)
  ECause m_cause = ECause::eInternal;
  bool m_replyStarted = false;   // a byte of a reply arrived
  long m_status = 0;             // the final status, when one arrived
  long m_connectionsOpened = 0;  // 0 or 1: a connection was opened for this exchange
  std::string m_body;
  std::string m_contentType;  // its media type, without parameters
  std::string m_detail;       // the HTTP client's words, for the log
};

// One HTTP client handle and the one connection it keeps alive.
//
// Before each request the kept connection is looked at: one on which unread
// bytes wait (a response nobody asked for) or that the peer closed is dropped.
// A reply is taken only when its X-Request-Id is the request's or absent; on
// another id, a body or header over its bound, the connection is dropped.
// One deadline covers the whole exchange. Redirects are not followed, 1xx
// responses are skipped, HTTP/1.1 only.
//
// Threads: one thread at a time; `stop` is read during transfers, which are
// aborted when it is set.
class CEasyHandle {
 public:
  CEasyHandle(const STlsMaterial& tls, std::size_t maxReplyBytes, const std::atomic<bool>& stop);
  ~CEasyHandle();
  CEasyHandle(const CEasyHandle&) = delete;
  CEasyHandle& operator=(const CEasyHandle&) = delete;

  // Sends one request and reads its reply. Never throws.
  SWireResult Exchange(const SWireRequest& request) noexcept;

  // Connections dropped because unread bytes waited or the peer had closed.
  std::uint64_t GetStaleDrops() const noexcept { return m_staleDrops; }

 private:
  static constexpr std::size_t kMaxHeaderBytes = 64 * 1024;  // all header lines of one exchange

  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self) noexcept;
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self) noexcept;
  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept;

  // The request's header lines into m_headerNodes; false when out of memory.
  bool ListHeaders(const SWireRequest& request) noexcept;
  // A handle of its own, without the old one's connection.
  void Renew() noexcept;
  void SetUp() noexcept;
  // The cause of a transfer that ended with `code`.
  ECause Classify(CURLcode code) const noexcept;
  // False while a TLS handshake on a new connection has not completed.
  bool HandshakeDone() const noexcept;

  const STlsMaterial& m_tls;
  const std::size_t m_maxReplyBytes;
  const std::atomic<bool>& m_stop;
  CURL* m_curl = nullptr;
  char m_error[CURL_ERROR_SIZE] = {};
  std::uint64_t m_staleDrops = 0;
  // The header list of the exchange under way, kept with its lines between
  // exchanges so that a request allocates none once they are long enough.
  std::vector<curl_slist> m_headerNodes;
  std::string m_verbLine;
  std::string m_nameLine;
  std::string m_idLine;
  // The URL the client handle holds, set again only when a request's differs.
  std::string m_url;

  // Of the exchange under way.
  SWireResult* m_result = nullptr;
  std::string m_echoedId;
  bool m_idSeen = false;
  bool m_tooLarge = false;
  bool m_tlsRequest = false;
  std::size_t m_headerBytes = 0;
  Clock::time_point m_deadline;
};

}  // namespace Channel
