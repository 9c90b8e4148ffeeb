#pragma once

#include <cassert>

// Policy: an unexamined result is a programming error, reported by assert in
// debug builds and ignored otherwise.
struct CbCheckReturnPolicyAssert {
  // Asserts in debug builds; does nothing in release builds.
  static void OnUnchecked() noexcept { assert(!"a CbCheckReturn result was never looked at"); }
};

// A result that records whether it has been looked at. A copy takes over the duty.
template <class T, class Policy>
class CbCheckReturn {
 public:
  // Holds `value`, not yet looked at.
  CbCheckReturn(T value) : m_value(value) {}
  // Takes the duty over: the original counts as looked at.
  CbCheckReturn(const CbCheckReturn& other) : m_value(other.m_value) { other.m_checked = true; }
  CbCheckReturn& operator=(const CbCheckReturn&) = delete;
  ~CbCheckReturn() {
    if (!m_checked) Policy::OnUnchecked();
  }

  // Reads the value and marks it as looked at.
  operator T() const noexcept {
    m_checked = true;
    return m_value;
  }
  T Get() const noexcept { return static_cast<T>(*this); }
  // Marks the result as looked at on purpose, without reading it.
  void Ignore() const noexcept { m_checked = true; }
  // True once the value was read or ignored.
  bool WasChecked() const noexcept { return m_checked; }

 private:
  T m_value;
  mutable bool m_checked = false;
};
