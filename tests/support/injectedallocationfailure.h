#pragma once

// Fails one chosen allocation of the process, for tests that walk a path's
// failure points. Link tests/support/injectedallocationfailure.cpp into the
// test executable: it replaces operator new, which on Linux (ELF) serves the
// shared libraries loaded into the process too. On Windows each DLL binds the
// runtime's operator new, so nothing is replaced there and no failure fires;
// tests skip on Windows.

namespace testsupport {

// Arms the n-th allocation from now (any thread) to throw std::bad_alloc, or
// return null for the nothrow forms; disarms when destroyed.
class CInjectedAllocationFailure {
 public:
  explicit CInjectedAllocationFailure(long n) noexcept;
  ~CInjectedAllocationFailure();
  CInjectedAllocationFailure(const CInjectedAllocationFailure&) = delete;
  CInjectedAllocationFailure& operator=(const CInjectedAllocationFailure&) = delete;

  // True once the armed allocation was reached.
  bool Fired() const noexcept;
  // Disarms before the destructor, so that a check's own allocations cannot fail.
  void Disarm() noexcept;
};

}  // namespace testsupport
