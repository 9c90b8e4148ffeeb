// A host built outside the tree against the installed library. It defines a
// date/time agent, binds a callback that answers at once through InvokeMessage,
// checks the date that comes back, and checks that an agent without a command
// processor is refused with an exception. Prints "consumer: ok" and returns 0
// when all of that holds.
#include <cstdio>

#include "base/cbreferencecounter.h"
#include "base/iexception.h"
#include "dto/cdtodatetime.h"
#include "ioc/ccontainer.h"
#include "serviceagent/serviceagent.h"
#include "serviceagent/version.h"
#include "workflow/icommandprocessor.h"

namespace {

bool CB_STDCALL AnswerWithTheDate(const TCHAR* /*verb*/, const TCHAR* /*body*/) {
  return InvokeMessage(L"consumer.clock", L"Dto.CDtoDateTime",
                       L"<Dto.CDtoDateTime><Year>2024</Year><Month>5</Month><Day>17</Day></Dto.CDtoDateTime>");
}

int Fail(const char* what) {
  std::printf("consumer: FAILED: %s\n", what);
  return 1;
}

}  // namespace

int main() {
  std::printf("service agent library %s\n", SERVICEAGENT_VERSION_STRING);
  IOC::CContainer container;
  container.DefineObject("consumer.clock", "CServiceAgentDateTime", Workflow::CCommandProcessor::Create("consumer"));
  if (!Bind(L"consumer.clock", &AnswerWithTheDate)) return Fail("Bind");
  {
    const CbReferencePtr<IReferenceCounted> found = container.GetObjectByName("consumer.clock", 0);
    auto* agent = static_cast<IServiceAgentProxy*>(found.get());
    const auto* date = static_cast<const Dto::CDtoDateTime*>(agent->Request(nullptr));
    if (!date || date->GetYear() != 2024 || date->GetMonth() != 5 || date->GetDay() != 17) return Fail("date");
    std::printf("date %d-%02d-%02d\n", date->GetYear(), date->GetMonth(), date->GetDay());
  }

  // The wrapper's exception is an IException, not a CbException.
  container.DefineObject("consumer.broken", "CServiceAgentStatus", Workflow::ICommandProcessorPointer());
  try {
    Bind(L"consumer.broken", &AnswerWithTheDate);
    return Fail("no exception for an empty command processor");
  } catch (const IException& e) {
    std::printf("refused by %s\n", e.GetFunctionName());
  }

  container.Clear();
  std::printf("consumer: ok\n");
  return 0;
}
