/*
 * Sends one HTTP POST at a time through a libcurl handle and turns the outcome into an SWireResult
 * with a status, a body or a cause. Exchange checks the kept connection, sets what differs per
 * request and runs the transfer; libcurl then calls OnHeader, OnBody and OnProgress on the same
 * thread. Those callbacks reach the current result through m_result and leave flags such as
 * m_tooLarge and m_idSeen, which Exchange and Classify read afterwards. That per-transfer state
 * lives in the object, so two exchanges on one object must not overlap. Renew replaces the libcurl
 * handle, and with it the connection, whenever either can no longer be relied on.
 */
#include "ceasyhandle.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "socketpeek.h"

namespace Channel {

namespace {

// Folds only A-Z, so the result does not depend on the locale. Header names need this, as HTTP
// lets a server write them in any case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The result is a view into the caller's text and lives no longer than it. Line ends are cut at
// the back because libcurl passes header lines with theirs: " abc\r\n" gives "abc", and blanks
// alone give an empty view.
std::string_view Trimmed(std::string_view text) noexcept {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

bool Mentions(const char* text, const char* word) noexcept { return std::strstr(text, word) != nullptr; }

// The most a reply's declared length reserves for its body before the body arrives.
constexpr std::size_t kMaxDeclaredReserve = std::size_t{1} << 20;

}  // namespace

// A failed curl_easy_init is not reported here: m_curl stays null and Exchange tries once more.
CEasyHandle::CEasyHandle(const STlsMaterial& tls, std::size_t maxReplyBytes, const std::atomic<bool>& stop)
    : m_tls(tls), m_maxReplyBytes(maxReplyBytes), m_stop(stop) {
  Renew();
}

CEasyHandle::~CEasyHandle() {
  if (m_curl) curl_easy_cleanup(m_curl);
}

// The cleanup also closes the kept connection. m_url must be emptied with it, since a new handle
// has no URL and Exchange would otherwise skip setting one that looks unchanged.
void CEasyHandle::Renew() noexcept {
  if (m_curl) curl_easy_cleanup(m_curl);
  m_url.clear();
  m_curl = curl_easy_init();
  if (m_curl) SetUp();
}

// Sets the options that stay the same for every request; needs a non-null m_curl. The handle keeps
// pointers to this object and its error buffer, so the object must stay at its address while the
// handle lives.
void CEasyHandle::SetUp() noexcept {
  CURL* const c = m_curl;
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, m_error);
  // Keeps libcurl from using signals for its time-outs, which would not suit a process with
  // several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // A redirect is not followed, so a 302 comes back to Exchange as a status other than 200.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // Straight to the endpoint: no proxy from the environment.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  // One connection per handle, so that the one looked at before a request is
  // the only one the request may reuse.
  curl_easy_setopt(c, CURLOPT_MAXCONNECTS, 1L);
  curl_easy_setopt(c, CURLOPT_TCP_NODELAY, 1L);
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  // Lets libcurl give up early when the declared length is over the limit; OnBody counts what
  // really arrives, which also covers replies that declare none.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_maxReplyBytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &CEasyHandle::OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &CEasyHandle::OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &CEasyHandle::OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
  // libcurl calls OnProgress only while this is 0; without it a stop could not interrupt a running
  // transfer.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  // TLS: the peer and its name verified, 1.2 at least.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (!m_tls.m_caPem.empty()) {
    // CURL_BLOB_COPY makes libcurl take its own copy, so the local blob may go out of scope.
    curl_blob blob{const_cast<char*>(m_tls.m_caPem.data()), m_tls.m_caPem.size(), CURL_BLOB_COPY};
    curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
  }
  if (!m_tls.m_caFolder.empty()) curl_easy_setopt(c, CURLOPT_CAPATH, m_tls.m_caFolder.c_str());
  if (!m_tls.m_clientCertPem.empty()) {
    curl_blob cert{const_cast<char*>(m_tls.m_clientCertPem.data()), m_tls.m_clientCertPem.size(), CURL_BLOB_COPY};
    curl_blob key{const_cast<char*>(m_tls.m_clientKeyPem.data()), m_tls.m_clientKeyPem.size(), CURL_BLOB_COPY};
    curl_easy_setopt(c, CURLOPT_SSLCERT_BLOB, &cert);
    curl_easy_setopt(c, CURLOPT_SSLCERTTYPE, "PEM");
    curl_easy_setopt(c, CURLOPT_SSLKEY_BLOB, &key);
    curl_easy_setopt(c, CURLOPT_SSLKEYTYPE, "PEM");
    if (!m_tls.m_keyPassphrase.empty()) curl_easy_setopt(c, CURLOPT_KEYPASSWD, m_tls.m_keyPassphrase.c_str());
  }
}

