#pragma once

#include "base/iexception.h"
#include "resbase/zusexceptioninfo.h"

// What the resource library reads from any exception, shared by the formatter
// base class and the common formatter's generic formatting.
namespace ZuExceptionRecord {

// Writes the base fields of `info` (m_className onwards) from `exception`.
void FillBaseFields(const IException& exception, ZuSExceptionInfo& info);

// "<file name without folders>:<line>", for instance "cserviceagenttalvorserver.h:107".
CStringW ErrorCodeOf(const IException& exception);

}  // namespace ZuExceptionRecord
