#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "ccallbacktable.h"
#include "chttpconnectionpool.h"
#include "creplyscript.h"
#include "crequestwatchdog.h"
#include "cworkerqueue.h"
#include "serviceagent/serviceagent.h"
#include "sreply.h"
#include "sserviceaddress.h"
#include "sservicecounts.h"

// Carries the agents' requests to a remote service over HTTP (servicewire.h)
// and delivers its replies through InvokeMessage.
//
// The date/time and status agents do not wait, so their request is sent from
// inside the callback, on the requesting thread, and the reply delivered before
// the callback returns. The other agents wait in GetResult: the callback opens
// the request with the watchdog and queues it; a worker thread sends it, and
// delivers the reply only after claiming the request from the watchdog. Every
// request has the watchdog's time-out as its deadline: the watchdog answers a
// waiting agent nobody answered by then, and the sockets give up a moment
// later (a non-waiting agent then gets the time-out error from the transport).
//
// A request that cannot be carried (no connection, a time-out, an HTTP status
// other than 200, a reply cut off, a reply that is not the XML of a DTO) is
// answered with an error reply, a Dto.CDtoError with kServiceErrorId, or with
// kTimeOutErrorId when the deadline has passed, through the same claim: one
// reply per request, whoever is first.
//
// Threads: OnRequest runs on the requesting threads; the workers run between
// Start and Stop. The connections come from one pool shared by all threads.
// On POSIX systems the transport sets SIGPIPE to be ignored, for the process.
class CHttpTransport final : public IRequestSink {
 public:
  CHttpTransport(const SServiceAddress& address, CReplyScript& script, InvokeMessageFunction invokeMessage,
                 CRequestWatchdog& watchdog, unsigned int workers);
  ~CHttpTransport();
  CHttpTransport(const CHttpTransport&) = delete;
  CHttpTransport& operator=(const CHttpTransport&) = delete;

  void Start() { m_queue.Start(); }
  // Stops the workers when their requests in flight end; queued requests stay
  // unanswered. Once every requester has its reply, a request still in flight
  // is past its deadline, so its sockets give up within moments.
  void Stop() { m_queue.Stop(); }

  bool OnRequest(const SAgentSlot& slot, const TCHAR* verb, const TCHAR* body) noexcept override;

  SServiceCounts GetCounts() const;
  // The transport failures so far, by cause ("no connection", "HTTP 503", ...).
  std::map<std::string, std::uint64_t> GetFailures() const;
  // The connections the pool opened.
  std::uint64_t GetConnectionCount() const { return m_pool.GetConnectionCount(); }

 private:
  struct SRequest {
    const SAgentSlot* m_slot;
    std::string m_verb;
    std::string m_body;  // UTF-8
    std::wstring m_file;
    std::uint64_t m_ticket;
    std::chrono::steady_clock::time_point m_deadline;
  };
  struct SOutcome {
    SReply m_reply;
    bool m_carried;  // the service's reply; else an error reply of the transport
  };

  // Carries one queued request, on a worker.
  void Carry(SRequest& request) noexcept;
  // Sends one request and reads its reply. Never throws.
  SOutcome Exchange(const SRequest& request) noexcept;
  // The error reply for a request not carried, counted under `cause`.
  SOutcome Failure(const std::string& cause, std::int32_t errorId = kServiceErrorId) noexcept;
  void Deliver(const SAgentSlot& slot, const SOutcome& outcome) noexcept;

  CHttpConnectionPool m_pool;
  CReplyScript& m_script;
  const InvokeMessageFunction m_invokeMessage;
  CRequestWatchdog& m_watchdog;
  const SReply m_fallbackReply;  // when even the error reply cannot be built

  mutable std::mutex m_mutex;  // guards m_failures
  std::map<std::string, std::uint64_t> m_failures;
  std::atomic<std::uint64_t> m_served{0};
  std::atomic<std::uint64_t> m_failed{0};
  std::atomic<std::uint64_t> m_late{0};
  std::atomic<std::uint64_t> m_undelivered{0};
  CWorkerQueue<SRequest> m_queue;
};
