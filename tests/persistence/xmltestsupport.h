#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/cbstreamwriteasciistring.h"
#include "base/cstringt.h"
#include "persistence/creaderxml.h"
#include "persistence/cwriterxml.h"
#include "persistence/cxmlexception.h"

namespace xmltest {

using Persistence::EXmlError;

// The XML form of `object`, as the library's serialization writes it.
inline CStringW WriteXml(const Persistence::ISerializable& object) {
  CbStreamWriteASCIIStringT<CStringW> stream(nullptr);
  Persistence::CWriterXml writer(stream);
  writer.Write(object);
  return stream.GetString();
}

// The cause Read throws for `xml`, or nothing when it reads.
inline std::optional<EXmlError> ReadError(const wchar_t* xml, Persistence::ISerializable& object) {
  try {
    Persistence::CReaderXml(xml).Read(object);
  } catch (const Persistence::CXmlException& e) {
    return e.GetError();
  }
  return std::nullopt;
}

// The cause Write throws for `object`, or nothing when it writes; `stream` collects the text.
inline std::optional<EXmlError> WriteError(const Persistence::ISerializable& object,
                                           CbStreamWriteASCIIStringT<CStringW>& stream) {
  try {
    Persistence::CWriterXml(stream).Write(object);
  } catch (const Persistence::CXmlException& e) {
    return e.GetError();
  }
  return std::nullopt;
}

// A wide text with one UTF-16 code unit of a surrogate, which is lone on either width of wchar_t.
inline std::wstring WithUnit(const wchar_t* before, unsigned unit, const wchar_t* after) {
  std::wstring text(before);
  text.push_back(static_cast<wchar_t>(unit));
  text += after;
  return text;
}

// A readable form of wide text for failure messages.
inline std::string Narrow(const CStringW& text) { return CStringA(text).GetString(); }

inline const char* ErrorName(std::optional<EXmlError> error) {
  if (!error) return "none";
  switch (*error) {
    case EXmlError::Malformed: return "Malformed";
    case EXmlError::Forbidden: return "Forbidden";
    case EXmlError::TooLarge: return "TooLarge";
    case EXmlError::Unexpected: return "Unexpected";
    case EXmlError::BadValue: return "BadValue";
    case EXmlError::Unwritable: return "Unwritable";
  }
  return "?";
}

}  // namespace xmltest
