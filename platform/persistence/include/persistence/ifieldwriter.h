#pragma once

#include <cstdint>
#include <list>
#include <type_traits>

#include "base/cstringt.h"
#include "persistence/iserializable.h"

namespace Persistence {

// Receives the fields of an object being written. Field names are ASCII XML
// names, static text of the object's code: a writer may know a name again by its
// address while one object is written. Each call throws CbException when the
// value cannot be written.
// Implemented by the writers of this library; not owned through this interface.
class IFieldWriter {
 public:
  // Writes `value` as the field `name`.
  virtual void Field(const wchar_t* name, const CStringW& value) = 0;
  virtual void Field(const wchar_t* name, std::int32_t value) = 0;
  virtual void Field(const wchar_t* name, std::uint32_t value) = 0;
  virtual void Field(const wchar_t* name, std::int64_t value) = 0;
  virtual void Field(const wchar_t* name, bool value) = 0;
  // A literal text would otherwise be written as a bool.
  void Field(const wchar_t* name, const wchar_t* value) = delete;

  // Writes `object` as an element named `name` holding its fields.
  virtual void Object(const wchar_t* name, const ISerializable& object) = 0;

  // Writes each object of the list as an element named `name`, in list order.
  template <class T>
  void Objects(const wchar_t* name, const std::list<T>& objects) {
    static_assert(std::is_base_of_v<ISerializable, T>);
    for (const T& object : objects) Object(name, object);
  }

 protected:
  ~IFieldWriter() = default;
};

}  // namespace Persistence
