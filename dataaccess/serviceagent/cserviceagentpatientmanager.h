#pragma once

#include "dto/cdtopatientmanager.h"
#include "serviceagent/internal/crequestresponseagent.h"

// The places this agent's exceptions carry (fixed lines; see CAgentCommon).
struct SServiceAgentPatientManagerThrowSites {
  static constexpr const char* kFile = __FILE__;
  static constexpr unsigned int kConstructorLine = 44;
  static constexpr const char* kConstructorFunction = "CServiceAgentPatientManager::CServiceAgentPatientManager";
  static constexpr unsigned int kResultLine = 107;
};

// Fetches the patient manager record: sends "GET" with the optional query as body, waits
// for the reply and returns the record or raises the reply's error (line 107).
class CServiceAgentPatientManager final
    : public ServiceAgent::CRequestResponseAgent<Dto::CDtoPatientManager, SServiceAgentPatientManagerThrowSites> {
 public:
  // Throws CbException (line 44) when the command processor pointer is empty.
  explicit CServiceAgentPatientManager(Workflow::ICommandProcessorPointer commandProcessor)
      : CRequestResponseAgent(std::move(commandProcessor)) {}
};
