#pragma once

#include "base/iexception.h"
#include "resbase/resbase_export.h"
#include "resbase/zusexceptioninfo.h"

// Turns an exception into a record for the user.
class RESBASE_API ZuIExceptionFormatter {
 public:
  // Fills `info` from `exception`. False when the formatter does not take
  // this exception or could not format it.
  virtual bool Format(const IException& exception, ZuSExceptionInfo& info) const = 0;
  virtual ~ZuIExceptionFormatter();
};
