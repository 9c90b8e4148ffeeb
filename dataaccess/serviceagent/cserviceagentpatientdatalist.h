#pragma once

#include "dto/cdtopatientdatalist.h"
#include "serviceagent/internal/crequestresponseagent.h"

// The places this agent's exceptions carry (fixed lines; see CAgentCommon).
struct SServiceAgentPatientDataListThrowSites {
  static const char* const kFile;  // the agent's own source file
  static constexpr unsigned int kConstructorLine = 19;
  static constexpr const char* kConstructorFunction = "CServiceAgentPatientDataList::CServiceAgentPatientDataList";
  static constexpr unsigned int kResultLine = 113;
};

// Fetches a list of patient data records. Its request takes three kinds of
// query and shapes the body from the query's class: a list goes out as it is,
// a single record as a list of one, a patient head as it is. Any other query
// is refused: Request returns null and sends nothing.
class CServiceAgentPatientDataList final
    : public ServiceAgent::CRequestResponseAgent<Dto::CDtoPatientDataList, SServiceAgentPatientDataListThrowSites> {
 public:
  // Throws CbException (line 19) when the command processor pointer is empty.
  explicit CServiceAgentPatientDataList(Workflow::ICommandProcessorPointer commandProcessor);

  Dto::IDto* Request(Dto::IDto* query) override;
};
