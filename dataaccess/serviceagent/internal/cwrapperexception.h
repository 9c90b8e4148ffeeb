#pragma once

#include <memory>
#include <string>

#include "base/cbthread.h"
#include "base/cstringt.h"
#include "base/iexception.h"

namespace ServiceAgent {

// The exception a bean wrapper throws: file, function, line and thread of the
// throw. Derives from IException only. Each wrapper source derives its own
// X_Exception from this template in its unnamed namespace (Derived is that class).
template <class Derived>
class CWrapperException : public IException {
 public:
  CWrapperException(const char* file, const char* function, unsigned int line)
      : m_file(file), m_function(function), m_line(line), m_threadId(static_cast<unsigned int>(GetCurrentThreadId())) {}

  std::unique_ptr<IException> Clone() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
  const char* GetFilename() const override { return m_file; }
  unsigned int GetCodeLine() const override { return m_line; }
  const char* GetFunctionName() const override { return m_function; }
  unsigned int GetThreadID() const override { return m_threadId; }
  CStringW dumpException() const override {
    CStringW text(m_function);
    text += L" at ";
    text += CStringW(m_file);
    text += L"(";
    text += std::to_wstring(m_line).c_str();
    text += L"), thread ";
    text += std::to_wstring(m_threadId).c_str();
    return text;
  }

 private:
  CStringA m_file;
  CStringA m_function;
  unsigned int m_line;
  unsigned int m_threadId;
};

}  // namespace ServiceAgent
