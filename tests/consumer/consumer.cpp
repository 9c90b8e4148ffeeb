// A host built outside the tree against the installed library. It defines a
// date/time agent, binds a callback that answers at once through InvokeMessage,
// checks the date that comes back, and checks that an agent without a command
// processor is refused with an exception. Then the channel library: options it
// cannot use are refused, and a channel to a loopback address binds the agent
// and stops (nothing is sent). Prints "consumer: ok" and returns 0 when all of
// that holds.
#include <cstdio>
#include <string>

#include "base/cbreferencecounter.h"
#include "base/iexception.h"
#include "channel/cchannel.h"
#include "channel/cchannelerror.h"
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

  const Channel::SAgentExports exports{&Bind, &InvokeMessage, &GetDiscoveryData};
  try {
    Channel::CChannel refused(exports, Channel::SChannelOptions{});
    return Fail("a channel without an endpoint");
  } catch (const Channel::CChannelError& e) {
    std::printf("channel refused: %s\n", e.what());
  }
  {
    Channel::SChannelOptions options;
    options.m_endpoints = {"http://127.0.0.1:9"};
    Channel::CChannel channel(exports, options);
    channel.Bind(L"consumer.clock", Channel::EAgentKind::eDateTime);
    const std::string endpoints = channel.DescribeEndpoints();
    if (endpoints.find("127.0.0.1:9") == std::string::npos) return Fail("the channel's endpoints");
    std::printf("channel to %s\n", endpoints.c_str());
    channel.Stop();
  }

  container.Clear();
  std::printf("consumer: ok\n");
  return 0;
}
