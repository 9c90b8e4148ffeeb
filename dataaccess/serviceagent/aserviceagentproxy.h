#pragma once

#include <cstdint>

#include "serviceagent/iserviceagentproxy.h"
#include "serviceagent/serviceagent_export.h"

// The base of the five agents other than the date/time agent: it adds the state
// of the one request an agent has in flight, the error id of the last reply
// (0: none). It has no operations of its own.
class SERVICEAGENT_API AServiceAgentProxy : public IServiceAgentProxy {
 public:
  ~AServiceAgentProxy() override;

 protected:
  AServiceAgentProxy() = default;

  std::int32_t m_errorId = 0;
};
