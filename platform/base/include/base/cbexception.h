#pragma once

#include <memory>

#include "base/base_export.h"
#include "base/cbreferencecounter.h"
#include "base/cbrtti.h"
#include "base/cstringt.h"
#include "base/iexception.h"

// The platform's exception: file, line, function and thread of the throw, and
// the exception it wraps, if any. Thrown by value.
class BASE_API CbException : public IException,
                             public IObject,
                             public IReferenceCounted,
                             public CbIDumpable<1> {
 public:
  // The type record of CbException.
  static const CbRTTI RTTI;

  // An exception thrown at `file`:`line` in `function`, of the type CbException.
  CbException(const char* file, unsigned int line, const char* function);
  // An exception thrown at `file`:`line`, of type `type` (CbException by default), wrapping `inner` when given.
  CbException(const CStringW& file, unsigned int line);
  CbException(const CStringW& file, unsigned int line, const CbRTTI& type);
  CbException(const CStringW& file, unsigned int line, const CbException& inner, const CbRTTI& type);
  // Copies the place, the type and the wrapped exception (shared, not copied).
  CbException(const CbException& other);
  CbException& operator=(const CbException& other);
  ~CbException() override;

  // IException. Clone copies through the type record's clone function when it has one.
  std::unique_ptr<IException> Clone() const override;
  const char* GetFilename() const override;
  unsigned int GetCodeLine() const override;
  const char* GetFunctionName() const override;
  unsigned int GetThreadID() const override;
  CStringW dumpException() const override;

  // IObject
  const CbRTTI& GetRTTI() const override;

  // IReferenceCounted
  const CbReferenceCounter<unsigned int>& getReferenceCounter() const override;

  // CbIDumpable<1>: appends dumpException() to `out`.
  void dump(CStringW& out) const override;

  // The wrapped exception, or null.
  const IException* GetInnerException() const noexcept { return m_inner.get(); }

 private:
  CStringA m_file;
  CStringA m_function;
  unsigned int m_line;
  unsigned int m_threadId;
  const CbRTTI* m_type;
  std::shared_ptr<const IException> m_inner;
  CbReferenceCounter<unsigned int> m_referenceCounter;
};
