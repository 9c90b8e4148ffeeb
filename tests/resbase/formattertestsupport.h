/*
 * Exceptions and a formatter shared by the formatter tests. The exception classes form a chain of
 * type records for the lookup to walk, plus one class outside it with no record. CNamedFormatter
 * marks the records it handles with its name, so a test can tell which formatter was chosen, and
 * it can also refuse or throw.
 */
#pragma once

#include <atomic>
#include <memory>
#include <stdexcept>

#include "base/cbexception.h"
#include "resbase/zucexceptionformatterbase.h"
#include "resbase/zucexceptionformattercommon.h"

namespace formattertest {

// An exception class with a type record of its own, as a product defines one.
class CAdminException : public CbException {
 public:
  // The second argument links to the base's record; lookups follow this link, not C++ inheritance.
  static inline const CbRTTI RTTI{L"CAdminException", &CbException::RTTI, nullptr, nullptr};
  // A derived class passes its own record as type, otherwise its objects would be dispatched as
  // CAdminException.
  explicit CAdminException(unsigned int line = 10, const CbRTTI& type = RTTI)
      : CbException(CStringW(L"dir/sub/admin.h"), line, type) {}
};

// A class below CAdminException.
class CSpecialAdminException : public CAdminException {
 public:
  static inline const CbRTTI RTTI{L"CSpecialAdminException", &CAdminException::RTTI, nullptr, nullptr};
  CSpecialAdminException() : CAdminException(20, RTTI) {}
};

// An exception that is no IObject, so it has no type record.
class CPlainException : public IException {
 public:
  std::unique_ptr<IException> Clone() const override { return std::make_unique<CPlainException>(*this); }
  // The backslashes let the tests check that the error code is cut to "plain.cpp:3" for such paths
  // too.
  const char* GetFilename() const override { return "C:\\src\\plain.cpp"; }
  unsigned int GetCodeLine() const override { return 3; }
  const char* GetFunctionName() const override { return "Plain"; }
  unsigned int GetThreadID() const override { return 77; }
  CStringW dumpException() const override { return L"plain exception"; }
};

// A formatter that writes its name as the message, or refuses, or throws.
class CNamedFormatter : public ZuCExceptionFormatterBase {
 public:
  enum EBehaviour { eAccept, eRefuse, eThrow };

  explicit CNamedFormatter(const wchar_t* name, EBehaviour behaviour = eAccept)
      : m_name(name), m_behaviour(behaviour) {}
  // Written out because std::atomic cannot be copied. A copy starts with a call count of 0, and
  // assignment leaves the target's count as it was.
  CNamedFormatter(const CNamedFormatter& other)
      : ZuCExceptionFormatterBase(other), m_name(other.m_name), m_behaviour(other.m_behaviour) {}
  CNamedFormatter& operator=(const CNamedFormatter& other) {
    ZuCExceptionFormatterBase::operator=(other);
    m_name = other.m_name;
    m_behaviour = other.m_behaviour;
    return *this;
  }

  bool Format(const IException& exception, ZuSExceptionInfo& info) const override {
    // Counted before the behaviour is chosen, so refusals and throws count as calls; both leave
    // info untouched.
    m_calls.fetch_add(1);
    if (m_behaviour == eRefuse) return false;
    if (m_behaviour == eThrow) throw std::runtime_error("formatter failed");
    info.m_message = m_name;
    info.m_infoValue = 5;
    // The base fills in the remaining fields and keeps the message and info value set above.
    return ZuCExceptionFormatterBase::Format(exception, info);
  }

  int Calls() const { return m_calls.load(); }

  using ZuCExceptionFormatterBase::GetCurrentEntry;
  using ZuCExceptionFormatterBase::GetErrorCode;
  using ZuCExceptionFormatterBase::GetUniqueErrorCode;
  using ZuCExceptionFormatterBase::LookupErrorString;

 private:
  // Not owned: the text must outlive the formatter, as the literals in the tests do.
  const wchar_t* m_name;
  EBehaviour m_behaviour;
  // Mutable because Format is const, atomic because several threads may call it on one formatter.
  mutable std::atomic<int> m_calls{0};
};

}  // namespace formattertest
