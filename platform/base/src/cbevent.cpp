#include "base/cbevent.h"

#include <chrono>
#include <thread>

namespace {

// Polls before sleeping: long enough to catch a reply handed over by a busy
// peer, short enough to cost nothing noticeable when the wait is long.
constexpr int kSpinRounds = 4000;

inline void CpuRelax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

CbEvent::CbEvent(bool manualReset) : m_manualReset(manualReset) {}

CbEvent::~CbEvent() = default;

void CbEvent::Reset() noexcept { m_signalled.store(0, std::memory_order_release); }

void CbEvent::Set() noexcept {
  m_signalled.store(1, std::memory_order_seq_cst);
  // A sleeper registers before it checks the flag, so either it sees the flag
  // or this load sees it and the notification below reaches it.
  if (m_sleepers.load(std::memory_order_seq_cst) != 0) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_wakeup.notify_all();
  }
}

bool CbEvent::TryConsume() noexcept {
  if (m_manualReset) return m_signalled.load(std::memory_order_acquire) != 0;
  std::uint32_t expected = 1;
  return m_signalled.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
}

CbEvent::EWaitResult CbEvent::WaitForSingleEvent(CbEvent& event, std::uint32_t timeoutMs) noexcept {
  for (int round = 0; round < kSpinRounds; ++round) {
    if (event.TryConsume()) return eWaitSignalled;
    if (timeoutMs == 0) return eWaitTimeout;
    if (round % 64 == 63) {
      std::this_thread::yield();
    } else {
      CpuRelax();
    }
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock<std::mutex> lock(event.m_mutex);
  event.m_sleepers.fetch_add(1, std::memory_order_seq_cst);
  EWaitResult result = eWaitSignalled;
  while (!event.TryConsume()) {
    if (timeoutMs == kInfinite) {
      event.m_wakeup.wait(lock);
    } else if (event.m_wakeup.wait_until(lock, deadline) == std::cv_status::timeout) {
      if (!event.TryConsume()) result = eWaitTimeout;
      break;
    }
  }
  event.m_sleepers.fetch_sub(1, std::memory_order_seq_cst);
  return result;
}
