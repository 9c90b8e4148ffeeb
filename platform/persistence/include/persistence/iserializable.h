#pragma once

#include "persistence/persistence_export.h"

namespace Persistence {

class IFieldReader;
class IFieldWriter;

// An object with an XML form: one element named GetElementName() that holds one
// child element per field. Implementations list their fields in the same order
// for writing and reading.
class PERSISTENCE_API ISerializable {
 public:
  virtual ~ISerializable();

  // Name of the element that holds the object's fields; an ASCII XML name.
  virtual const wchar_t* GetElementName() const = 0;

  // Hands every field to `writer`, in the order they are to be written.
  virtual void WriteFields(IFieldWriter& writer) const = 0;

  // Offers every field to `reader`, which fills the one its current element names.
  // Called several times while an object is read; must offer the same fields in the
  // same order every time, and so must every object of the class.
  virtual void ReadFields(IFieldReader& reader) = 0;

 protected:
  ISerializable() = default;
  // Copied and assigned by the derived classes.
  ISerializable(const ISerializable&) = default;
  ISerializable& operator=(const ISerializable&) = default;
};

}  // namespace Persistence
