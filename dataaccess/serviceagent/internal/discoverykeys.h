#pragma once

#include "base/cstringt.h"

// The parameter store keys of the discovery data, built at load; empty texts
// while the library's load sequence has not built them.
namespace ServiceAgent::DiscoveryKeys {

extern const CStringW& kServerModeIsAuto;
extern const CStringW& kServerIpAddress;
extern const CStringW& kDiscoveryServerIpAddress;
extern const CStringW& kServerIpPort;
extern const CStringW& kDiscoveryServerIpPort;
extern const CStringW& kServerTimeout;

}  // namespace ServiceAgent::DiscoveryKeys
