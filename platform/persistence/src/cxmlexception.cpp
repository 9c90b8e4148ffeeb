/*
 * Gives the XML exception its type record, its copying and its text dump. The record is built with
 * CbException's own as its base.
 */
#include "persistence/cxmlexception.h"

#include <utility>

namespace Persistence {
namespace {

IObject* CloneXmlException(const IObject& source) {
  // Casting to a reference throws std::bad_cast when the source is of another class, where a
  // pointer cast would give null.
  return new CXmlException(dynamic_cast<const CXmlException&>(source));
}

}  // namespace

const CbRTTI CXmlException::RTTI(L"Persistence::CXmlException", &CbException::RTTI, nullptr, &CloneXmlException);

CXmlException::CXmlException(const char* file, unsigned int line, const char* function, EXmlError error,
                             CStringW detail)
    : CbException(file, line, function), m_error(error), m_detail(std::move(detail)) {}

CXmlException::CXmlException(const CXmlException& other) = default;
CXmlException& CXmlException::operator=(const CXmlException& other) = default;
CXmlException::~CXmlException() = default;

const CbRTTI& CXmlException::GetRTTI() const { return RTTI; }

// An empty detail still leaves the trailing ": " after the base text.
CStringW CXmlException::dumpException() const {
  CStringW text = CbException::dumpException();
  text += L": ";
  text += m_detail;
  return text;
}

}  // namespace Persistence
