#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "base/cbevent.h"
#include "ccallbacktable.h"
#include "creplybook.h"
#include "creplyscript.h"
#include "crequestwatchdog.h"
#include "serviceagent/serviceagent.h"
#include "sservicecounts.h"

// How the simulated service answers the agents that wait for their reply.
struct SServiceOptions {
  std::chrono::milliseconds m_delay{0};  // each reply this long after the request
  bool m_never = false;                  // no reply at all: the watchdog answers
};

// A remote service inside the host's process, answering from the reply files
// of a folder through a CReplyBook.
//
// The date/time and status agents do not wait: their Request returns the DTO as
// it is when the callback returns, so they are answered from inside the
// callback, on the requesting thread. The other agents wait in GetResult. An
// agent has one request in flight at a time, so each such agent has a lane of
// its own, a slot for one request and a service thread (started on the agent's
// first request): the callback looks the reply up, writes it into the slot and
// wakes the thread, which claims the request from the watchdog and delivers
// the reply through InvokeMessage, when it is due. Requests of different agents are so answered side by side.
// A request whose time-out the watchdog answered before the service took it is
// replaced by the agent's next one and counts as a late reply. The script's
// file for an agent, if any, answers its request in place of the lookup. A
// reply that cannot be built becomes an error reply with kServiceErrorId.
//
// Threads: OnRequest runs on the requesting threads, for an agent on one at a
// time; the service threads run between Start and Stop. Start and Stop are
// called from one thread.
class CSimulatedService final : public IRequestSink {
 public:
  CSimulatedService(const CReplyBook& replies, CReplyScript& script, InvokeMessageFunction invokeMessage,
                    CRequestWatchdog& watchdog, SServiceOptions options);
  ~CSimulatedService();
  CSimulatedService(const CSimulatedService&) = delete;
  CSimulatedService& operator=(const CSimulatedService&) = delete;

  void Start();
  // Stops the service threads; requests not yet answered stay unanswered.
  void Stop();

  bool OnRequest(const SAgentSlot& slot, const TCHAR* verb, const TCHAR* body) noexcept override;

  SServiceCounts GetCounts() const;

 private:
  // A lane's slot: idle, written by the requester, holding a request, being
  // taken by the service thread, or stopped.
  enum EState : int { eIdle, eWriting, eRequested, eTaking, eStopped };

  // One request, as the slot and the service thread hold it: its reply,
  // looked up when it was made (m_reply, or m_built when that is null).
  struct SRequest {
    const SAgentSlot* m_slot = nullptr;
    const SReply* m_reply = nullptr;
    SReply m_built;
    std::uint64_t m_ticket = 0;
    std::chrono::steady_clock::time_point m_due;
  };

  // One waiting agent's lane. m_request belongs to whoever moved m_state to
  // eWriting or eTaking; m_query and m_built to the agent's requesting thread;
  // m_thread and m_started to Start, Stop and the first request. m_wake is set
  // after each change of m_state that the service thread waits for (the base
  // library's event sleeps on the address; std::atomic's wait can miss a
  // notification in the MinGW runtime of GCC 12).
  struct alignas(64) SLane {
    std::atomic<int> m_state{eIdle};
    CbEvent m_wake{false};
    std::atomic<bool> m_started{false};
    SRequest m_request;
    std::wstring m_query;
    SReply m_built;
    std::thread m_thread;
  };

  // Hands a waiting agent's request to its lane. Throws std::bad_alloc and
  // std::system_error (no thread).
  void HandOff(const SAgentSlot& slot, const TCHAR* body, const std::wstring& file, std::uint64_t ticket);
  // Starts the lane's service thread; false when the service is not running.
  // Throws std::system_error.
  bool StartLane(SLane& lane);
  // The service thread of one lane.
  void Serve(SLane& lane) noexcept;
  // Answers one request taken from a lane, on its service thread.
  void Answer(const SRequest& request) noexcept;
  // False when the service stopped before `due`.
  bool WaitUntil(std::chrono::steady_clock::time_point due);
  // The reply to one request; a failure gives m_failureReply. Never throws.
  const SReply& ReplyFor(const SAgentSlot& slot, const std::wstring& body, const std::wstring& file,
                         SReply& built) const noexcept;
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
  std::atomic<std::uint64_t> m_unanswered{0};

  std::mutex m_mutex;  // guards m_running, starting lanes, and the delayed replies' waits
  std::condition_variable m_stopping;
  bool m_running = false;
  std::array<SLane, CCallbackTable::kCapacity> m_lanes;
};
