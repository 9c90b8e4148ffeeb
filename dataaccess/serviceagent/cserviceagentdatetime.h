#pragma once

#include "dto/cdtodatetime.h"
#include "serviceagent/internal/cimmediateagent.h"

// The places this agent's exceptions carry (fixed lines; see CAgentCommon).
struct SServiceAgentDateTimeThrowSites {
  static constexpr const char* kFile = __FILE__;
  static constexpr unsigned int kConstructorLine = 46;
  static constexpr const char* kConstructorFunction = "CServiceAgentDateTime::CServiceAgentDateTime";
};

// Asks the host for the date and time and keeps the last reply. Never waits,
// never records or raises an error: every reply is read as a date/time DTO.
class CServiceAgentDateTime final
    : public ServiceAgent::CImmediateAgent<IServiceAgentProxy, Dto::CDtoDateTime, SServiceAgentDateTimeThrowSites> {
 public:
  // Throws CbException (line 46) when the command processor pointer is empty.
  explicit CServiceAgentDateTime(Workflow::ICommandProcessorPointer commandProcessor)
      : CImmediateAgent(std::move(commandProcessor)) {}
};
