/*
 * Describes classes at run time by linked records. Kinds are compared by record address, not by
 * name, so a class needs one record of its own.
 */
#include "base/cbrtti.h"

IObject::~IObject() = default;

CbRTTI::CbRTTI(const wchar_t* className, const CbRTTI* base, CreateFunction create, CloneFunction clone) noexcept
    : m_className(className ? className : L""), m_base(base), m_create(create), m_clone(clone) {}

CbRTTI::~CbRTTI() = default;

bool CbRTTI::IsKindOf(const CbRTTI& type) const noexcept {
  for (const CbRTTI* record = this; record; record = record->m_base) {
    if (record == &type) return true;
  }
  return false;
}

// Null when the class gave no clone function.
IObject* CbRTTI::Clone(const IObject& source) const { return m_clone ? m_clone(source) : nullptr; }
