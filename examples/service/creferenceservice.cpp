/*
 * Runs a libmicrohttpd server that answers agent requests with stored or computed XML, on request
 * delayed, refused, cut short or left unanswered. Bind opens the socket, Start hands it to the
 * server's threads, and Run stays on the caller's thread to release held requests and flush the
 * log until Stop. For one request the server calls OnRequest several times: Begin checks the
 * headers, the body is gathered, Serve settles the fault and the reply, Answer queues and logs it,
 * and OnCompleted frees the state. Requests on hold are shared between Hold, Run and OnCompleted
 * under m_mutex.
 */
#include "creferenceservice.h"

#include <arpa/inet.h>
#include <gnutls/gnutls.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "base/cbstreamwriteasciistring.h"
#include "base/cbtext.h"
#include "dto/cdtotalvorserver.h"
#include "hosttext.h"
#include "persistence/creaderxml.h"
#include "persistence/cwriterxml.h"
#include "servicewire.h"

namespace {

using Clock = std::chrono::steady_clock;

// How often the sweeper looks for connections past their deadline.
constexpr std::chrono::milliseconds kSweepTick{100};
// How often Run writes the request log's buffers out.
constexpr std::chrono::milliseconds kFlushTick{100};
// How long Run lets the requests it releases at Stop take to be answered.
constexpr std::chrono::seconds kReleaseWait{2};
// At least TLS 1.2.
constexpr char kTlsPriorities[] = "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2";

// True when request `n` (from 1) is one of the `percent` % that get a fault.
bool Hits(std::uint64_t n, unsigned int percent) noexcept { return n * percent / 100 != (n - 1) * percent / 100; }

// 1 to 64 characters of [A-Za-z0-9._-].
bool IsRequestId(std::string_view id) noexcept {
  if (id.empty() || id.size() > 64) return false;
  for (const char c : id) {
    const bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string ReadFile(const std::filesystem::path& path, const char* what) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A failed open sets the stream's fail bit, which this catches. The iterators read the buffer
  // directly and leave the stream's state alone, so a file that opens but holds nothing gets past
  // here to the next check.
  if (!in.good() && !in.eof()) throw std::runtime_error(std::string("cannot read the ") + what + " " + path.string());
  if (text.empty()) throw std::runtime_error(std::string("the ") + what + " " + path.string() + " is empty or missing");
  return text;
}

void Wipe(std::string& secret) noexcept {
  // Volatile, so that the compiler cannot drop the writes as having no effect before clear.
  volatile char* p = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

// The server record of `xml` with its address and port replaced.
std::string ServerRecord(const std::wstring& xml, const std::string& address, unsigned int port) {
  Dto::CDtoTalvorServer server;
  Persistence::CReaderXml(xml.c_str()).Read(server);
  server.SetAddress(CStringW(Cb::Utf8ToWide(address).c_str()));
  server.SetPort(port);
  CbStreamWriteASCIIStringT<CStringW> stream;
  Persistence::CWriterXml writer(stream);
  writer.Write(server);
  return Cb::WideToUtf8(stream.GetString().Str());
}

// A client certificate must be there and verify against the trusted CA.
int VerifyClient(gnutls_session_t session) {
  unsigned int status = 0;
  // The call can succeed and still report a bad certificate in status, so both are checked. A
  // nonzero return ends the handshake.
  if (gnutls_certificate_verify_peers2(session, &status) < 0 || status != 0) return GNUTLS_E_CERTIFICATE_ERROR;
  return 0;
}

// The request headers the service reads, taken in one pass over them; each
// the first of its name, as MHD_lookup_connection_value finds it, null when
// absent. The values live as long as the request.
struct SRequestHeaders {
  const char* m_requestId = nullptr;
  const char* m_agentName = nullptr;
  const char* m_encoding = nullptr;
  const char* m_length = nullptr;
  const char* m_replyFile = nullptr;
};

// True when `key` of `size` bytes is `name`, letter case aside.
template <std::size_t N>
bool IsHeader(const char* key, std::size_t size, const char (&name)[N]) noexcept {
  // N counts the literal's closing zero: a name of 14 letters has N = 15 and matches keys of 14
  // bytes only. Comparing sizes first also rules out keys that merely start with the name.
  return size == N - 1 && ::strncasecmp(key, name, N - 1) == 0;
}

MHD_Result TakeHeader(void* cls, MHD_ValueKind, const char* key, std::size_t keySize, const char* value, std::size_t) {
  auto& headers = *static_cast<SRequestHeaders*>(cls);
  const char** slot = nullptr;
  if (IsHeader(key, keySize, ServiceWire::kRequestIdHeader)) {
    slot = &headers.m_requestId;
  } else if (IsHeader(key, keySize, ServiceWire::kAgentHeader)) {
    slot = &headers.m_agentName;
  } else if (IsHeader(key, keySize, MHD_HTTP_HEADER_CONTENT_ENCODING)) {
    slot = &headers.m_encoding;
  } else if (IsHeader(key, keySize, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
    slot = &headers.m_length;
  } else if (IsHeader(key, keySize, ServiceWire::kReplyFileHeader)) {
    slot = &headers.m_replyFile;
  }
  // A repeated header keeps its first value.
  if (slot && !*slot) *slot = value;
  // MHD_NO would end the walk early, and Begin needs the count of all header lines for its limit.
  return MHD_YES;
}

// The reply of the "cut" fault: its full length announced, half of it sent.
struct SCutReply {
  std::string m_text;
};

// The server calls this with a growing pos until it reports an end. For a text of 1001 bytes, half
// is 500: with max at 300 the calls give 300 bytes at pos 0, 200 at pos 300, and the error at pos
// 500, which closes the connection short of the announced length.
ssize_t ReadCut(void* cls, std::uint64_t pos, char* buffer, std::size_t max) {
  const auto* reply = static_cast<const SCutReply*>(cls);
  const std::size_t half = reply->m_text.size() / 2;
  if (pos >= half) return MHD_CONTENT_READER_END_WITH_ERROR;
  const std::size_t n = std::min<std::size_t>(max, half - static_cast<std::size_t>(pos));
  std::memcpy(buffer, reply->m_text.data() + pos, n);
  return static_cast<ssize_t>(n);
}

}  // namespace

// What the service knows of one request, from its headers to its completion.
struct CReferenceService::SRequest {
  // A request starts as eReceiving, passes through eHeld only if Hold suspends it, and ends as
  // eAnswered. Serve uses the state to tell its first call from the one after a release.
  enum class EState { eReceiving, eHeld, eAnswered };
  EState m_state = EState::eReceiving;
  // Taken when the headers are in, so the logged time covers the body's arrival and any hold.
  Clock::time_point m_start = Clock::now();
  const SAgentKind* m_kind = nullptr;
  // Belongs to the connection, not to this request: the sweeper owns it and later requests on the
  // same connection use it again.
  CConnectionSweeper::SConnection* m_sweep = nullptr;
  std::string m_body;
  std::string m_requestId;
  std::string m_replyFile;
  const char* m_agentName = nullptr;  // the header's value, the server's for the request's time
  EFault m_fault = EFault::eNone;
  // Points to a string literal; Answer appends it to the log line.
  const char* m_note = "";
  // Stays true after the release, when m_state has moved on, so that OnCompleted knows to lower
  // m_heldCount.
  bool m_wasHeld = false;
};

// Plain functions the C library can call. For the first three, cls is the service passed in Start;
// for Log it is the error log, and for the two Free functions the object Answer allocated for one
// response.
struct SServiceCallbacks {
  static MHD_Result Request(void* cls, MHD_Connection* connection, const char* url, const char* method,
                            const char* /*version*/, const char* upload, std::size_t* uploadSize, void** context) {
    return static_cast<CReferenceService*>(cls)->OnRequest(connection, url, method, upload, uploadSize, context)
               ? MHD_YES
               : MHD_NO;
  }
  static void Completed(void* cls, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
    static_cast<CReferenceService*>(cls)->OnCompleted(context);
  }
  static void Connection(void* cls, MHD_Connection* connection, void** socketContext,
                         MHD_ConnectionNotificationCode code) {
    static_cast<CReferenceService*>(cls)->OnConnection(connection, socketContext,
                                                       code == MHD_CONNECTION_NOTIFY_STARTED);
  }
  static void Log(void* cls, const char* format, va_list arguments) {
    char text[512];
    // Cuts a message to 511 characters and still ends it with a zero.
    std::vsnprintf(text, sizeof(text), format, arguments);
    std::string line = "sampleservice: http: ";
    std::string_view message = text;
    while (!message.empty() && message.back() == '\n') message.remove_suffix(1);
    CServiceLog::AppendEscaped(line, message);
    static_cast<const CServiceLog*>(cls)->Write(std::move(line));
  }
  static void FreeText(void* cls) { delete static_cast<std::string*>(cls); }
  static void FreeCut(void* cls) { delete static_cast<SCutReply*>(cls); }
};

namespace {
const CServiceLog g_errors{2};
}  // namespace

// Converts the replies to an empty body once, so that Answer can lend the same bytes to every
// response without copying them. Nothing changes these strings after the constructor, so the
// server's threads read them without a lock.
CReferenceService::CReferenceService(const CReplyBook& replies, const SReferenceServiceOptions& options)
    : m_replies(replies),
      m_options(options),
      m_padding(options.m_padBytes, ' '),
      m_numbered(options.m_neverPercent > 0 || options.m_cutPercent > 0 || options.m_httpErrorPercent > 0 ||
                 options.m_errorPercent > 0) {
  for (const SAgentKind& kind : kAgentKinds) {
    // The kind's value is the index, so the values must stay below the number of entries in
    // kAgentKinds.
    m_staticReplies[static_cast<std::size_t>(kind.m_kind)] = Cb::WideToUtf8(m_replies.ReplyFor(kind.m_kind, L"").m_xml);
  }
  // Comes after the loop because it replaces the server record the loop has just stored.
  if (!m_options.m_discoveryAddress.empty()) {
    m_staticReplies[static_cast<std::size_t>(EAgentKind::eServer)] = ServerRecord(
        m_replies.ReplyFor(EAgentKind::eServer, L"").m_xml, m_options.m_discoveryAddress, m_options.m_discoveryPort);
  }
  m_busyReply = Cb::WideToUtf8(SReply::Error(kBusyErrorId, L"the service is busy").m_xml);
  if (!m_options.m_tlsCert.empty()) {
    m_tlsCert = ReadFile(m_options.m_tlsCert, "certificate file");
    m_tlsKey = ReadFile(m_options.m_tlsKey, "key file");
    if (!m_options.m_tlsKeyPassword.empty()) {
      m_tlsKeyPassword = ReadFile(m_options.m_tlsKeyPassword, "key password file");
      // Keeps the first line only, since an editor's closing line break is not part of the
      // password: "abc" followed by CR and LF keeps 3 characters. If nothing is left, Start passes
      // no password.
      m_tlsKeyPassword.resize(m_tlsKeyPassword.find_first_of("\r\n") == std::string::npos
                                  ? m_tlsKeyPassword.size()
                                  : m_tlsKeyPassword.find_first_of("\r\n"));
    }
    // Read only along with a certificate, so a filled m_clientCa implies TLS; OnConnection relies
    // on that when it asks for the TLS session.
    if (!m_options.m_clientCa.empty()) m_clientCa = ReadFile(m_options.m_clientCa, "client CA file");
  }
}

CReferenceService::~CReferenceService() {
  // Needed when Run did not get to stop the server. Connections closed here still call Remove, and
  // m_sweeper, being a member, outlives this body.
  if (m_daemon) MHD_stop_daemon(m_daemon);
  // A running server closes the listening socket itself when stopped. m_daemon keeps its value
  // above so that this line does not close it a second time.
  if (m_listenSocket >= 0 && !m_daemon) ::close(m_listenSocket);
  // Start wipes both already; this covers a service that was never started.
  Wipe(m_tlsKey);
  Wipe(m_tlsKeyPassword);
}

int CReferenceService::Bind(std::string& error) {
  sockaddr_storage address{};
  socklen_t length = 0;
  // A colon occurs in IPv6 addresses but not in IPv4 ones. In either branch a length of 0 marks
  // text that inet_pton does not take, such as a host name.
  const bool ipv6 = m_options.m_address.find(':') != std::string::npos;
  if (ipv6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(static_cast<std::uint16_t>(m_options.m_port));
    if (inet_pton(AF_INET6, m_options.m_address.c_str(), &in6->sin6_addr) != 1)
      length = 0;
    else
      length = sizeof(sockaddr_in6);
  } else {
    auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(static_cast<std::uint16_t>(m_options.m_port));
    if (inet_pton(AF_INET, m_options.m_address.c_str(), &in4->sin_addr) != 1)
      length = 0;
    else
      length = sizeof(sockaddr_in);
  }
  if (length == 0) {
    error = "not an address: " + m_options.m_address;
    return -1;
  }
  // Non-blocking, so that a server thread that loses the race for a new client does not get stuck
  // in accept.
  const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("cannot open a socket: ") + std::strerror(errno);
    return -1;
  }
  // SO_REUSEADDR lets a restarted service bind while old connections linger;
  // on Linux it never lets two sockets listen on one port (SO_REUSEPORT would).
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  // Keeps an IPv6 socket from taking IPv4 clients as well, whatever the system's default is.
  if (ipv6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      ::listen(fd, m_options.m_listenBacklog) != 0) {
    // Read before close, which may change errno.
    error = std::string(std::strerror(errno));
    ::close(fd);
    return -1;
  }
  // Port 0 lets the system choose a free port, so the real one is read back from the socket.
  length = sizeof(address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  m_listenSocket = fd;
  return ntohs(ipv6 ? reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port
                    : reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

// Needs the socket from Bind. Callbacks can run on other threads before MHD_start_daemon returns,
// so whatever they use must be ready before that call.
bool CReferenceService::Start(std::string& error) {
  const bool tls = !m_tlsCert.empty();
  // Without MHD_ALLOW_SUSPEND_RESUME, Hold could not suspend a connection.
  unsigned int flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
  if (tls) flags |= MHD_USE_TLS;
  // Exists before the server does, because the first client's OnConnection already calls Add.
  m_sweeper = std::make_unique<CConnectionSweeper>(kSweepTick);
  // With every TLS option set, 15 entries are used: 9 common ones, 5 for TLS and the end mark.
  // Adding more than one option needs a larger array.
  MHD_OptionItem items[16]{};
  std::size_t n = 0;
  // Numbers and function pointers travel in value; data, or the cls handed to a callback, travels
  // in pointer.
  const auto add = [&](MHD_OPTION option, intptr_t value, void* pointer = nullptr) {
    items[n++] = MHD_OptionItem{option, value, pointer};
  };
  // The logger first, so that it takes the messages about the other options too.
  add(MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&SServiceCallbacks::Log),
      const_cast<CServiceLog*>(&g_errors));
  add(MHD_OPTION_LISTEN_SOCKET, m_listenSocket);
  add(MHD_OPTION_THREAD_POOL_SIZE, m_options.m_threads);
  add(MHD_OPTION_CONNECTION_LIMIT, m_options.m_maxConnections);
  add(MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(m_options.m_maxHeaderBytes));
  add(MHD_OPTION_CONNECTION_TIMEOUT, m_options.m_idleTimeoutSeconds);
  add(MHD_OPTION_STRICT_FOR_CLIENT, 1);
  add(MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&SServiceCallbacks::Completed), this);
  add(MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&SServiceCallbacks::Connection), this);
  if (tls) {
    add(MHD_OPTION_HTTPS_MEM_CERT, 0, m_tlsCert.data());
    add(MHD_OPTION_HTTPS_MEM_KEY, 0, m_tlsKey.data());
    add(MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(kTlsPriorities));
    if (!m_tlsKeyPassword.empty()) add(MHD_OPTION_HTTPS_KEY_PASSWORD, 0, m_tlsKeyPassword.data());
    if (!m_clientCa.empty()) add(MHD_OPTION_HTTPS_MEM_TRUST, 0, m_clientCa.data());
  }
  add(MHD_OPTION_END, 0);
  m_daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &SServiceCallbacks::Request, this, MHD_OPTION_ARRAY, items,
                              MHD_OPTION_END);
  // Wiped whether or not the server started, since it reads the key during the call above. A
  // second Start with TLS would therefore have no key to hand over.
  Wipe(m_tlsKey);
  Wipe(m_tlsKeyPassword);
  if (!m_daemon) {
    error = tls ? "the HTTPS server did not start (the certificate or key does not read, see above)"
                : "the HTTP server did not start";
    return false;
  }
  return true;
}

void CReferenceService::Run() {
  if (!m_daemon) return;
  // Releases the requests held as they fall due, all of them at Stop, and
  // writes the log out.
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_stopping) {
    // Sleeps for at most one flush tick, or less if a held request falls due sooner: one due in 30
    // ms ends the wait after 30 ms, not 100. Requests held for good sit at time_point::max and
    // never shorten it.
    Clock::time_point next = Clock::now() + kFlushTick;
    if (!m_held.empty()) next = std::min(next, m_held.begin()->first);
    m_wake.wait_until(lock, next);
    const Clock::time_point now = Clock::now();
    while (!m_held.empty() && m_held.begin()->first <= now) {
      // The server then calls OnRequest again for this connection, and Serve carries on from
      // eHeld. The entry goes in the same locked step, so no connection is resumed twice.
      MHD_resume_connection(m_held.begin()->second);
      m_held.erase(m_held.begin());
    }
    // Writing the log may be slow, and Hold, Stop and OnCompleted need the mutex meanwhile. A stop
    // or a new entry that arrives in this gap is not lost, as both are looked at again before the
    // next wait.
    lock.unlock();
    m_log.Flush();
    lock.lock();
  }
  // Includes those held for good. Serve finds m_stopping set and answers them with 503.
  for (const auto& held : m_held) MHD_resume_connection(held.second);
  m_held.clear();
  // OnCompleted lowers the count and notifies. The wait gives up the mutex, which Serve and
  // OnCompleted must take to get there; past the time limit the server is stopped anyway.
  m_wake.wait_for(lock, kReleaseWait, [this] { return m_heldCount == 0; });
  // Stopping the server can run OnCompleted for open requests and waits for the server's threads;
  // holding the mutex here would deadlock.
  lock.unlock();
  MHD_stop_daemon(m_daemon);
  m_daemon = nullptr;
  // The server has closed the socket, and with m_daemon now null the destructor would otherwise
  // close that number again.
  m_listenSocket = -1;
  // Only after the server, whose closing connections still call Remove.
  m_sweeper.reset();
  // Writes the lines logged since the loop's last flush, those of the released requests among
  // them.
  m_log.Flush();
}

