#pragma once

#include "base/cbreferencecounter.h"
#include "serviceagent/iserviceagentproxy.h"

namespace ServiceAgent {

// The agent registered in the container under `name` (narrow, UTF-8), reached
// through its decorator; empty when there is no object of that name or it is
// no agent. Keeps no state: each call makes its own container view and
// references, and of those only the result's remains.
CbReferencePtr<IServiceAgentProxy> ResolveServiceAgent(const char* name);

}  // namespace ServiceAgent
