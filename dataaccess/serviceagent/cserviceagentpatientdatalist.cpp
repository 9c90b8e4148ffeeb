#include "serviceagent/cserviceagentpatientdatalist.h"

#include <list>

#include "dto/cdtopatientdata.h"
#include "dto/cdtopatienthead.h"

// Defined here and not in the header, because __FILE__ has to expand to the path of this source.
const char* const SServiceAgentPatientDataListThrowSites::kFile = __FILE__;

CServiceAgentPatientDataList::CServiceAgentPatientDataList(Workflow::ICommandProcessorPointer commandProcessor)
    : CRequestResponseAgent(std::move(commandProcessor)) {}

Dto::IDto* CServiceAgentPatientDataList::Request(Dto::IDto* query) {
  CStringW body;
  if (query) {
    // The type checks decide the body's shape; a null query skips them all and goes out with an
    // empty body.
    if (dynamic_cast<Dto::CDtoPatientDataList*>(query)) {
      body = CMessageSerialize::Serialize(query);
    } else if (auto* record = dynamic_cast<Dto::CDtoPatientData*>(query)) {
      // The record is copied into a temporary list, so the caller's query stays unchanged.
      std::list<Dto::CDtoPatientData> records;
      records.push_back(*record);
      Dto::CDtoPatientDataList list;
      list.SetPatientDataList(records);
      body = CMessageSerialize::Serialize(&list);
    } else if (dynamic_cast<Dto::CDtoPatientHead*>(query)) {
      body = CMessageSerialize::Serialize(query);
    } else {
      return nullptr;
    }
    // Serialize reports failure as an empty string; sending that would look like a request without
    // a query.
    if (body.IsEmpty()) return nullptr;
  }
  return SendAndWait(body);
}
