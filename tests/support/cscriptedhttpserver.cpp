/*
 * Runs a small HTTP/1.1 server on loopback, with one thread that accepts and one more for each
 * connection. AcceptLoop lists a socket and starts Serve, which does the TLS handshake if there is
 * a context, lends a CServerConnection to the handler and closes the socket once the handler
 * returns. The connections share the server's m_stop by reference and look at it between short
 * waits. Stop ends the acceptor first, then shuts the listed sockets down to wake their threads,
 * and joins those last.
 */
#include "cscriptedhttpserver.h"

#if !defined(_WIN32)
#  include <openssl/err.h>
#  include <openssl/ssl.h>

#  include <csignal>
#endif

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace testsupport {

namespace {

// Bounds one wait for readiness, not a whole request: each WaitReady call starts the 20 s anew.
constexpr std::chrono::seconds kIoLimit{20};
constexpr std::size_t kMaxRequestBytes = 4 * 1024 * 1024;
// The slice of every wait, after which the server's stop is looked at.
constexpr int kSliceMs = 50;

// Waits until `socket` is ready to read (or write), the server stops, or the limit passes.
bool WaitReady(sockets::Socket socket, bool write, const std::atomic<bool>& stop) {
  const auto until = std::chrono::steady_clock::now() + kIoLimit;
  while (!stop.load() && std::chrono::steady_clock::now() < until) {
    const int ready = sockets::WaitFor(socket, write, kSliceMs);
    // 0 means the slice passed with nothing ready, so only that goes round again; a negative
    // result is an error and counts as not ready.
    if (ready != 0) return ready > 0;
  }
  return false;
}

}  // namespace

CServerConnection::~CServerConnection() = default;

int CServerConnection::Receive(char* buffer, int size) {
#if !defined(_WIN32)
  if (m_tls) {
    for (;;) {
      // SSL_pending counts bytes OpenSSL has already decrypted. The socket can look idle while
      // they wait there, so waiting on it regardless could stall until the limit.
      if (SSL_pending(m_tls) == 0 && !WaitReady(m_socket, false, m_stop)) return -1;
      const int got = SSL_read(m_tls, buffer, size);
      if (got > 0) return got;
      const int error = SSL_get_error(m_tls, got);
      if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return got == 0 ? 0 : -1;
    }
  }
#endif
  if (!WaitReady(m_socket, false, m_stop)) return -1;
  return sockets::Receive(m_socket, buffer, size);
}

// Takes one request off the front of m_pending and reads from the socket only for what is missing.
// Bytes behind the body stay in m_pending for the next call.
bool CServerConnection::ReadRequest(SHttpRequest& request) {
  request = SHttpRequest();
  char buffer[16384];
  std::size_t headerEnd;
  while ((headerEnd = m_pending.find("\r\n\r\n")) == std::string::npos) {
    if (m_pending.size() > kMaxRequestBytes) return false;
    const int got = Receive(buffer, sizeof(buffer));
    if (got <= 0) return false;
    m_pending.append(buffer, static_cast<std::size_t>(got));
  }
  const std::string head = m_pending.substr(0, headerEnd);
  m_pending.erase(0, headerEnd + 4);
  std::size_t lineEnd = head.find("\r\n");
  const std::string first = head.substr(0, lineEnd);
  const std::size_t space = first.find(' ');
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, giving "GET" and "/a". Without a space, npos
  // + 1 wraps to 0 and the check below refuses the line.
  const std::size_t space2 = first.find(' ', space + 1);
  if (space == std::string::npos || space2 == std::string::npos) return false;
  request.m_method = first.substr(0, space);
  request.m_path = first.substr(space + 1, space2 - space - 1);
  while (lineEnd != std::string::npos) {
    const std::size_t start = lineEnd + 2;
    // Moved on before the colon check, so that a line without a colon is skipped and cannot loop
    // forever. It becomes npos on the last header, whose line break was cut off with the blank
    // line.
    lineEnd = head.find("\r\n", start);
    const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    request.m_headers[name] = value;
  }
  // The leading "0" makes a missing header read as 0, while "12" becomes "012" and is still 12,
  // because stoul reads base 10 by default.
  const std::size_t length = static_cast<std::size_t>(std::stoul("0" + request.Header("content-length")));
  if (length > kMaxRequestBytes) return false;
  while (m_pending.size() < length) {
    const int got = Receive(buffer, sizeof(buffer));
    if (got <= 0) return false;
    m_pending.append(buffer, static_cast<std::size_t>(got));
  }
  request.m_body = m_pending.substr(0, length);
  m_pending.erase(0, length);
  return true;
}

bool CServerConnection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (m_stop.load()) return false;
    // At most 1 MiB a call, which keeps the length within an int and lets m_stop be seen between
    // pieces.
    const int size = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
    int sent;
#if !defined(_WIN32)
    if (m_tls) {
      sent = SSL_write(m_tls, bytes.data(), size);
    } else
#endif
    {
      if (!WaitReady(m_socket, true, m_stop)) return false;
      sent = sockets::Send(m_socket, bytes.data(), size);
    }
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool CServerConnection::SendDripped(std::string_view bytes, std::chrono::milliseconds gap) {
  for (const char byte : bytes) {
    if (!Send(std::string_view(&byte, 1))) return false;
    const auto until = std::chrono::steady_clock::now() + gap;
    while (!m_stop.load() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool CServerConnection::SendHuge(std::string_view prefix, std::string_view unit, std::size_t count,
                                 std::string_view suffix) {
  if (!Send(prefix)) return false;
  // A unit of 100 bytes gives 65536 / 100 = 655 per piece, and one above 64 KiB goes out singly.
  // The unit must not be empty, as its size is the divisor. With a count of 1000 the pieces hold
  // 655 and then 345 units.
  const std::size_t perPiece = std::max<std::size_t>(1, 64 * 1024 / unit.size());
  std::string piece;
  for (std::size_t i = 0; i < perPiece; ++i) piece += unit;
  while (count > 0) {
    const std::size_t units = std::min(count, perPiece);
    if (!Send(std::string_view(piece).substr(0, units * unit.size()))) return false;
    count -= units;
  }
  return Send(suffix);
}

void CServerConnection::WaitForClose(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  char buffer[4096];
  while (!m_stop.load() && std::chrono::steady_clock::now() < until) {
    const int ready = sockets::WaitFor(m_socket, false, 20);
    // Data still arriving is read and dropped, since the close only shows behind it. Under TLS
    // this takes encrypted bytes past OpenSSL, so no request can be read from the connection
    // afterwards.
    if (ready < 0 || (ready > 0 && sockets::Receive(m_socket, buffer, sizeof(buffer)) <= 0)) return;
  }
}

void CServerConnection::ResetOnClose() {
  sockets::ResetOnClose(m_socket);
  // Tells Serve to skip the TLS and socket shutdowns, which would begin a graceful end before the
  // reset.
  m_reset = true;
}

CScriptedHttpServer::CScriptedHttpServer(Handler handler, int port, const STls* tls) : m_handler(std::move(handler)) {
#if defined(_WIN32)
  if (tls) throw std::runtime_error("the test server has no TLS on Windows");
#else
  // A TLS write to a connection the client dropped must fail, not end the test.
  std::signal(SIGPIPE, SIG_IGN);
  if (tls) {
    m_tlsContext = SSL_CTX_new(TLS_server_method());
    if (!m_tlsContext || SSL_CTX_use_certificate_chain_file(m_tlsContext, tls->m_certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(m_tlsContext, tls->m_keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
      // The destructor does not run when a constructor throws, so each failing path frees the
      // context itself.
      if (m_tlsContext) SSL_CTX_free(m_tlsContext);
      throw std::runtime_error("the test server's certificate does not load");
    }
    if (!tls->m_clientCaFile.empty()) {
      if (SSL_CTX_load_verify_locations(m_tlsContext, tls->m_clientCaFile.c_str(), nullptr) != 1) {
        SSL_CTX_free(m_tlsContext);
        throw std::runtime_error("the test server's client CA does not load");
      }
      // SSL_VERIFY_PEER alone would still admit a client that sends no certificate; the second
      // flag refuses it.
      SSL_CTX_set_verify(m_tlsContext, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    }
  }
#endif
  m_listener = sockets::ListenLoopback(port, 128, m_port);
  if (m_listener == sockets::kNoSocket) {
#if !defined(_WIN32)
    if (m_tlsContext) SSL_CTX_free(m_tlsContext);
#endif
    throw std::runtime_error("the test server cannot listen on port " + std::to_string(port));
  }
  // Started last, when the listener and the context it uses are ready. A throw after this point
  // would destroy a joinable thread and end the process.
  m_acceptor = std::thread([this] { AcceptLoop(); });
}

CScriptedHttpServer::~CScriptedHttpServer() {
  Stop();
#if !defined(_WIN32)
  if (m_tlsContext) SSL_CTX_free(m_tlsContext);
#endif
}

std::string CScriptedHttpServer::Url() const {
  return std::string(m_tlsContext ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port);
}

void CScriptedHttpServer::Stop() {
  // Only the first call goes on, so the destructor's call after an explicit Stop returns here.
  if (m_stop.exchange(true)) return;
  if (m_acceptor.joinable()) m_acceptor.join();
  sockets::Close(m_listener);
  std::vector<std::thread> threads;
  {
    const std::lock_guard<std::mutex> guard(m_mutex);
    // Shut down but not closed: the closing is left to Serve, whose thread may still be using the
    // socket.
    for (const sockets::Socket socket : m_sockets) sockets::ShutdownBoth(socket);
    threads.swap(m_threads);
  }
  // Joined without the lock, because Serve takes m_mutex at its end and would otherwise wait for
  // it forever.
  for (std::thread& thread : threads) thread.join();
}

void CScriptedHttpServer::AcceptLoop() {
  while (!m_stop.load()) {
    if (sockets::WaitFor(m_listener, false, kSliceMs) <= 0) continue;
    const sockets::Socket socket = sockets::Accept(m_listener);
    if (socket == sockets::kNoSocket) continue;
    ++m_accepted;
    const std::lock_guard<std::mutex> guard(m_mutex);
    // The stop may have come between the accept and the lock. This socket is not listed yet, so it
    // is closed here.
    if (m_stop.load()) {
      sockets::Close(socket);
      break;
    }
    // Listed under the same lock that covers the thread's start, so the erase at the end of Serve
    // finds it.
    m_sockets.push_back(socket);
    m_threads.emplace_back([this, socket] { Serve(socket); });
  }
}

void CScriptedHttpServer::Serve(sockets::Socket socket) {
  ssl_st* tls = nullptr;
  bool ready = true;
#if !defined(_WIN32)
  if (m_tlsContext) {
    tls = SSL_new(m_tlsContext);
    SSL_set_fd(tls, socket);
    if (SSL_accept(tls) != 1) {
      ++m_refused;
      ready = false;
      // Closed gracefully, as TLS servers do: the alert stays readable for the
      // client instead of being discarded by a reset over its unread request.
      sockets::ShutdownSend(socket);
      char buffer[4096];
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (!m_stop.load() && std::chrono::steady_clock::now() < until) {
        const int readable = sockets::WaitFor(socket, false, 20);
        if (readable < 0 || (readable > 0 && sockets::Receive(socket, buffer, sizeof(buffer)) <= 0)) break;
      }
    }
  }
#endif
  bool reset = false;
  if (ready) {
    // Only borrows the socket and the TLS object; both outlive it and are closed below.
    CServerConnection connection(socket, tls, m_stop);
    m_handler(connection);
    reset = connection.ResetsOnClose();
  }
#if !defined(_WIN32)
  if (tls) {
    if (ready && !reset) SSL_shutdown(tls);
    SSL_free(tls);
  }
#endif
  // Closing and erasing share one lock, so Stop cannot shut down a number that is already closed
  // and perhaps in use again.
  const std::lock_guard<std::mutex> guard(m_mutex);
  if (!reset) sockets::ShutdownBoth(socket);
  sockets::Close(socket);
  m_sockets.erase(std::find(m_sockets.begin(), m_sockets.end(), socket));
}

std::string HttpReply(std::string_view body, const std::vector<std::string>& headers, int status,
                      std::string_view reason) {
  std::string reply =
      "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
      "\r\nContent-Type: application/xml; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  for (const std::string& header : headers) reply += header + "\r\n";
  reply += "\r\n";
  reply += body;
  return reply;
}

// The handler is shared by the connection threads, so `answer` can run on several at once and must
// guard its own state.
CScriptedHttpServer::Handler AnswerEach(std::function<std::string(const SHttpRequest&)> answer) {
  return [answer = std::move(answer)](CServerConnection& connection) {
    SHttpRequest request;
    while (connection.ReadRequest(request)) {
      if (!connection.Send(answer(request))) return;
    }
  };
}

}  // namespace testsupport
