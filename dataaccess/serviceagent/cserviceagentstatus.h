#pragma once

#include "dto/cdtostatus.h"
#include "serviceagent/aserviceagentproxy.h"
#include "serviceagent/internal/cimmediateagent.h"

// The places this agent's exceptions carry (fixed lines; see CAgentCommon).
struct SServiceAgentStatusThrowSites {
  static constexpr const char* kFile = __FILE__;
  static constexpr unsigned int kConstructorLine = 43;
  static constexpr const char* kConstructorFunction = "CServiceAgentStatus::CServiceAgentStatus";
};

// Asks the host for a status record and keeps the last reply. It owns no reply
// event: it never waits and never records or raises an error, so a
// "Dto.CDtoError" reply is read as a status record like any other.
class CServiceAgentStatus final
    : public ServiceAgent::CImmediateAgent<AServiceAgentProxy, Dto::CDtoStatus, SServiceAgentStatusThrowSites> {
 public:
  // Throws CbException (line 43) when the command processor pointer is empty.
  explicit CServiceAgentStatus(Workflow::ICommandProcessorPointer commandProcessor)
      : CImmediateAgent(std::move(commandProcessor)) {}
};
