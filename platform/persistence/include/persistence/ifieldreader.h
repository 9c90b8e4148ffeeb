#pragma once

#include <cstdint>
#include <list>
#include <type_traits>

#include "base/cstringt.h"
#include "persistence/iserializable.h"

namespace Persistence {

// Offered the fields of an object being read. A reader may store the element's
// value in the field during the call, or keep the field's address and store it
// later, while the object's element is read; a text that does not parse as the
// field's type then throws CbException from the read.
// Implemented by the readers of this library; not owned through this interface.
class IFieldReader {
 public:
  // Offers the field `name`, of the type of `value`, which the reader may store into (above).
  virtual void Field(const wchar_t* name, CStringW& value) = 0;
  virtual void Field(const wchar_t* name, std::int32_t& value) = 0;
  virtual void Field(const wchar_t* name, std::uint32_t& value) = 0;
  virtual void Field(const wchar_t* name, std::int64_t& value) = 0;
  virtual void Field(const wchar_t* name, bool& value) = 0;

  // When the element now starting is named `name`, appends a default T to the
  // list and reads the element into it. Elements are kept by address until the
  // read ends, so the list is a std::list.
  template <class T>
  void Objects(const wchar_t* name, std::list<T>& objects) {
    static_assert(std::is_base_of_v<ISerializable, T>);
    if (BeginsObject(name)) ReadObject(objects.emplace_back());
  }

 protected:
  ~IFieldReader() = default;

  // True when the element now starting is an object element named `name`.
  // Throws when one more object would exceed the reader's limit.
  virtual bool BeginsObject(const wchar_t* name) = 0;
  // Makes `object` the target of the element that BeginsObject accepted.
  virtual void ReadObject(ISerializable& object) = 0;
};

}  // namespace Persistence
