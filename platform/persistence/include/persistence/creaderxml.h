#pragma once

#include <cstddef>

#include "persistence/iserializable.h"
#include "persistence/persistence_export.h"

namespace Persistence {

// Limits of one read. A text over one of them is refused with EXmlError::TooLarge.
inline constexpr std::size_t kMaxXmlTextBytes = 16 * 1024 * 1024;  // the text's length in UTF-8
inline constexpr int kMaxXmlDepth = 8;                             // open elements at once
inline constexpr std::size_t kMaxXmlObjects = 65536;               // list elements in one text

// Reads objects from their XML form (see CWriterXml), through expat.
//
// The text is parsed as UTF-8 whatever its XML declaration says. Refused, with
// CXmlException: text that is not well-formed XML or holds a character XML
// cannot carry (EXmlError::Malformed); a document type or entity declaration
// (Forbidden); a root element other than the object's, an unknown element, an
// attribute, or text outside a field (Unexpected); a field that does not parse
// as its type (BadValue); a text over the limits above (TooLarge). Whitespace
// between elements, comments, processing instructions and CDATA sections are
// allowed.
//
// The reader keeps the pointer, not a copy: the text must stay valid while the
// reader is used. Read keeps no state, so one reader may serve several threads.
class PERSISTENCE_API CReaderXml {
 public:
  // A null text reads as an empty text.
  explicit CReaderXml(const wchar_t* xmlText);

  // Fills `object` from the text: each field the text names is assigned, each
  // list element is appended, everything else keeps its value. Throws
  // CXmlException or std::bad_alloc on failure; what was read before the
  // failure stays in the object.
  void Read(ISerializable& object) const;

 private:
  const wchar_t* m_text;
};

}  // namespace Persistence
