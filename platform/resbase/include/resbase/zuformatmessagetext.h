#pragma once

#include "base/cstringt.h"
#include "resbase/resbase_export.h"

// Formats a message text that takes one text argument, safely for any pattern:
// every "%s", "%ls" and "%1" (not followed by another digit) becomes `argument`,
// "%%" becomes "%", and every other '%' is copied as it stands, so that no
// pattern can make it read a second argument. The argument is inserted as it
// is, never scanned for directives.
RESBASE_API CStringW ZuFormatMessageText(const CStringW& pattern, const CStringW& argument);
