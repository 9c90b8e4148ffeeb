#pragma once

#include <mutex>

#include "base/base_export.h"

// A non-recursive lock.
class CbCriticalSection {
 public:
  CbCriticalSection() = default;
  CbCriticalSection(const CbCriticalSection&) = delete;
  CbCriticalSection& operator=(const CbCriticalSection&) = delete;

  // Waits until the section is free and takes it.
  void Enter() { m_mutex.lock(); }
  // Takes the section when it is free; false at once when it is not.
  bool TryEnter() { return m_mutex.try_lock(); }
  // Frees the section; only its holder may call this.
  void Leave() { m_mutex.unlock(); }

 private:
  std::mutex m_mutex;
};

// Holds a CbCriticalSection from construction until Release() or destruction.
class CbCriticalSectionAuto {
 public:
  // Enters `section`, which must outlive this object.
  explicit CbCriticalSectionAuto(CbCriticalSection& section) : m_section(&section) { m_section->Enter(); }
  ~CbCriticalSectionAuto() { Release(); }
  CbCriticalSectionAuto(const CbCriticalSectionAuto&) = delete;
  CbCriticalSectionAuto& operator=(const CbCriticalSectionAuto&) = delete;

  // Leaves the section now; the destructor then leaves it no second time.
  void Release() noexcept {
    if (m_section) {
      m_section->Leave();
      m_section = nullptr;
    }
  }

 private:
  CbCriticalSection* m_section;
};
