/*
 * Defines the formatter interface's defaulted destructor out of line.
 */
#include "resbase/zuiexceptionformatter.h"

ZuIExceptionFormatter::~ZuIExceptionFormatter() = default;
