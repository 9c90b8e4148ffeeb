#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "base/cstringt.h"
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
//
// Threads: Open and Claim may be called from any thread. The timer runs on a
// thread of its own between Start and Stop.
class CRequestWatchdog {
 public:
  CRequestWatchdog(InvokeMessageFunction invokeMessage, std::chrono::milliseconds timeout);
  ~CRequestWatchdog();
  CRequestWatchdog(const CRequestWatchdog&) = delete;
  CRequestWatchdog& operator=(const CRequestWatchdog&) = delete;

  void Start();
  // Stops the timer; requests still outstanding stay unanswered.
  void Stop();

  // Records a request of the agent `name` (UTF-8) and returns its ticket.
  std::uint64_t Open(const std::string& name, const CStringW& wideName);
  // True when the request `ticket` of `name` was still outstanding: the caller
  // now delivers its reply. False when it has been answered or timed out.
  bool Claim(const std::string& name, std::uint64_t ticket);

  std::chrono::milliseconds GetTimeout() const noexcept { return m_timeout; }
  std::uint64_t GetTimeOutCount() const;

 private:
  struct SOutstanding {
    std::uint64_t m_ticket;
    std::chrono::steady_clock::time_point m_deadline;
    CStringW m_wideName;
  };

  void Run();

  const InvokeMessageFunction m_invokeMessage;
  const std::chrono::milliseconds m_timeout;
  const CStringW m_timeOutXml;

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stop = false;
  std::uint64_t m_nextTicket = 1;
  std::uint64_t m_timeOuts = 0;
  std::map<std::string, SOutstanding> m_outstanding;
  std::thread m_thread;
};
