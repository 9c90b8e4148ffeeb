#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

#include "cbeventwait.h"

// The word is the futex itself: std::atomic<std::uint32_t> has the size and
// alignment of one and no other state.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

namespace CbEventWait {

void SleepWhileEqual(std::atomic<std::uint32_t>& word, std::uint32_t expected, std::uint32_t timeoutMs) noexcept {
  timespec timeout{};
  timespec* limit = nullptr;
  if (timeoutMs != 0xFFFFFFFFu) {
    timeout.tv_sec = static_cast<time_t>(timeoutMs / 1000);
    timeout.tv_nsec = static_cast<long>(timeoutMs % 1000) * 1000000L;
    limit = &timeout;
  }
  // EAGAIN (the word changed), EINTR and ETIMEDOUT all send the caller back to its check.
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, limit, nullptr, 0);
}

void WakeAll(std::atomic<std::uint32_t>& word) noexcept {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace CbEventWait
