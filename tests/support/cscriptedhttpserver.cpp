#include "cscriptedhttpserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <stdexcept>

namespace testsupport {

namespace {

constexpr std::chrono::seconds kIoLimit{20};
constexpr std::size_t kMaxRequestBytes = 4 * 1024 * 1024;

// Waits until `socket` is ready for `events`, the server stops, or the limit passes.
bool WaitReady(int socket, short events, const std::atomic<bool>& stop) {
  const auto until = std::chrono::steady_clock::now() + kIoLimit;
  while (!stop.load() && std::chrono::steady_clock::now() < until) {
    pollfd entry{socket, events, 0};
    const int ready = ::poll(&entry, 1, 50);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
  return false;
}

}  // namespace

CServerConnection::~CServerConnection() = default;

int CServerConnection::Receive(char* buffer, int size) {
  if (m_tls) {
    for (;;) {
      if (SSL_pending(m_tls) == 0 && !WaitReady(m_socket, POLLIN, m_stop)) return -1;
      const int got = SSL_read(m_tls, buffer, size);
      if (got > 0) return got;
      const int error = SSL_get_error(m_tls, got);
      if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return got == 0 ? 0 : -1;
    }
  }
  if (!WaitReady(m_socket, POLLIN, m_stop)) return -1;
  return static_cast<int>(::recv(m_socket, buffer, static_cast<std::size_t>(size), 0));
}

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
  const std::size_t space2 = first.find(' ', space + 1);
  if (space == std::string::npos || space2 == std::string::npos) return false;
  request.m_method = first.substr(0, space);
  request.m_path = first.substr(space + 1, space2 - space - 1);
  while (lineEnd != std::string::npos) {
    const std::size_t start = lineEnd + 2;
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
    int sent;
    if (m_tls) {
      sent = SSL_write(m_tls, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)));
    } else {
      if (!WaitReady(m_socket, POLLOUT, m_stop)) return false;
      sent = static_cast<int>(::send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL));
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
    pollfd entry{m_socket, POLLIN, 0};
    if (::poll(&entry, 1, 20) > 0 && ::recv(m_socket, buffer, sizeof(buffer), 0) <= 0) return;
  }
}

CScriptedHttpServer::CScriptedHttpServer(Handler handler, int port, const STls* tls) : m_handler(std::move(handler)) {
  // A TLS write to a connection the client dropped must fail, not end the test.
  std::signal(SIGPIPE, SIG_IGN);
  if (tls) {
    m_tlsContext = SSL_CTX_new(TLS_server_method());
    if (!m_tlsContext || SSL_CTX_use_certificate_chain_file(m_tlsContext, tls->m_certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(m_tlsContext, tls->m_keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error("the test server's certificate does not load");
    if (!tls->m_clientCaFile.empty()) {
      if (SSL_CTX_load_verify_locations(m_tlsContext, tls->m_clientCaFile.c_str(), nullptr) != 1)
        throw std::runtime_error("the test server's client CA does not load");
      SSL_CTX_set_verify(m_tlsContext, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    }
  }
  m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(m_listener, 128) != 0) {
    ::close(m_listener);
    if (m_tlsContext) SSL_CTX_free(m_tlsContext);
    throw std::runtime_error("the test server cannot listen on port " + std::to_string(port));
  }
  socklen_t length = sizeof(address);
  ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
  m_port = ntohs(address.sin_port);
  m_acceptor = std::thread([this] { AcceptLoop(); });
}

CScriptedHttpServer::~CScriptedHttpServer() {
  Stop();
  if (m_tlsContext) SSL_CTX_free(m_tlsContext);
}

std::string CScriptedHttpServer::Url() const {
  return std::string(m_tlsContext ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port);
}

void CScriptedHttpServer::Stop() {
  if (m_stop.exchange(true)) return;
  ::shutdown(m_listener, SHUT_RDWR);
  if (m_acceptor.joinable()) m_acceptor.join();
  ::close(m_listener);
  std::vector<std::thread> threads;
  {
    const std::lock_guard<std::mutex> guard(m_mutex);
    for (const int socket : m_sockets) ::shutdown(socket, SHUT_RDWR);
    threads.swap(m_threads);
  }
  for (std::thread& thread : threads) thread.join();
}

void CScriptedHttpServer::AcceptLoop() {
  while (!m_stop.load()) {
    pollfd entry{m_listener, POLLIN, 0};
    if (::poll(&entry, 1, 50) <= 0) continue;
    const int socket = ::accept(m_listener, nullptr, nullptr);
    if (socket < 0) continue;
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    ++m_accepted;
    const std::lock_guard<std::mutex> guard(m_mutex);
    if (m_stop.load()) {
      ::close(socket);
      break;
    }
    m_sockets.push_back(socket);
    m_threads.emplace_back([this, socket] { Serve(socket); });
  }
}

void CScriptedHttpServer::Serve(int socket) {
  SSL* tls = nullptr;
  bool ready = true;
  if (m_tlsContext) {
    tls = SSL_new(m_tlsContext);
    SSL_set_fd(tls, socket);
    if (SSL_accept(tls) != 1) {
      ++m_refused;
      ready = false;
      // Closed gracefully, as TLS servers do: the alert stays readable for the
      // client instead of being discarded by a reset over its unread request.
      ::shutdown(socket, SHUT_WR);
      char buffer[4096];
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (!m_stop.load() && std::chrono::steady_clock::now() < until) {
        pollfd entry{socket, POLLIN, 0};
        if (::poll(&entry, 1, 20) > 0 && ::recv(socket, buffer, sizeof(buffer), 0) <= 0) break;
      }
    }
  }
  if (ready) {
    CServerConnection connection(socket, tls, m_stop);
    m_handler(connection);
  }
  if (tls) {
    if (ready) SSL_shutdown(tls);
    SSL_free(tls);
  }
  const std::lock_guard<std::mutex> guard(m_mutex);
  ::shutdown(socket, SHUT_RDWR);
  ::close(socket);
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

CScriptedHttpServer::Handler AnswerEach(std::function<std::string(const SHttpRequest&)> answer) {
  return [answer = std::move(answer)](CServerConnection& connection) {
    SHttpRequest request;
    while (connection.ReadRequest(request)) {
      if (!connection.Send(answer(request))) return;
    }
  };
}

}  // namespace testsupport
