#pragma once

#include "base/cbexception.h"
#include "persistence/persistence_export.h"

namespace Persistence {

// Why reading or writing an XML form failed.
enum class EXmlError {
  Malformed,   // not well-formed XML, or a character XML cannot carry
  Forbidden,   // a document type or entity declaration
  TooLarge,    // the text, its nesting or its number of objects is over the limit
  Unexpected,  // another root element, an unknown element, an attribute or text outside a field
  BadValue,    // a field's text does not parse as the field's type
  Unwritable,  // a text to be written holds a character XML cannot carry
};

// The exception of the XML reader and writer: a CbException with the cause and
// a readable detail (for syntax errors the line and column in the text).
class PERSISTENCE_API CXmlException : public CbException {
 public:
  // The type record of CXmlException.
  static const CbRTTI RTTI;

  // An exception thrown at `file`:`line` in `function`, for `error` with `detail`.
  CXmlException(const char* file, unsigned int line, const char* function, EXmlError error, CStringW detail);
  // Copies the place, the cause and the detail.
  CXmlException(const CXmlException& other);
  CXmlException& operator=(const CXmlException& other);
  ~CXmlException() override;

  // The cause.
  EXmlError GetError() const noexcept { return m_error; }
  // A readable detail: for syntax errors the line and column in the text.
  const CStringW& GetDetail() const noexcept { return m_detail; }

  const CbRTTI& GetRTTI() const override;
  // CbException's description followed by the detail.
  CStringW dumpException() const override;

 private:
  EXmlError m_error;
  CStringW m_detail;
};

}  // namespace Persistence