void CReferenceService::Stop() {
  {
    // Setting the flag under the mutex keeps the notification from falling between Run's check and
    // its wait. As it locks, Stop is not for use inside a signal handler.
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
}

// One service counts either in m_requests or in the stripes, depending on m_numbered, so the sum
// counts no request twice. While requests come in, it is a snapshot.
std::uint64_t CReferenceService::GetRequestCount() const noexcept {
  std::uint64_t count = m_requests.load();
  for (const SCountStripe& stripe : m_counts) count += stripe.m_count.load(std::memory_order_relaxed);
  return count;
}

CReferenceService::EFault CReferenceService::TakeRequest() noexcept {
  // The increment gives the first request number 1, as Hits expects.
  if (m_numbered) return FaultFor(++m_requests);
  static std::atomic<unsigned int> threads{0};
  // A thread gets its stripe at its first request and keeps it. With 16 stripes, the 17th thread
  // shares stripe 0 with the first, which is why the counters are atomic.
  thread_local const unsigned int stripe = threads.fetch_add(1, std::memory_order_relaxed) % std::size(m_counts);
  m_counts[stripe].m_count.fetch_add(1, std::memory_order_relaxed);
  return EFault::eNone;
}

// The first share that hits decides, in the order of the tests. With a share of 25, request 4 is
// hit because 4 * 25 / 100 is 1 while 3 * 25 / 100 is 0; requests 1 to 3 give 0 on both sides.
CReferenceService::EFault CReferenceService::FaultFor(std::uint64_t request) const noexcept {
  if (Hits(request, m_options.m_neverPercent)) return EFault::eNever;
  if (Hits(request, m_options.m_cutPercent)) return EFault::eCut;
  if (Hits(request, m_options.m_httpErrorPercent)) return EFault::eHttpError;
  if (Hits(request, m_options.m_errorPercent)) return EFault::eError;
  return EFault::eNone;
}

void CReferenceService::OnConnection(MHD_Connection* connection, void** socketContext, bool started) {
  if (!started) {
    // The server reports the end before it closes the socket, which keeps the sweeper's rule that
    // Remove comes before the close.
    if (*socketContext) m_sweeper->Remove(static_cast<CConnectionSweeper::SConnection*>(*socketContext));
    *socketContext = nullptr;
    return;
  }
  // The deadline runs from the moment the connection opens, so a TLS handshake and the first
  // request's headers count against it.
  const MHD_ConnectionInfo* fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  *socketContext = m_sweeper->Add(fd->connect_fd, Clock::now() + m_options.m_requestTimeout);
  if (!m_clientCa.empty()) {
    const MHD_ConnectionInfo* tls = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_GNUTLS_SESSION);
    auto session = static_cast<gnutls_session_t>(tls->tls_session);
    // The handshake has yet to run at this point. Requiring a certificate makes it fail for a
    // client that sends none, and VerifyClient then judges the one that was sent.
    gnutls_certificate_server_set_request(session, GNUTLS_CERT_REQUIRE);
    gnutls_session_set_verify_function(session, &VerifyClient);
  }
}

