#pragma once

#include "base/cstringt.h"
#include "serviceagent/serviceagent_export.h"

namespace ServiceAgent {

// Throws the exception for an error id of a reply: below 100 a
// ZuCExceptionTalvorServer, 101 to 199 a ZuCExceptionQuorbin, each with the
// code ErrorCodeAsEnum gives and the caller's file and line; any other id a
// plain CbException that names this factory. Never returns.
[[noreturn]] SERVICEAGENT_API void ThrowFromErrorId(int errorId, const CStringW& file, unsigned int line);

}  // namespace ServiceAgent
