/*
 * Builds the library's exception object, which records where and on which thread it was made, its
 * RTTI record and an optional cause. The record, not the C++ type alone, decides the name printed
 * and how Clone copies. Causes are cloned on construction and then shared, so a dump can walk the
 * chain after the original is gone.
 */
#include "base/cbexception.h"

#include <string>

#include "base/cbthread.h"

IException::~IException() = default;

const CbRTTI CbException::RTTI(L"CbException", nullptr, nullptr, nullptr);

CbException::CbException(const char* file, unsigned int line, const char* function)
    : m_file(file), m_function(function), m_line(line), m_threadId(GetCurrentThreadId()), m_type(&RTTI) {}

CbException::CbException(const CStringW& file, unsigned int line)
    : m_file(file), m_line(line), m_threadId(GetCurrentThreadId()), m_type(&RTTI) {}

// `type` is kept by address, so the record must outlive the exception and its copies.
CbException::CbException(const CStringW& file, unsigned int line, const CbRTTI& type)
    : m_file(file), m_line(line), m_threadId(GetCurrentThreadId()), m_type(&type) {}

CbException::CbException(const CStringW& file, unsigned int line, const CbException& inner, const CbRTTI& type)
    : m_file(file),
      m_line(line),
      m_threadId(GetCurrentThreadId()),
      m_type(&type),
      m_inner(std::shared_ptr<const IException>(inner.Clone())) {}

CbException::CbException(const CbException& other) = default;
CbException& CbException::operator=(const CbException& other) = default;
CbException::~CbException() = default;

// The record's clone function is tried first, as it can keep the derived type. Without one, or
// when its copy is not an IException, the result is a plain CbException that still carries this
// m_type.
std::unique_ptr<IException> CbException::Clone() const {
  if (IObject* copy = GetRTTI().Clone(*this)) {
    if (auto* exception = dynamic_cast<IException*>(copy)) return std::unique_ptr<IException>(exception);
    delete copy;
  }
  return std::make_unique<CbException>(*this);
}

const char* CbException::GetFilename() const { return m_file; }
unsigned int CbException::GetCodeLine() const { return m_line; }
const char* CbException::GetFunctionName() const { return m_function; }
unsigned int CbException::GetThreadID() const { return m_threadId; }

// Gives, for example, "CbException at a.cpp(12) in f, thread 7"; each cause follows on a new line,
// outermost first, by recursion.
CStringW CbException::dumpException() const {
  CStringW text(GetRTTI().GetClassName());
  text += L" at ";
  text += CStringW(m_file);
  text += L"(";
  text += std::to_wstring(m_line).c_str();
  text += L")";
  if (!m_function.IsEmpty()) {
    text += L" in ";
    text += CStringW(m_function);
  }
  text += L", thread ";
  text += std::to_wstring(m_threadId).c_str();
  if (m_inner) {
    text += L"\n  caused by: ";
    text += m_inner->dumpException();
  }
  return text;
}

const CbRTTI& CbException::GetRTTI() const { return *m_type; }

const CbReferenceCounter<unsigned int>& CbException::getReferenceCounter() const { return m_referenceCounter; }

void CbException::dump(CStringW& out) const { out += dumpException(); }
