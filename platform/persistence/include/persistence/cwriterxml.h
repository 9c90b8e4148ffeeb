#pragma once

#include "base/cbstreamwriteasciistring.h"
#include "base/cstringt.h"
#include "persistence/iserializable.h"
#include "persistence/persistence_export.h"

namespace Persistence {

// Writes objects in their XML form to an ASCII text stream: no XML declaration,
// no whitespace between elements, every character outside printable ASCII and
// each of & < > " ' as a character or entity reference. Tab, line feed and
// carriage return are written as references, so that they read back unchanged.
// The stream is borrowed and must outlive the writer. Not thread-safe.
class PERSISTENCE_API CWriterXml {
 public:
  // A writer that appends to `stream`, which must outlive it.
  explicit CWriterXml(CbStreamWriteASCIIStringT<CStringT<wchar_t>>& stream);

  // Appends the XML form of `object` to the stream. Throws CXmlException
  // (EXmlError::Unwritable) for a text XML 1.0 cannot carry: NUL and the other
  // control characters but tab, line feed and carriage return, U+FFFE, U+FFFF,
  // a lone surrogate or a value outside Unicode. On failure the stream is left
  // as it was.
  void Write(const ISerializable& object);

 private:
  CbStreamWriteASCIIStringT<CStringT<wchar_t>>& m_stream;
};

}  // namespace Persistence
