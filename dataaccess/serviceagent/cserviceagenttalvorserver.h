#pragma once

#include "dto/cdtotalvorserver.h"
#include "serviceagent/internal/crequestresponseagent.h"

// The places this agent's exceptions carry (fixed lines; see CAgentCommon).
struct SServiceAgentTalvorServerThrowSites {
  static constexpr const char* kFile = __FILE__;
  static constexpr unsigned int kConstructorLine = 44;
  static constexpr const char* kConstructorFunction = "CServiceAgentTalvorServer::CServiceAgentTalvorServer";
  static constexpr unsigned int kResultLine = 107;
};

// Fetches the server record: sends "GET" with the optional query as body, waits
// for the reply and returns the record or raises the reply's error (line 107).
class CServiceAgentTalvorServer final
    : public ServiceAgent::CRequestResponseAgent<Dto::CDtoTalvorServer, SServiceAgentTalvorServerThrowSites> {
 public:
  // Throws CbException (line 44) when the command processor pointer is empty.
  explicit CServiceAgentTalvorServer(Workflow::ICommandProcessorPointer commandProcessor)
      : CRequestResponseAgent(std::move(commandProcessor)) {}
};
