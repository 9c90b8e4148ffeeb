/*
 * Ends the life of counted objects and supplies the locks for it. A counter's address picks one of
 * 64 shared sections; under it the links to a dead object are cleared before the object is
 * deleted.
 */
#include "base/cbreferencecounter.h"

#include <cstdint>

IReferenceCounted::~IReferenceCounted() = default;

namespace {

// A cache line each, so that releases of unrelated counters do not share one.
struct alignas(64) SPaddedSection {
  CbCriticalSection m_section;
};

constexpr std::size_t kSectionCount = 64;

SPaddedSection& SectionAt(std::size_t index) noexcept {
  static SPaddedSection sections[kSectionCount];
  return sections[index];
}

}  // namespace

CbCriticalSection& ReferenceCounter_GetCriticalSection(const void* counterAddress) noexcept {
  auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(counterAddress));
  bits ^= bits >> 17;
  bits *= 0x9E3779B97F4A7C15ull;
  return SectionAt((bits >> 32) % kSectionCount).m_section;
}

void CbReleaseReference(const IReferenceCounted* object) noexcept { CbDropReference(object); }

void CbFinishRelease(const IReferenceCounted* object) noexcept {
  const CbReferenceCounter<unsigned int>& counter = object->getReferenceCounter();
  CbCriticalSectionAuto lock(ReferenceCounter_GetCriticalSection(&counter));
  // Read again under the lock: a count that is no longer zero means the object is in use and must
  // stay.
  if (counter.m_count.load(std::memory_order_acquire) != 0) return;
  while (SReferenceLink* link = counter.m_firstLink) {
    counter.m_firstLink = link->m_next;
    link->m_object = nullptr;
    link->m_cleared = nullptr;
    link->m_next = nullptr;
  }
  // Copied out because the counter may go with the object. The lock is released first, since a
  // destructor may release objects whose counters share this section.
  const auto deleter = counter.m_deleter;
  lock.Release();

  if (deleter) {
    deleter(object);
  } else {
    delete object;
  }
}
