#pragma once

#include "dto/cdtopatientdata.h"
#include "serviceagent/internal/crequestresponseagent.h"

// The places this agent's exceptions carry (fixed lines; see CAgentCommon).
struct SServiceAgentPatientDataThrowSites {
  static constexpr const char* kFile = __FILE__;
  static constexpr unsigned int kConstructorLine = 44;
  static constexpr const char* kConstructorFunction = "CServiceAgentPatientData::CServiceAgentPatientData";
  static constexpr unsigned int kResultLine = 105;
};

// Fetches the patient data record: sends "GET" with the optional query as body, waits
// for the reply and returns the record or raises the reply's error (line 105).
class CServiceAgentPatientData final
    : public ServiceAgent::CRequestResponseAgent<Dto::CDtoPatientData, SServiceAgentPatientDataThrowSites> {
 public:
  // Throws CbException (line 44) when the command processor pointer is empty.
  explicit CServiceAgentPatientData(Workflow::ICommandProcessorPointer commandProcessor)
      : CRequestResponseAgent(std::move(commandProcessor)) {}
};
