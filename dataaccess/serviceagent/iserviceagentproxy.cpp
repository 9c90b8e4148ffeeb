/*
 * Defines AServiceAgentProxy's destructor out of line, with default member-wise teardown.
 */
#include "serviceagent/aserviceagentproxy.h"
#include "serviceagent/iserviceagentproxy.h"

IServiceAgentProxy::~IServiceAgentProxy() = default;
AServiceAgentProxy::~AServiceAgentProxy() = default;
