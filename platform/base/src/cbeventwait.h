#pragma once

#include <atomic>
#include <cstdint>

// Sleeping on the address of a 32-bit word, the platform's way (cbevent_posix.cpp,
// cbevent_win.cpp). Both may be called from any thread and never throw.
namespace CbEventWait {

// Sleeps while `word` holds `expected`, for at most `timeoutMs` milliseconds
// (0xFFFFFFFF: no limit). May return early or spuriously; the caller checks again.
void SleepWhileEqual(std::atomic<std::uint32_t>& word, std::uint32_t expected, std::uint32_t timeoutMs) noexcept;

// Wakes every thread sleeping on `word`.
void WakeAll(std::atomic<std::uint32_t>& word) noexcept;

}  // namespace CbEventWait
