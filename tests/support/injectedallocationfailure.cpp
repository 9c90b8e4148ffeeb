/*
 * Replaces the global operator new and delete, except on Windows, so that a countdown can make one
 * chosen allocation fail. The forms of new end in two helpers, which consult the countdown before
 * asking malloc or aligned_alloc for memory; the delete forms return it with free. A
 * CInjectedAllocationFailure sets the countdown when constructed and disarms it when destroyed.
 * The countdown is shared by the whole process, so a second live object overwrites the count of
 * the first.
 */
#include "injectedallocationfailure.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// > 0: the allocation that brings it to 0 fails; 0: none fails; -1: disarmed.
std::atomic<long> g_countdown{-1};

}  // namespace

#if !defined(_WIN32)

namespace {

bool FailNow() noexcept {
  long left = g_countdown.load(std::memory_order_relaxed);
  while (left > 0) {
    // A failed exchange reloads left, so racing threads each take a different step and one of them
    // alone sees 1 become 0. With n = 3, two calls return false, the third returns true and later
    // ones find 0.
    if (g_countdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return left == 1;
  }
  return false;
}

void* Allocate(std::size_t size) {
  if (FailNow()) throw std::bad_alloc();
  // malloc(0) may return null, which would pass for exhausted memory.
  void* block = std::malloc(size ? size : 1);
  if (!block) throw std::bad_alloc();
  return block;
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  if (FailNow()) throw std::bad_alloc();
  const auto align = static_cast<std::size_t>(alignment);
  // Rounds the size up to a multiple of the alignment: 20 bytes at 16 become (20 + 15) / 16 * 16 =
  // 32.
  void* block = std::aligned_alloc(align, (size + align - 1) / align * align);
  if (!block) throw std::bad_alloc();
  return block;
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }

#endif

namespace testsupport {

CInjectedAllocationFailure::CInjectedAllocationFailure(long n) noexcept { g_countdown.store(n); }

CInjectedAllocationFailure::~CInjectedAllocationFailure() { Disarm(); }

bool CInjectedAllocationFailure::Fired() const noexcept { return g_countdown.load() == 0; }

void CInjectedAllocationFailure::Disarm() noexcept {
  long expected = g_countdown.load();
  // Keeps "fired" readable after disarming: 0 stays 0.
  while (expected > 0 && !g_countdown.compare_exchange_weak(expected, -1)) {
  }
}

}  // namespace testsupport
