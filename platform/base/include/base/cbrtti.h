#pragma once

#include "base/base_export.h"

class CbRTTI;

// An object that knows its run-time type record.
class BASE_API IObject {
 public:
  virtual ~IObject();
  virtual const CbRTTI& GetRTTI() const = 0;
};

// A run-time type record: class name, base record and the functions that create
// and clone objects of the class. Records are compared by identity.
class BASE_API CbRTTI {
 public:
  typedef IObject* (*CreateFunction)();
  typedef IObject* (*CloneFunction)(const IObject& source);

  CbRTTI(const wchar_t* className, const CbRTTI* base, CreateFunction create, CloneFunction clone) noexcept;
  ~CbRTTI();
  CbRTTI(const CbRTTI&) = delete;
  CbRTTI& operator=(const CbRTTI&) = delete;

  const wchar_t* GetClassName() const noexcept { return m_className; }
  const CbRTTI* GetBase() const noexcept { return m_base; }
  CreateFunction GetCreateFunction() const noexcept { return m_create; }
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
