#pragma once

#include <mutex>

#include "base/base_export.h"

// A non-recursive lock.
class CbCriticalSection {
 public:
  CbCriticalSection() = default;
  CbCriticalSection(const CbCriticalSection&) = delete;
  CbCriticalSection& operator=(const CbCriticalSection&) = delete;

  void Enter() { m_mutex.lock(); }
  bool TryEnter() { return m_mutex.try_lock(); }
  void Leave() { m_mutex.unlock(); }

 private:
  std::mutex m_mutex;
};

// Holds a CbCriticalSection from construction until Release() or destruction.
class CbCriticalSectionAuto {
 public:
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
