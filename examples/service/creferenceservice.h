#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "creplybook.h"
#include "sagentkind.h"
#include "sreferenceserviceoptions.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

// The reference service: an HTTP/1.1 server on a loopback address that answers
// the sample host's requests (servicewire.h) from the replies of a CReplyBook,
// with faults on request: a delay, error replies, HTTP errors, requests never
// answered and replies cut off, each for a share of the requests. Faults are
// spread evenly over the requests in the order they arrive, so that a share of
// P % hits P of every 100 requests.
//
// Bad input gets an HTTP error: 400 for a malformed request or a body that does
// not read, 404 for an unknown agent path, 413 for a body over the limit. One
// line per request goes to standard output: agent, body size, status, time.
//
// Threads: Run serves on the calling thread and the workers; Stop may be called
// from any thread, once Bind has run.
class CReferenceService {
 public:
  // Keeps a reference to `replies`, which must outlive the service.
  CReferenceService(const CReplyBook& replies, const SReferenceServiceOptions& options);
  ~CReferenceService();
  CReferenceService(const CReferenceService&) = delete;
  CReferenceService& operator=(const CReferenceService&) = delete;

  // Opens the listening socket. The port, or -1 when the address or port cannot be bound.
  int Bind();
  // Serves until Stop. False when the service could not listen.
  bool Run();
  // Releases the requests held, stops listening and closes the connections.
  void Stop();

  std::uint64_t GetRequestCount() const noexcept { return m_requests.load(); }

 private:
  enum class EFault { eNone, eError, eHttpError, eNever, eCut };

  EFault FaultFor(std::uint64_t request) const noexcept;
  void Handle(const httplib::Request& request, httplib::Response& response);
  // Waits `delay`, or until Stop; false when stopped.
  bool Wait(std::chrono::milliseconds delay);
  void Log(const httplib::Request& request, const httplib::Response& response);

  const CReplyBook& m_replies;
  const SReferenceServiceOptions m_options;
  std::unique_ptr<httplib::Server> m_server;
  std::atomic<std::uint64_t> m_requests{0};

  std::mutex m_mutex;  // guards m_stopping
  std::mutex m_logMutex;
  std::condition_variable m_wake;
  bool m_stopping = false;
};
