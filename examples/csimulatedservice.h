#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "ccallbacktable.h"
#include "creplybook.h"
#include "creplyscript.h"
#include "crequestwatchdog.h"
#include "cworkerqueue.h"
#include "serviceagent/serviceagent.h"
#include "sservicecounts.h"

// How the simulated service answers the agents that wait for their reply.
struct SServiceOptions {
  std::chrono::milliseconds m_delay{0};  // each reply this long after the request
  bool m_never = false;                  // no reply at all: the watchdog answers
  unsigned int m_threads = 1;            // service threads answering side by side
};

// A remote service inside the host's process, answering from the reply files
// of a folder through a CReplyBook.
//
// The date/time and status agents do not wait: their Request returns the DTO as
// it is when the callback returns, so they are answered from inside the
// callback, on the requesting thread. The other agents wait in GetResult; their
// requests go into a queue, and the service's own thread answers them in order
// through InvokeMessage, after claiming each from the watchdog. With several
// service threads, requests of different agents are answered side by side. The
// script's file for an agent, if any, answers its request in place of the
// lookup. A reply that cannot be built becomes an error reply with
// kServiceErrorId.
//
// Threads: OnRequest runs on the requesting threads; the service threads run
// between Start and Stop.
class CSimulatedService final : public IRequestSink {
 public:
  CSimulatedService(const CReplyBook& replies, CReplyScript& script, InvokeMessageFunction invokeMessage,
                    CRequestWatchdog& watchdog, SServiceOptions options);
  ~CSimulatedService();
  CSimulatedService(const CSimulatedService&) = delete;
  CSimulatedService& operator=(const CSimulatedService&) = delete;

  void Start() { m_queue.Start(); }
  // Stops the service threads; requests still queued stay unanswered.
  void Stop() { m_queue.Stop(); }

  bool OnRequest(const SAgentSlot& slot, const TCHAR* verb, const TCHAR* body) noexcept override;

  SServiceCounts GetCounts() const;

 private:
  struct SRequest {
    const SAgentSlot* m_slot;
    std::wstring m_body;
    std::wstring m_file;
    std::uint64_t m_ticket;
  };

  // Answers one queued request, on a service thread.
  void Answer(SRequest& request) noexcept;
  // The reply to one request; a failure gives m_failureReply. Never throws.
  SReply ReplyFor(const SAgentSlot& slot, const std::wstring& body, const std::wstring& file) const noexcept;
  void Deliver(const SAgentSlot& slot, const SReply& reply) noexcept;

  const CReplyBook& m_replies;
  CReplyScript& m_script;
  const InvokeMessageFunction m_invokeMessage;
  CRequestWatchdog& m_watchdog;
  const SServiceOptions m_options;
  const SReply m_failureReply;

  std::atomic<std::uint64_t> m_served{0};
  std::atomic<std::uint64_t> m_late{0};
  std::atomic<std::uint64_t> m_withheld{0};
  std::atomic<std::uint64_t> m_undelivered{0};
  CWorkerQueue<SRequest> m_queue;
};