void CReferenceService::OnCompleted(void** context) {
  auto* request = static_cast<SRequest*>(*context);
  // Null when the connection ended before OnRequest saw a request.
  if (!request) return;
  *context = nullptr;
  // Gives the next request on a kept connection its full time. The connection's closing notice
  // comes after this call, so m_sweep still points to a live entry.
  if (request->m_sweep) CConnectionSweeper::SetDeadline(request->m_sweep, Clock::now() + m_options.m_requestTimeout);
  if (request->m_wasHeld) {
    bool last = false;
    {
      const std::lock_guard<std::mutex> guard(m_mutex);
      // Lowered here rather than at the release, so that Run waits until the replies have gone out
      // and not merely until the requests were resumed.
      last = --m_heldCount == 0;
    }
    if (last) m_wake.notify_all();
  }
  delete request;
}

bool CReferenceService::OnRequest(MHD_Connection* connection, const char* url, const char* method, const char* upload,
                                  std::size_t* uploadSize, void** context) {
  auto* request = static_cast<SRequest*>(*context);
  // The first call comes with the headers alone. Returning true without a response makes the
  // server go on to the body.
  if (!request) {
    request = new SRequest;
    *context = request;
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    request->m_sweep = static_cast<CConnectionSweeper::SConnection*>(info->socket_context);
    return Begin(connection, url, method, *request);
  }
  // Begin turns away an announced length over the limit; this also bounds a chunked body, which
  // announces none. With a limit of 100 bytes and 80 gathered, 20 more are taken, while 21 end the
  // connection.
  if (request->m_state == SRequest::EState::eReceiving && *uploadSize > 0) {
    // The body as received: no decoding, so its size is what the client sent.
    if (request->m_body.size() + *uploadSize > m_options.m_maxBodyBytes) {
      // Too late for a status: the server cannot answer while a body arrives.
      LogRequest(method, url, *request, "closed, the body is over the limit");
      return false;
    }
    request->m_body.append(upload, *uploadSize);
    *uploadSize = 0;
    return true;
  }
  // Whatever still arrives for an answered request is dropped, and no second response is queued.
  if (request->m_state == SRequest::EState::eAnswered) {
    *uploadSize = 0;
    return true;
  }
  // Reached when the body is complete, and once more after a held request is released.
  return Serve(connection, url, method, *request);
}

