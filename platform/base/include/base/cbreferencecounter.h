#pragma once

#include <atomic>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "base/base_export.h"
#include "base/cbcriticalsection.h"

class IReferenceCounted;

// A record that a holder outside the counted object attaches to its counter.
// The final release clears m_object, m_cleared and m_next and leaves m_kept alone.
struct SReferenceLink {
  void* m_object;          // the object the link refers to
  void* m_kept;            // the holder's own value
  void* m_cleared;         // the holder's value that the final release clears
  SReferenceLink* m_next;  // the next link of the same counter
};

// The counter every counted object embeds; its address identifies the object.
// The members are mutable because counting is done through const references.
template <class T>
class CbReferenceCounter {
 public:
  // Destroys the object at its final release.
  using Deleter = void (*)(const IReferenceCounted* object);

  CbReferenceCounter() noexcept = default;
  // A copied object starts with a count of its own.
  CbReferenceCounter(const CbReferenceCounter&) noexcept {}
  CbReferenceCounter& operator=(const CbReferenceCounter&) noexcept { return *this; }

  // The number of references; a snapshot that other threads may change at once.
  T GetCount() const noexcept { return m_count.load(std::memory_order_acquire); }

  mutable std::atomic<T> m_count{0};              // references held
  mutable SReferenceLink* m_firstLink = nullptr;  // the links attached, cleared by the final release
  mutable Deleter m_deleter = nullptr;            // destroys the object; null: delete
};

// The root of every counted object.
class BASE_API IReferenceCounted {
 public:
  virtual ~IReferenceCounted();
  // The object's own counter, the same one for the object's whole life: a
  // CbReferencePtr asks for it once and keeps its address.
  virtual const CbReferenceCounter<unsigned int>& getReferenceCounter() const = 0;
};

// The critical section that guards the final release of the counter at this address.
// Sections come from a fixed table and may be shared between counters.
BASE_API CbCriticalSection& ReferenceCounter_GetCriticalSection(const void* counterAddress) noexcept;

// Takes one reference on the counter of an object held: a single atomic increment, no lock.
inline void CbAddReference(const CbReferenceCounter<unsigned int>& counter) noexcept {
  counter.m_count.fetch_add(1, std::memory_order_relaxed);
}
inline void CbAddReference(const IReferenceCounted* object) noexcept {
  if (object) CbAddReference(object->getReferenceCounter());
}

// The rest of a release that brought the count to 0: takes the counter's
// critical section, checks the count again, empties the link list and leaves
// the section before it calls the deleter or destroys the object. Never throws.
BASE_API void CbFinishRelease(const IReferenceCounted* object) noexcept;

// Drops one reference of `object`, whose counter is `counter`: a single atomic
// decrement, inline; only the release that brings the count to 0 calls
// CbFinishRelease. Never throws.
inline void CbDropReference(const IReferenceCounted* object, const CbReferenceCounter<unsigned int>& counter) noexcept {
  if (counter.m_count.fetch_sub(1, std::memory_order_acq_rel) == 1) CbFinishRelease(object);
}
inline void CbDropReference(const IReferenceCounted* object) noexcept {
  if (object) CbDropReference(object, object->getReferenceCounter());
}

// Drops one reference, as CbDropReference does, through a call into the library.
BASE_API void CbReleaseReference(const IReferenceCounted* object) noexcept;

// A pointer that holds one reference while it is not null. It keeps the address
// of the object's counter beside the object, so that copying and destroying it
// count without asking the object for its counter again.
template <class T>
class CbReferencePtr {
  using Counter = CbReferenceCounter<unsigned int>;

 public:
  CbReferencePtr() noexcept = default;
  // A null pointer.
  CbReferencePtr(std::nullptr_t) noexcept {}
  // Takes a reference to the object.
  explicit CbReferencePtr(T* object) noexcept
      : m_object(object), m_counter(object ? &object->getReferenceCounter() : nullptr) {
    Add();
  }
  // Takes a reference of its own to the other's object; a move takes the other's over and leaves it null.
  CbReferencePtr(const CbReferencePtr& other) noexcept : m_object(other.m_object), m_counter(other.m_counter) { Add(); }
  CbReferencePtr(CbReferencePtr&& other) noexcept
      : m_object(std::exchange(other.m_object, nullptr)), m_counter(std::exchange(other.m_counter, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  CbReferencePtr(const CbReferencePtr<U>& other) noexcept : m_object(other.m_object), m_counter(other.m_counter) {
    Add();
  }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  CbReferencePtr(CbReferencePtr<U>&& other) noexcept
      : m_object(std::exchange(other.m_object, nullptr)), m_counter(std::exchange(other.m_counter, nullptr)) {}
  ~CbReferencePtr() { Reset(); }

  // Takes the other's reference; the one held before is dropped.
  CbReferencePtr& operator=(CbReferencePtr other) noexcept {
    std::swap(m_object, other.m_object);
    std::swap(m_counter, other.m_counter);
    return *this;
  }

  // Drops the reference, if any, and leaves the pointer null; as CbDropReference.
  void Reset() noexcept {
    T* const object = std::exchange(m_object, nullptr);
    const Counter* const counter = std::exchange(m_counter, nullptr);
    if (object) CbDropReference(object, *counter);
  }

  // Gives up the reference without dropping it; the caller now owns it.
  T* Detach() noexcept {
    m_counter = nullptr;
    return std::exchange(m_object, nullptr);
  }

  // The object, or null; the pointer keeps its reference.
  T* get() const noexcept { return m_object; }
  // The object; the pointer must not be null.
  T* operator->() const noexcept { return m_object; }
  // The object; the pointer must not be null.
  T& operator*() const noexcept { return *m_object; }
  // True when the pointer holds an object.
  explicit operator bool() const noexcept { return m_object != nullptr; }

  friend bool operator==(const CbReferencePtr& a, const CbReferencePtr& b) noexcept { return a.m_object == b.m_object; }

 private:
  template <class U>
  friend class CbReferencePtr;

  void Add() const noexcept {
    if (m_counter) CbAddReference(*m_counter);
  }

  T* m_object = nullptr;
  const Counter* m_counter = nullptr;  // the object's, while it is held
};

// The type-safe cast of a counted pointer; the result holds a reference of its own.
template <class To, class From>
CbReferencePtr<To> CbDynamicCast(const CbReferencePtr<From>& from) noexcept {
  return CbReferencePtr<To>(dynamic_cast<To*>(from.get()));
}
