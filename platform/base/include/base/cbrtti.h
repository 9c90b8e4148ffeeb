#pragma once

#include "base/base_export.h"

class CbRTTI;

// An object that knows its run-time type record.
class BASE_API IObject {
 public:
  virtual ~IObject();
  // The type record of the object's class.
  virtual const CbRTTI& GetRTTI() const = 0;
};

// A run-time type record: class name, base record and the functions that create
// and clone objects of the class. Records are compared by identity.
class BASE_API CbRTTI {
 public:
  // Creates an object of the class (a new heap object, owned by the caller), or null.
  typedef IObject* (*CreateFunction)();
  // A new heap copy of `source`, owned by the caller.
  typedef IObject* (*CloneFunction)(const IObject& source);

  // A record of class `className` derived from `base` (null for none); both outlive it. `create` and `clone` may be
  // null.
  CbRTTI(const wchar_t* className, const CbRTTI* base, CreateFunction create, CloneFunction clone) noexcept;
  ~CbRTTI();
  CbRTTI(const CbRTTI&) = delete;
  CbRTTI& operator=(const CbRTTI&) = delete;

  // The class name given at construction.
  const wchar_t* GetClassName() const noexcept { return m_className; }
  // The base class's record, or null.
  const CbRTTI* GetBase() const noexcept { return m_base; }
  // The function that creates an object of the class, or null.
  CreateFunction GetCreateFunction() const noexcept { return m_create; }
  // The function that copies an object of the class, or null.
  CloneFunction GetCloneFunction() const noexcept { return m_clone; }

  // True when this record is `type` or derives from it.
  bool IsKindOf(const CbRTTI& type) const noexcept;

  // A new heap copy of `source` through the clone function; null without one.
  IObject* Clone(const IObject& source) const;

 private:
  const wchar_t* m_className;
  const CbRTTI* m_base;
  CreateFunction m_create;
  CloneFunction m_clone;
};