bool CReferenceService::Begin(MHD_Connection* connection, const char* url, const char* method, SRequest& request) {
  SRequestHeaders taken;
  const int headers = MHD_get_connection_values_n(connection, MHD_HEADER_KIND, &TakeHeader, &taken);
  const char* const id = taken.m_requestId;
  // Tested before it is stored, because Answer sends the stored id back as a response header.
  if (id && !IsRequestId(id)) return Refuse(connection, method, url, request, 400, "a malformed request id");
  if (id) request.m_requestId = id;
  // Set ahead of the remaining checks, so that the log names the agent even when one of them
  // refuses the request.
  request.m_agentName = taken.m_agentName;
  if (headers < 0 || static_cast<unsigned int>(headers) > m_options.m_maxHeaders) {
    return Refuse(connection, method, url, request, 431, "too many header lines");
  }
  const std::string_view path = url;
  const std::string_view prefix = ServiceWire::kAgentPathPrefix;
  if (std::strcmp(method, "POST") == 0 && path.substr(0, prefix.size()) == prefix) {
    request.m_kind = FindAgentKind(path.substr(prefix.size()));
  }
  // A method other than POST or a path without the prefix leaves m_kind null too and gets the same
  // 404.
  if (!request.m_kind) return Refuse(connection, method, url, request, 404, "no agent " + std::string(path));
  const char* const encoding = taken.m_encoding;
  if (encoding && std::strcmp(encoding, "identity") != 0) {
    return Refuse(connection, method, url, request, 415, "an encoded body is not taken");
  }
  const char* const length = taken.m_length;
  std::uint64_t announced = 0;
  // A length that ReadNumber turns down is answered like one over the limit.
  if (length && (!HostText::ReadNumber(length, announced) || announced > m_options.m_maxBodyBytes)) {
    return Refuse(connection, method, url, request, 413, "the body is over the limit");
  }
  if (taken.m_replyFile) request.m_replyFile = taken.m_replyFile;
  return true;
}

