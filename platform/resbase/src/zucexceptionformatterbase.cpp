/*
 * Completes exception records and supplies the lookups that derived formatters build on. Base
 * fields and error codes come from ZuExceptionRecord, which the common formatter's generic path
 * uses too, so both take the same form. Message texts come from the process-wide resource manager.
 */
#include "resbase/zucexceptionformatterbase.h"

#include <string>

#include "base/cbsingleton.h"
#include "resbase/zucexceptionformattercommon.h"
#include "resbase/zucresmanager.h"
#include "zuexceptionrecord.h"

ZuCExceptionFormatterBase::ZuCExceptionFormatterBase() = default;

ZuCExceptionFormatterBase::ZuCExceptionFormatterBase(const ZuCExceptionFormatterBase&) : ZuIExceptionFormatter() {}

ZuCExceptionFormatterBase& ZuCExceptionFormatterBase::operator=(const ZuCExceptionFormatterBase&) { return *this; }

ZuCExceptionFormatterBase::~ZuCExceptionFormatterBase() {
  // Takes the registry's lock exclusively, so a formatter must not be destroyed inside a Format
  // call on the same thread.
  CbSingleton<ZuCExceptionFormatterCommon>::GetInstance().UnregisterFormatter(this);
}

bool ZuCExceptionFormatterBase::Format(const IException& exception, ZuSExceptionInfo& info) const {
  ZuExceptionRecord::FillBaseFields(exception, info);
  return true;
}

CStringW ZuCExceptionFormatterBase::GetUniqueErrorCode(int base, int code) const {
  // Widening before the addition avoids int overflow: 2147483647 and 1 give "2147483648".
  return CStringW(std::to_wstring(static_cast<long long>(base) + code));
}

CStringW ZuCExceptionFormatterBase::LookupErrorString(unsigned int id) const {
  CStringW text;
  if (!CbSingleton<ZuCResManager>::GetInstance().GetString(id, text)) {
    throw CbException(__FILE__, __LINE__, "ZuCExceptionFormatterBase::LookupErrorString");
  }
  return text;
}

CStringW ZuCExceptionFormatterBase::GetErrorCode(const IException& exception) const {
  return ZuExceptionRecord::ErrorCodeOf(exception);
}
