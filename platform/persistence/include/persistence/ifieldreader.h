#pragma once

#include <cstdint>
#include <list>
#include <type_traits>

#include "base/cstringt.h"
#include "persistence/iserializable.h"

namespace Persistence {

// Offered the fields of an object being read, by its ReadFields.
//
// Field(name, value) is a no-op unless `name` is the field element being read;
// then it stores the element's value in `value` before it returns, and throws
// CbException when the text does not parse as the field's type. The reader keeps
// no address, so `value` may be a local that ReadFields copies afterwards.
//
// BindField(name, value) asks the reader to keep the address of `value` and to
// store the element's value through it later, while the object's element is read;
// a text that does not parse as the field's type then throws CbException from the
// read. `value` must stay where it is until the object's element has closed: a
// member of the object, never a local. It saves the reader a ReadFields call per
// field element, and lets it store an object's texts together.
//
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
  // read ends, so the list is a std::list, and the object's own member.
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

 public:
  // Declared after the calls above, so that their places in the table of
  // virtual functions stay those of version 1.0.
  //
  // Offers the member field `name` by address, for the reader to store into later in the read (above).
  virtual void BindField(const wchar_t* name, CStringW& value) = 0;
  virtual void BindField(const wchar_t* name, std::int32_t& value) = 0;
  virtual void BindField(const wchar_t* name, std::uint32_t& value) = 0;
  virtual void BindField(const wchar_t* name, std::int64_t& value) = 0;
  virtual void BindField(const wchar_t* name, bool& value) = 0;
};

// Offers an object's member fields to a reader through BindField, for a visitor
// template that IFieldWriter also walks (its calls are Field and Objects).
class CFieldBinder {
 public:
  // Offers to `reader`, which must outlive the binder.
  explicit CFieldBinder(IFieldReader& reader) : m_reader(reader) {}

  // Offers the member `value` through IFieldReader::BindField.
  template <class T>
  void Field(const wchar_t* name, T& value) {
    m_reader.BindField(name, value);
  }
  // Offers the list `objects` through IFieldReader::Objects.
  template <class T>
  void Objects(const wchar_t* name, std::list<T>& objects) {
    m_reader.Objects(name, objects);
  }

 private:
  IFieldReader& m_reader;
};

}  // namespace Persistence