bool CReferenceService::Serve(MHD_Connection* connection, const char* url, const char* method, SRequest& request) {
  if (request.m_state == SRequest::EState::eReceiving) {
    // The whole request is in: from here the service, not the client, takes the time.
    if (request.m_sweep) CConnectionSweeper::ClearDeadline(request.m_sweep);
    // Only requests that passed Begin and came in whole are counted, so refused ones do not shift
    // which requests get a fault.
    request.m_fault = TakeRequest();
    if (request.m_fault == EFault::eNever) {
      request.m_note = " (held, never answered)";
      // Run's loop never reaches this due time, so only Stop releases the request.
      if (Hold(connection, request, Clock::time_point::max())) return true;
      return Refuse(connection, method, url, request, 503, "the service is stopping");
    }
    // The fault was chosen above and stays in the request, so a delayed one still gets its HTTP
    // error, error reply or cut after the release.
    if (m_options.m_delay.count() > 0) {
      if (Hold(connection, request, Clock::now() + m_options.m_delay)) return true;
      return Refuse(connection, method, url, request, 503, "the service is stopping");
    }
  } else {
    // Released: when due, or at Stop.
    bool stopping = false;
    {
      const std::lock_guard<std::mutex> guard(m_mutex);
      stopping = m_stopping;
    }
    if (stopping || request.m_fault == EFault::eNever) {
      return Refuse(connection, method, url, request, 503, "the service is stopping");
    }
  }
  if (request.m_fault == EFault::eHttpError) {
    request.m_note = " (HTTP error on purpose)";
    return Refuse(connection, method, url, request, 503, "the service refuses the request");
  }
  if (request.m_fault == EFault::eError) {
    request.m_note = " (error reply on purpose)";
    // The empty text, together with eError, makes Answer send the stored busy reply.
    return Answer(connection, method, url, request, 200, std::string(), ServiceWire::kXmlContentType);
  }
  std::string reply;
  try {
    reply = ReplyBytes(request);
  } catch (const std::invalid_argument& failure) {
    // The client is told what was wrong with its input, while other failures below get a fixed
    // text. This handler must come first, as std::invalid_argument is a std::exception too.
    return Refuse(connection, method, url, request, 400, failure.what());
  } catch (const std::exception&) {
    return Refuse(connection, method, url, request, 500, "the service failed");
  }
  if (request.m_fault == EFault::eCut) request.m_note = " (cut off on purpose)";
  return Answer(connection, method, url, request, 200, std::move(reply), ServiceWire::kXmlContentType,
                request.m_fault == EFault::eCut);
}

