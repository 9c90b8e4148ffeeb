#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "ccallbacktable.h"
#include "serviceagent/serviceagent.h"

// An agent that waits blocks in GetResult without time-out, so the host must
// deliver a reply for every request it takes. The watchdog records each
// outstanding request and, when nobody has answered it by its deadline,
// delivers a time-out error reply (a Dto.CDtoError with kTimeOutErrorId, sreply.h)
// itself: the requester then gets an exception instead of waiting for ever.
//
// Exactly one reply per request: whoever delivers, the service or the watchdog,
// first claims the request, and a second claim fails. A reply delivered after
// the requester has moved on would be taken as the reply to its next request.
// An agent has one request outstanding at a time: opening another replaces it.
//
// Threads: Open and Claim may be called from any thread; they take no lock
// (an entry per slot of the callback table, its ticket claimed by one
// compare-exchange). The timer runs on a thread of its own between Start and
// Stop and scans the entries.
class CRequestWatchdog {
 public:
  CRequestWatchdog(InvokeMessageFunction invokeMessage, std::chrono::milliseconds timeout);
  ~CRequestWatchdog();
  CRequestWatchdog(const CRequestWatchdog&) = delete;
  CRequestWatchdog& operator=(const CRequestWatchdog&) = delete;

  void Start();
  // Stops the timer; requests still outstanding stay unanswered.
  void Stop();

  // Records a request of the agent in `slot` (m_index below the table's
  // capacity), which must outlive the request, and returns its ticket (never 0).
  std::uint64_t Open(const SAgentSlot& slot) noexcept;
  // True when the request `ticket` of `slot` was still outstanding: the caller
  // now delivers its reply. False when it has been answered or timed out.
  bool Claim(const SAgentSlot& slot, std::uint64_t ticket) noexcept;

  std::chrono::milliseconds GetTimeout() const noexcept { return m_timeout; }
  std::uint64_t GetTimeOutCount() const noexcept { return m_timeOuts.load(); }

 private:
  using Clock = std::chrono::steady_clock;

  // One agent's outstanding request. Open writes the deadline and the slot
  // before it publishes the ticket; m_open is 0 while none is outstanding.
  struct alignas(64) SEntry {
    std::atomic<std::uint64_t> m_open{0};
    std::atomic<std::uint64_t> m_last{0};  // the last ticket handed out
    std::atomic<Clock::rep> m_deadline{0};
    std::atomic<const SAgentSlot*> m_slot{nullptr};
  };

  void Run();
  // Claims and answers every request past its deadline.
  void Expire();

  const InvokeMessageFunction m_invokeMessage;
  const std::chrono::milliseconds m_timeout;
  const Clock::duration m_timeoutTicks;
  const CStringW m_timeOutXml;

  std::array<SEntry, CCallbackTable::kCapacity> m_entries;
  std::atomic<std::uint64_t> m_timeOuts{0};

  std::mutex m_mutex;  // guards m_stop and m_thread
  std::condition_variable m_wake;
  bool m_stop = false;
  std::thread m_thread;
};
