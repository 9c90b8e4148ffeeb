#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "base/base_export.h"

// An event that one thread sets and others wait for.
//
// A manual-reset event (flag true) stays signalled until Reset(): a completed
// wait leaves it signalled, so every later wait returns at once. An auto-reset
// event (flag false) is reset by the one wait that it releases.
// A waiter spins briefly before it sleeps, so a prompt Set() is handed over
// without a trip through the scheduler. All operations may be called from any thread.
class BASE_API CbEvent {
 public:
  enum EWaitResult { eWaitFailed = 0, eWaitSignalled = 1, eWaitTimeout = 2 };
  static constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

  explicit CbEvent(bool manualReset);
  ~CbEvent();
  CbEvent(const CbEvent&) = delete;
  CbEvent& operator=(const CbEvent&) = delete;

  void Reset() noexcept;
  void Set() noexcept;
  bool IsSignalled() const noexcept { return m_signalled.load(std::memory_order_acquire) != 0; }

  // Waits until the event is signalled or `timeoutMs` milliseconds have passed;
  // kInfinite waits without limit. Returns eWaitSignalled or eWaitTimeout.
  static EWaitResult WaitForSingleEvent(CbEvent& event, std::uint32_t timeoutMs) noexcept;

 private:
  bool TryConsume() noexcept;

  const bool m_manualReset;
  std::atomic<std::uint32_t> m_signalled{0};
  std::atomic<std::uint32_t> m_sleepers{0};
  std::mutex m_mutex;
  std::condition_variable m_wakeup;
};
