#pragma once

#include <atomic>
#include <cstdint>

#include "base/base_export.h"

// An event that one thread sets and others wait for.
//
// A manual-reset event (flag true) stays signalled until Reset(): a completed
// wait leaves it signalled, so every later wait returns at once. An auto-reset
// event (flag false) is reset by the one wait that it releases.
//
// A waiter spins briefly, and only while few other waiters of the process spin
// (spinning must not take the cores the setters need); then it polls, yielding
// its core between looks, for a little longer; then it sleeps on the event's
// address (a futex on Linux, WaitOnAddress on Windows). Set() makes a system
// call only when a waiter sleeps. All operations may be called from any thread.
class BASE_API CbEvent {
 public:
  // What WaitForSingleEvent() returns (eWaitFailed is never returned).
  enum EWaitResult { eWaitFailed = 0, eWaitSignalled = 1, eWaitTimeout = 2 };
  // The time-out that waits without limit.
  static constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

  // An event, not signalled, that stays signalled until Reset() when `manualReset`.
  explicit CbEvent(bool manualReset);
  ~CbEvent();
  CbEvent(const CbEvent&) = delete;
  CbEvent& operator=(const CbEvent&) = delete;

  // Makes the event not signalled.
  void Reset() noexcept;
  // Signals the event and wakes its waiters (one, for an auto-reset event).
  void Set() noexcept;
  // True while the event is signalled; a snapshot that may change at once.
  bool IsSignalled() const noexcept { return m_signalled.load(std::memory_order_acquire) != 0; }

  // Waits until the event is signalled or `timeoutMs` milliseconds have passed;
  // kInfinite waits without limit. Returns eWaitSignalled or eWaitTimeout.
  static EWaitResult WaitForSingleEvent(CbEvent& event, std::uint32_t timeoutMs) noexcept;

 private:
  bool TryConsume() noexcept;
  bool SpinFor() noexcept;  // the spin and poll before a sleep; true when the event was taken

  const bool m_manualReset;
  std::atomic<std::uint32_t> m_signalled{0};  // 1 while signalled; the address sleepers wait on
  std::atomic<std::uint32_t> m_sleepers{0};
};
