#include "base/cbevent.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "cbeventwait.h"

namespace {

// A waiter first spins on the flag for up to kSpinTime, which catches a reply
// that a busy peer hands over within a few microseconds; then it polls for up
// to kPollTime, yielding its core between looks, so that it holds a core only
// while no other thread of the machine wants it; then it sleeps. A sleep costs
// the waker a system call and the sleeper tens of microseconds to wake on a
// loaded machine, so a short wait should end before it. A long wait costs the
// spin and the poll once and nothing after.
constexpr std::chrono::nanoseconds kSpinTime{10000};
constexpr std::chrono::nanoseconds kPollTime{100000};
constexpr int kRoundsPerClockRead = 16;

// The waiters of the process that spin at this moment. A waiter spins only
// while fewer than a quarter of the cores are taken by spinning waiters;
// otherwise it goes straight to the poll. A spinning waiter gives its core to
// nobody, and each waiter is paired with a thread that works towards its Set:
// with many pairs, spinning would keep those threads from the cores.
std::atomic<int> g_spinners{0};

int MaxSpinners() noexcept {
  static const int max = std::max(1, static_cast<int>(std::thread::hardware_concurrency() / 4));
  return max;
}

inline void CpuRelax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

CbEvent::CbEvent(bool manualReset) : m_manualReset(manualReset) {}

CbEvent::~CbEvent() = default;

void CbEvent::Reset() noexcept { m_signalled.store(0, std::memory_order_release); }

void CbEvent::Set() noexcept {
  m_signalled.store(1, std::memory_order_seq_cst);
  // A sleeper registers before it checks the flag, so either it sees the flag
  // or this load sees it and the wake-up below reaches it.
  if (m_sleepers.load(std::memory_order_seq_cst) != 0) CbEventWait::WakeAll(m_signalled);
}

bool CbEvent::TryConsume() noexcept {
  if (m_manualReset) return m_signalled.load(std::memory_order_acquire) != 0;
  std::uint32_t expected = 1;
  return m_signalled.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
}

// Spins (while a spinning place is free), then polls; true when the event was taken.
bool CbEvent::SpinFor() noexcept {
  auto now = std::chrono::steady_clock::now();
  if (g_spinners.fetch_add(1, std::memory_order_relaxed) < MaxSpinners()) {
    const auto spinEnd = now + kSpinTime;
    bool taken = false;
    do {
      for (int round = 0; round < kRoundsPerClockRead && !taken; ++round) {
        taken = m_signalled.load(std::memory_order_relaxed) != 0 && TryConsume();
        CpuRelax();
      }
    } while (!taken && (now = std::chrono::steady_clock::now()) < spinEnd);
    g_spinners.fetch_sub(1, std::memory_order_relaxed);
    if (taken) return true;
  } else {
    g_spinners.fetch_sub(1, std::memory_order_relaxed);
  }
  const auto pollEnd = now + kPollTime;
  do {
    if (TryConsume()) return true;
    std::this_thread::yield();
  } while (std::chrono::steady_clock::now() < pollEnd);
  return false;
}

CbEvent::EWaitResult CbEvent::WaitForSingleEvent(CbEvent& event, std::uint32_t timeoutMs) noexcept {
  if (event.TryConsume()) return eWaitSignalled;
  if (timeoutMs == 0) return eWaitTimeout;
  if (event.SpinFor()) return eWaitSignalled;

  const auto start = std::chrono::steady_clock::now();
  event.m_sleepers.fetch_add(1, std::memory_order_seq_cst);
  EWaitResult result = eWaitSignalled;
  while (!event.TryConsume()) {
    std::uint32_t sleepMs = kInfinite;
    if (timeoutMs != kInfinite) {
      const auto waited =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      if (waited.count() >= static_cast<long long>(timeoutMs)) {
        result = eWaitTimeout;
        break;
      }
      sleepMs = timeoutMs - static_cast<std::uint32_t>(waited.count());
    }
    CbEventWait::SleepWhileEqual(event.m_signalled, 0, sleepMs);
  }
  event.m_sleepers.fetch_sub(1, std::memory_order_seq_cst);
  return result;
}