// Each return before the transfer leaves m_ok as SWireResult starts it. The deadline covers the
// whole exchange, connecting included. Whatever throws inside ends as eInternal with a new handle,
// so no half-set option reaches the next request.
SWireResult CEasyHandle::Exchange(const SWireRequest& request) noexcept {
  SWireResult result;
  try {
    curl_socket_t kept = CURL_SOCKET_BAD;
    // Nothing should arrive on an idle connection before a request is sent. Input waiting there
    // means the connection cannot be matched to the next reply, so it is dropped before the
    // request goes out.
    if (m_curl && curl_easy_getinfo(m_curl, CURLINFO_ACTIVESOCKET, &kept) == CURLE_OK && kept != CURL_SOCKET_BAD &&
        HasPendingInput(kept)) {
      ++m_staleDrops;
      Renew();
    }
    if (!m_curl) {
      Renew();
      if (!m_curl) {
        result.m_detail = "no HTTP client handle";
        return result;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(request.m_deadline - Clock::now());
    // The cast drops fractions, so 0.4 ms left counts as 0 and ends here. It must not go on to
    // libcurl, where a time-out of 0 means no time-out.
    if (left.count() <= 0) {
      result.m_cause = ECause::eTimeOut;
      return result;
    }
    if (!ListHeaders(request)) {
      result.m_detail = "out of memory";
      return result;
    }
    CURL* const c = m_curl;
    if (m_url != *request.m_url) {
      // Emptied before the option is set, so that after a failure m_url does not claim a URL the
      // handle may not have.
      m_url.clear();
      if (curl_easy_setopt(c, CURLOPT_URL, request.m_url->c_str()) != CURLE_OK) {
        result.m_detail = "out of memory";
        return result;
      }
      m_url = *request.m_url;
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, m_headerNodes.data());
    // libcurl does not copy the body; the request's string must stay unchanged until
    // curl_easy_perform returns.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.m_body->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.m_body->size()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(left.count()));

    // The callbacks refuse data while m_result is null, so it is set just for the transfer. The
    // fields below are reset with it, or the previous reply's id and sizes would count for this
    // one.
    m_result = &result;
    m_echoedId.clear();
    m_idSeen = false;
    m_tooLarge = false;
    m_headerBytes = 0;
    m_deadline = request.m_deadline;
    m_tlsRequest = request.m_url->compare(0, 8, "https://") == 0;
    m_error[0] = '\0';
    const CURLcode code = curl_easy_perform(c);
    m_result = nullptr;
    // The header nodes belong to this object and may move when the next request resizes them, so
    // the handle must not keep the pointer.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    result.m_detail = m_error[0] ? m_error : curl_easy_strerror(code);
    curl_easy_getinfo(c, CURLINFO_NUM_CONNECTS, &result.m_connectionsOpened);

    if (code != CURLE_OK) {
      // Classify has to come before Renew, as it asks the handle about the failed transfer.
      result.m_cause = Classify(code);
      if (m_tooLarge) Renew();
      return result;
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.m_status);
    // Checked before the status, so that a foreign reply is not taken for this request's error. A
    // reply that names no id is accepted.
    if (m_idSeen && m_echoedId != *request.m_requestId) {
      // Another request's reply: the connection is out of step.
      result.m_cause = ECause::eMismatchedReply;
      result.m_detail = "the reply names request id \"" + m_echoedId.substr(0, 64) + "\"";
      Renew();
      return result;
    }
    if (result.m_status != 200) {
      result.m_cause = ECause::eHttpStatus;
      result.m_detail = "HTTP " + std::to_string(result.m_status);
      return result;
    }
    result.m_ok = true;
    return result;
  } catch (...) {
    m_result = nullptr;
    result.m_ok = false;
    result.m_cause = ECause::eInternal;
    result.m_detail = "out of memory";
    Renew();
    return result;
  }
}

// Builds libcurl's linked list inside m_headerNodes, without an allocation per line. With 2 extra
// headers there are 8 nodes: node 6 takes extra 0, node 7 takes extra 1 and ends the list. The
// extra headers' strings are not copied either and must outlive the transfer.
bool CEasyHandle::ListHeaders(const SWireRequest& request) noexcept {
  try {
    m_verbLine.assign("X-Agent-Verb: ").append(*request.m_verb);
    m_nameLine.assign("X-Agent-Name: ").append(*request.m_agentName);
    m_idLine.assign("X-Request-Id: ").append(*request.m_requestId);
    const std::size_t extra = request.m_extraHeaders ? request.m_extraHeaders->size() : 0;
    // Sized before any node is linked, because a later resize could move the nodes and break the
    // next pointers.
    m_headerNodes.resize(6 + extra);
  } catch (...) {
    return false;
  }
  // The client only reads the lines; they outlive the transfer.
  const char* const lines[6] = {"Content-Type: application/xml; charset=utf-8",
                                "Accept: application/xml",
                                "Expect:",
                                m_verbLine.c_str(),
                                m_nameLine.c_str(),
                                m_idLine.c_str()};
  // "Expect:" without a value removes the header that libcurl may add to a larger POST, and so the
  // wait for a 100 reply.
  for (std::size_t i = 0; i < m_headerNodes.size(); ++i) {
    const char* const line = i < 6 ? lines[i] : (*request.m_extraHeaders)[i - 6].c_str();
    m_headerNodes[i].data = const_cast<char*>(line);
    m_headerNodes[i].next = i + 1 < m_headerNodes.size() ? &m_headerNodes[i + 1] : nullptr;
  }
  return true;
}

// The order matters: a callback that refuses data makes libcurl report a write error, so
// m_tooLarge is what tells an oversized reply from other failures. Some codes cover several causes
// and are split by the text in m_error.
ECause CEasyHandle::Classify(CURLcode code) const noexcept {
  if (m_tooLarge) return ECause::eReplyTooLarge;
  if (m_stop.load(std::memory_order_relaxed) && code == CURLE_ABORTED_BY_CALLBACK) return ECause::eStopped;
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return ECause::eTimeOut;
    case CURLE_COULDNT_CONNECT: {
      long osError = 0;
      curl_easy_getinfo(m_curl, CURLINFO_OS_ERRNO, &osError);
      return Mentions(m_error, "refused") || osError == 111 || osError == 10061 ? ECause::eConnectRefused
                                                                                : ECause::eConnectFailed;
    }
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return ECause::eConnectFailed;
    case CURLE_PEER_FAILED_VERIFICATION:
      return Mentions(m_error, "subject name") || Mentions(m_error, "host name") ? ECause::eHostName
                                                                                 : ECause::eCertificate;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR: return ECause::eTlsHandshake;
    // The client refuses a header line over its bound (100 KiB) as out of memory.
    case CURLE_FILESIZE_EXCEEDED:
    case CURLE_OUT_OF_MEMORY: return ECause::eReplyTooLarge;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      // A server that refuses the client's certificate says so in an alert
      // that may arrive only when the client reads (TLS 1.3), or drops the
      // connection during the handshake.
      if (Mentions(m_error, "alert") || Mentions(m_error, "SSL_read") || Mentions(m_error, "SSL_write"))
        return ECause::eTlsHandshake;
      // On https, a connection opened but not yet through its handshake gives eTlsHandshake; a
      // reused one that breaks gives eConnectionLost.
      return m_tlsRequest && !HandshakeDone() ? ECause::eTlsHandshake : ECause::eConnectionLost;
    case CURLE_PARTIAL_FILE: return ECause::eConnectionLost;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP3: return ECause::eMalformedReply;
    // Codes not listed count as a time-out once the deadline has passed.
    default: return Clock::now() >= m_deadline ? ECause::eTimeOut : ECause::eInternal;
  }
}

// A connect time of 50000 with a handshake time of 0 means the handshake did not finish; 0 and 0
// mean a reused connection.
bool CEasyHandle::HandshakeDone() const noexcept {
  curl_off_t connected = 0;
  curl_off_t handshaken = 0;
  curl_easy_getinfo(m_curl, CURLINFO_CONNECT_TIME_T, &connected);
  curl_easy_getinfo(m_curl, CURLINFO_APPCONNECT_TIME_T, &handshaken);
  // A reused connection did its handshake before: neither time is set then.
  return handshaken > 0 || connected == 0;
}

// Returning anything but the length given makes libcurl abort the transfer, which is how the
// refusals here work.
std::size_t CEasyHandle::OnBody(char* data, std::size_t size, std::size_t count, void* self) noexcept {
  auto* const handle = static_cast<CEasyHandle*>(self);
  const std::size_t length = size * count;
  SWireResult* const result = handle->m_result;
  if (!result) return 0;
  // The min keeps the subtraction from wrapping below zero. With a limit of 1000 and 900 bytes
  // held, a piece of 100 fits and one of 101 is refused.
  if (length > handle->m_maxReplyBytes - std::min(handle->m_maxReplyBytes, result->m_body.size())) {
    handle->m_tooLarge = true;
    return 0;
  }
  try {
    if (result->m_body.empty()) {
      // The declared length, within the limit, sizes the body once (a hint only:
      // a decoded body may be longer).
      curl_off_t declared = -1;
      if (curl_easy_getinfo(handle->m_curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) == CURLE_OK &&
          declared > 0) {
        // The smallest of the three wins: 5 MiB declared under a limit of 8 MiB reserves 1 MiB,
        // and append grows the rest as data arrives.
        result->m_body.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
            {static_cast<std::uint64_t>(declared), handle->m_maxReplyBytes, kMaxDeclaredReserve})));
      }
    }
    result->m_body.append(data, length);
  } catch (...) {
    return 0;
  }
  return length;
}

