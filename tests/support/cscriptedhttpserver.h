#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testsockets.h"

// OpenSSL's connection and context; TLS servers are not built on Windows.
struct ssl_st;
struct ssl_ctx_st;

namespace testsupport {

// One request as a scripted server read it; header names in lower case.
struct SHttpRequest {
  std::string m_method;
  std::string m_path;
  std::map<std::string, std::string> m_headers;
  std::string m_body;

  std::string Header(const std::string& lowerName) const {
    const auto found = m_headers.find(lowerName);
    return found == m_headers.end() ? std::string() : found->second;
  }
};

// One accepted connection, plain or TLS, as the script sees it. Every read
// and write gives up when the server stops or after 20 s.
class CServerConnection {
 public:
  CServerConnection(sockets::Socket socket, ssl_st* tls, const std::atomic<bool>& stop)
      : m_socket(socket), m_tls(tls), m_stop(stop) {}
  ~CServerConnection();

  // Reads the next request (headers and a Content-Length body). False when the
  // peer closed, the server stops, or the request does not read.
  bool ReadRequest(SHttpRequest& request);
  // Sends `bytes`; false when the connection broke.
  bool Send(std::string_view bytes);
  // Sends `bytes` a byte at a time, `gap` apart, until done or the connection breaks.
  bool SendDripped(std::string_view bytes, std::chrono::milliseconds gap);
  // Sends `prefix`, then `unit` `count` times, then `suffix`, in pieces of
  // about 64 KiB, stopping at the first that fails: a huge reply in constant memory.
  bool SendHuge(std::string_view prefix, std::string_view unit, std::size_t count, std::string_view suffix);
  // Waits up to `limit` for the peer to close or the server to stop.
  void WaitForClose(std::chrono::milliseconds limit);
  // Makes the connection end with a reset (RST) when the script returns,
  // discarding what was sent and not yet read, instead of a graceful close.
  void ResetOnClose();
  // True once ResetOnClose was called.
  bool ResetsOnClose() const { return m_reset; }

 private:
  int Receive(char* buffer, int size);

  const sockets::Socket m_socket;
  ssl_st* const m_tls;
  const std::atomic<bool>& m_stop;
  std::string m_pending;
  bool m_reset = false;
};

// A loopback HTTP/1.1 server whose every connection runs a script of the test:
// a handler called on a thread of its own with the connection. Listens on
// 127.0.0.1 (the port given, or a free one). With TLS it presents the given
// certificate and, with a client CA, requires a client certificate signed by it;
// on Windows, where TLS servers are not built, asking for TLS throws.
//
// Stop (and the destructor) closes the listener and every connection and
// joins every thread; handlers must return when their reads and writes fail.
class CScriptedHttpServer {
 public:
  using Handler = std::function<void(CServerConnection& connection)>;
  struct STls {
    std::string m_certFile;
    std::string m_keyFile;
    std::string m_clientCaFile;  // empty: no client certificate asked for
  };

  explicit CScriptedHttpServer(Handler handler, int port = 0, const STls* tls = nullptr);
  ~CScriptedHttpServer();
  CScriptedHttpServer(const CScriptedHttpServer&) = delete;
  CScriptedHttpServer& operator=(const CScriptedHttpServer&) = delete;

  int Port() const { return m_port; }
  // "http://127.0.0.1:PORT" or "https://..."
  std::string Url() const;
  void Stop();
  int Accepted() const { return m_accepted.load(); }
  // TLS handshakes that failed.
  int Refused() const { return m_refused.load(); }

 private:
  void AcceptLoop();
  void Serve(sockets::Socket socket);

  sockets::CSocketLibrary m_socketLibrary;
  Handler m_handler;
  sockets::Socket m_listener = sockets::kNoSocket;
  int m_port = 0;
  ssl_ctx_st* m_tlsContext = nullptr;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_accepted{0};
  std::atomic<int> m_refused{0};
  std::mutex m_mutex;  // guards m_sockets and m_threads
  std::vector<sockets::Socket> m_sockets;
  std::vector<std::thread> m_threads;
  std::thread m_acceptor;
};

// A complete response: status line, Content-Type XML, Content-Length, the
// headers given (each "Name: value"), and the body.
std::string HttpReply(std::string_view body, const std::vector<std::string>& headers = {}, int status = 200,
                      std::string_view reason = "OK");

// The usual script: answers every request with what `answer` makes of it.
CScriptedHttpServer::Handler AnswerEach(std::function<std::string(const SHttpRequest&)> answer);

}  // namespace testsupport
