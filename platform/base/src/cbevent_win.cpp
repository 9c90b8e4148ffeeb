#include <windows.h>

#include "cbeventwait.h"

// WaitOnAddress and WakeByAddressAll (Windows 8 and later; synchronization library).
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

namespace CbEventWait {

void SleepWhileEqual(std::atomic<std::uint32_t>& word, std::uint32_t expected, std::uint32_t timeoutMs) noexcept {
  // A time-out or an early return sends the caller back to its check.
  WaitOnAddress(reinterpret_cast<volatile VOID*>(&word), &expected, sizeof(expected),
                timeoutMs == 0xFFFFFFFFu ? INFINITE : static_cast<DWORD>(timeoutMs));
}

void WakeAll(std::atomic<std::uint32_t>& word) noexcept { WakeByAddressAll(reinterpret_cast<PVOID>(&word)); }

}  // namespace CbEventWait