std::size_t CEasyHandle::OnHeader(char* data, std::size_t size, std::size_t count, void* self) noexcept {
  auto* const handle = static_cast<CEasyHandle*>(self);
  const std::size_t length = size * count;
  SWireResult* const result = handle->m_result;
  if (!result) return 0;
  result->m_replyStarted = true;
  // Not reset at a new status line, so the bound covers the headers of interim responses and the
  // final one together.
  handle->m_headerBytes += length;
  if (handle->m_headerBytes > kMaxHeaderBytes) {
    handle->m_tooLarge = true;
    return 0;
  }
  try {
    const std::string_view line(data, length);
    if (line.substr(0, 5) == "HTTP/") {
      // A response begins (a 1xx one is skipped by the client): its headers only.
      handle->m_idSeen = false;
      handle->m_echoedId.clear();
      result->m_contentType.clear();
      return length;
    }
    const std::size_t colon = line.find(':');
    // The empty line that ends the headers has no colon and passes through here.
    if (colon == std::string_view::npos) return length;
    const std::string_view name = Trimmed(line.substr(0, colon));
    const std::string_view value = Trimmed(line.substr(colon + 1));
    if (EqualsIgnoringCase(name, "X-Request-Id")) {
      handle->m_idSeen = true;
      handle->m_echoedId.assign(value);
    } else if (EqualsIgnoringCase(name, "Content-Type")) {
      // Keeps the media type without parameters: "application/xml; charset=utf-8" becomes
      // "application/xml". Without a semicolon the whole value is kept.
      result->m_contentType.assign(value.substr(0, value.find(';')));
    }
  } catch (...) {
    return 0;
  }
  return length;
}

// A non-zero return ends the transfer with CURLE_ABORTED_BY_CALLBACK, which Classify turns into
// eStopped while the stop flag is set.
int CEasyHandle::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  const auto* const handle = static_cast<const CEasyHandle*>(self);
  return handle->m_stop.load(std::memory_order_relaxed) ? 1 : 0;
}

}  // namespace Channel
