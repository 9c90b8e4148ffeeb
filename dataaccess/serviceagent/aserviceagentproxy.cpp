/*
 * Gives the defaulted virtual destructor its one definition, out of line.
 */
#include "serviceagent/aserviceagentproxy.h"

AServiceAgentProxy::~AServiceAgentProxy() = default;