bool CReferenceService::Hold(MHD_Connection* connection, SRequest& request, Clock::time_point due) {
  {
    const std::lock_guard<std::mutex> guard(m_mutex);
    // Checked in the same locked step that adds the entry. Otherwise Run could make its final
    // release in between and leave this connection suspended.
    if (m_stopping) return false;
    // Suspended before the entry is added, so that Run cannot resume a connection that is not
    // suspended yet.
    MHD_suspend_connection(connection);
    request.m_state = SRequest::EState::eHeld;
    request.m_wasHeld = true;
    ++m_heldCount;
    m_held.emplace(due, connection);
  }
  // The new entry may be due before the time Run is waiting for.
  m_wake.notify_all();
  return true;
}

// Empty when the request's reply is one of the stored ones (m_staticReplies).
std::string CReferenceService::ReplyBytes(const SRequest& request) const {
  const EAgentKind kind = request.m_kind->m_kind;
  // Only these two kinds have replies that depend on the body. For the others a body is still
  // checked to be UTF-8, but the stored reply serves.
  const bool bodyMatters = kind == EAgentKind::ePatientData || kind == EAgentKind::ePatientDataList;
  if (request.m_replyFile.empty() && (request.m_body.empty() || !bodyMatters)) {
    std::wstring ignored;
    if (!request.m_body.empty() && !Cb::TryUtf8ToWide(request.m_body, ignored)) {
      throw std::invalid_argument("the body is not UTF-8");
    }
    return std::string();
  }
  std::wstring body;
  std::wstring file;
  if (!Cb::TryUtf8ToWide(request.m_body, body)) throw std::invalid_argument("the body is not UTF-8");
  if (!request.m_replyFile.empty() && (!Cb::TryUtf8ToWide(request.m_replyFile, file) || !m_replies.HasFile(file))) {
    throw std::invalid_argument("no such reply file");
  }
  std::string bytes = Cb::WideToUtf8(m_replies.ReplyFor(kind, body, file).m_xml);
  // Answer would take an empty text for a request to send a stored reply, so an empty result must
  // fail here.
  if (bytes.empty()) throw std::runtime_error("an empty reply");
  return bytes;
}

