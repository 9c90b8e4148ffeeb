#pragma once

#include "base/cstringt.h"
#include "base/iexception.h"

// The sample host's report on standard output, in UTF-8, one line at a time.
// Lines are written whole under a lock, so threads do not interleave them.
namespace Report {

void Line(const CStringW& text);
// "== title"
void Section(const CStringW& title);
// "  label        value", the values of a section aligned.
void Field(const CStringW& label, const CStringW& value);

// The exception as the common formatter describes it: class and place of the
// throw, message, info value and error code.
void Exception(const IException& exception);

}  // namespace Report
