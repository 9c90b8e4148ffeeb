#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "cconnectionsweeper.h"
#include "creplybook.h"
#include "cservicelog.h"
#include "sagentkind.h"
#include "sreferenceserviceoptions.h"

struct MHD_Connection;
struct MHD_Daemon;

// The reference service: an HTTP/1.1 server (HTTPS with --tls-cert) on a
// loopback address that answers the sample host's requests (servicewire.h)
// from the replies of a CReplyBook, with faults on request: a delay, error
// replies, HTTP errors, requests never answered and replies cut off, each for
// a share of the requests. Faults are spread evenly over the requests in the
// order they arrive, so that a share of P % hits P of every 100 requests.
//
// Every length and time a client controls is bounded by an option
// (SReferenceServiceOptions): request line and headers, header count, body,
// connections, idle time and the time of a request as a whole. Bad input gets
// an HTTP error: 400 for a malformed request, request id or body, 404 for an
// unknown agent path, 413 for a body over the limit, 415 for an encoded body,
// 431 for too many headers. One line per request goes to standard output:
// agent, body size, status, time; text from the client in it is escaped. The
// lines reach the output within a tenth of a second (CServiceLog::Append).
//
// Threads: the server's pool answers the requests; Run serves on the calling
// thread until Stop, which any thread may call. The constructor and Bind
// start no thread, so that a CStopSignal created after
// them still sees the signals first.
class CReferenceService {
 public:
  // Keeps a reference to `replies`, which must outlive the service. Reads the
  // TLS files named by `options` (once); throws std::runtime_error when one
  // cannot be read or the replies lack a file the service needs.
  CReferenceService(const CReplyBook& replies, const SReferenceServiceOptions& options);
  ~CReferenceService();
  CReferenceService(const CReferenceService&) = delete;
  CReferenceService& operator=(const CReferenceService&) = delete;

  // Opens the listening socket. The port, or -1 with `error` when the address
  // or port cannot be bound (one a socket already holds, for one).
  int Bind(std::string& error);
  // Starts the server's threads. False, with `error`, when the server cannot
  // start (a certificate or key that does not read, for one).
  bool Start(std::string& error);
  // Serves until Stop, then closes every connection. Returns at once when Start failed.
  void Run();
  // Answers the requests held with 503, then ends Run, which closes every connection.
  void Stop();

  // The agent requests taken in so far.
  std::uint64_t GetRequestCount() const noexcept;

 private:
  enum class EFault { eNone, eError, eHttpError, eNever, eCut };
  struct SRequest;
  friend struct SServiceCallbacks;

  EFault FaultFor(std::uint64_t request) const noexcept;
  // Counts a request that has come in whole; its fault.
  EFault TakeRequest() noexcept;
  // The server's callbacks; see microhttpd.h.
  bool OnRequest(MHD_Connection* connection, const char* url, const char* method, const char* upload,
                 std::size_t* uploadSize, void** context);
  void OnCompleted(void** context);
  void OnConnection(MHD_Connection* connection, void** socketContext, bool started);
  bool Begin(MHD_Connection* connection, const char* url, const char* method, SRequest& request);
  bool Serve(MHD_Connection* connection, const char* url, const char* method, SRequest& request);
  // Holds the request until `due`; false when the service is stopping.
  bool Hold(MHD_Connection* connection, SRequest& request, std::chrono::steady_clock::time_point due);
  bool Answer(MHD_Connection* connection, const char* method, const char* url, SRequest& request, unsigned int status,
              std::string text, const char* type = nullptr, bool cut = false);
  bool Refuse(MHD_Connection* connection, const char* method, const char* url, SRequest& request, unsigned int status,
              const std::string& why);
  void LogRequest(const char* method, const char* url, const SRequest& request, const char* outcome);
  std::string ReplyBytes(const SRequest& request) const;

  const CReplyBook& m_replies;
  const SReferenceServiceOptions m_options;
  CServiceLog m_log{1};  // the request log, flushed by Run
  // The UTF-8 bytes of each agent kind's reply to an empty body, built once;
  // the error reply "busy"; the padding after each reply.
  std::array<std::string, std::size(kAgentKinds)> m_staticReplies;
  std::string m_busyReply;
  std::string m_padding;
  // The TLS files' contents, wiped once the server has read them.
  std::string m_tlsCert;
  std::string m_tlsKey;
  std::string m_tlsKeyPassword;
  std::string m_clientCa;

  int m_listenSocket = -1;
  MHD_Daemon* m_daemon = nullptr;
  std::unique_ptr<CConnectionSweeper> m_sweeper;
  // With a fault share set, every request takes a number from m_requests in
  // the order they arrive; without, each thread counts on a line of its own.
  struct alignas(64) SCountStripe {
    std::atomic<std::uint64_t> m_count{0};
  };
  const bool m_numbered;
  std::atomic<std::uint64_t> m_requests{0};
  std::array<SCountStripe, 16> m_counts;

  std::mutex m_mutex;  // guards m_stopping, m_held and m_heldCount
  std::condition_variable m_wake;
  bool m_stopping = false;
  std::multimap<std::chrono::steady_clock::time_point, MHD_Connection*> m_held;  // suspended, by due time
  std::size_t m_heldCount = 0;                                                   // held and not yet completed
};