bool CReferenceService::Answer(MHD_Connection* connection, const char* method, const char* url, SRequest& request,
                               unsigned int status, std::string text, const char* type, bool cut) {
  // An empty XML reply is a stored one: the error reply or the kind's reply.
  const bool xml = type == ServiceWire::kXmlContentType;
  // Stored texts live as long as the service, so a response may point into them without owning
  // them.
  const std::string* stored = nullptr;
  if (xml && text.empty()) {
    stored = request.m_fault == EFault::eError ? &m_busyReply
                                               : &m_staticReplies[static_cast<std::size_t>(request.m_kind->m_kind)];
  }
  MHD_Response* response = nullptr;
  if (cut) {
    auto* reply = new SCutReply{stored ? *stored : std::move(text)};
    // Added before the length is announced, so the half that is sent is half of text and padding
    // together.
    reply->m_text += m_padding;
    response = MHD_create_response_from_callback(reply->m_text.size(), 64 * 1024, &ReadCut, reply,
                                                 &SServiceCallbacks::FreeCut);
  } else {
    // Null for stored text, which must not be freed. Otherwise the response owns the string and
    // frees it through FreeText when the server is done sending.
    std::string* owned = stored ? nullptr : new std::string(std::move(text));
    const std::string& body = stored ? *stored : *owned;
    if (xml && !m_padding.empty()) {
      // Two separate buffers spare a copy of the shared padding for every reply.
      MHD_IoVec parts[2] = {{body.data(), body.size()}, {m_padding.data(), m_padding.size()}};
      response = MHD_create_response_from_iovec(parts, 2, owned ? &SServiceCallbacks::FreeText : nullptr, owned);
    } else {
      // One buffer: the server sends it with the headers in one write.
      response = MHD_create_response_from_buffer_with_free_callback_cls(
          body.size(), const_cast<char*>(body.data()), owned ? &SServiceCallbacks::FreeText : nullptr, owned);
    }
  }
  if (!response) return false;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type ? type : "text/plain; charset=utf-8");
  if (!request.m_requestId.empty()) {
    MHD_add_response_header(response, ServiceWire::kRequestIdHeader, request.m_requestId.c_str());
  }
  const MHD_Result queued = MHD_queue_response(connection, status, response);
  // Drops this function's reference; the queued response holds its own until it is sent.
  MHD_destroy_response(response);
  request.m_state = SRequest::EState::eAnswered;
  const Clock::time_point now = Clock::now();
  // From here the client has to read the reply in time. This also ends the pause that
  // ClearDeadline began in Serve.
  if (request.m_sweep) CConnectionSweeper::SetDeadline(request.m_sweep, now + m_options.m_requestTimeout);
  // "200, 0.041 ms" and the fault's note.
  char outcome[96];
  const auto micros = static_cast<std::uint64_t>(
      std::max<std::int64_t>(0, std::chrono::round<std::chrono::microseconds>(now - request.m_start).count()));
  char* end = std::to_chars(outcome, outcome + 8, status).ptr;
  end = std::copy_n(", ", 2, end);
  end = std::to_chars(end, outcome + 40, micros / 1000).ptr;
  // A rest of 41 microseconds gives 41 / 100 = 0, 41 / 10 % 10 = 4 and 41 % 10 = 1, so the leading
  // zero is kept and the text reads .041.
  const auto fraction = static_cast<unsigned int>(micros % 1000);
  *end++ = '.';
  *end++ = static_cast<char>('0' + fraction / 100);
  *end++ = static_cast<char>('0' + fraction / 10 % 10);
  *end++ = static_cast<char>('0' + fraction % 10);
  end = std::copy_n(" ms", 3, end);
  // Cuts the note to the room left, less one for the closing zero: "200, 0.041 ms" takes 13 of the
  // 96 characters and leaves 82.
  const std::size_t note =
      std::min(std::strlen(request.m_note), static_cast<std::size_t>(outcome + sizeof(outcome) - 1 - end));
  *std::copy_n(request.m_note, note, end) = '\0';
  LogRequest(method, url, request, outcome);
  // False makes the server close the connection.
  return queued == MHD_YES;
}

bool CReferenceService::Refuse(MHD_Connection* connection, const char* method, const char* url, SRequest& request,
                               unsigned int status, const std::string& why) {
  // Without a type the text goes out as plain text, never as a stored XML reply.
  return Answer(connection, method, url, request, status, why + "\n");
}

void CReferenceService::LogRequest(const char* method, const char* url, const SRequest& request, const char* outcome) {
  // Built in a buffer the thread keeps, so that a line allocates nothing.
  thread_local std::string line;
  // Keeps the capacity of earlier lines, so that memory is needed only when a line is longer than
  // those before it.
  line.clear();
  CServiceLog::AppendEscaped(line, method);
  line += ' ';
  CServiceLog::AppendEscaped(line, url);
  line += ' ';
  // A dash stands in for a missing or empty name, so that the fields after it keep their place.
  if (request.m_agentName && *request.m_agentName) {
    CServiceLog::AppendEscaped(line, request.m_agentName);
  } else {
    line += '-';
  }
  line += ' ';
  // The largest 64-bit number has 20 digits, so to_chars cannot run out of room.
  char size[24];
  line.append(size, std::to_chars(size, size + sizeof(size), request.m_body.size()).ptr);
  line += " B -> ";
  // Not escaped, as it holds only text this service put together itself.
  line += outcome;
  m_log.Append(line);
}
