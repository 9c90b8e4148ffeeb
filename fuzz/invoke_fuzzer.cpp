// A reply delivered by name, as a host does: InvokeMessage on one of the six
// agents, through the real library and container, with a fuzzed type name and
// XML text. Every input must end in a normal return, whatever the agent then
// holds must be readable through GetResult (a recorded error raises), and
// nothing may leak.
//
// Input: the first byte picks the agent; the rest is the type name and the
// XML text as UTF-8, split at the first NUL byte. Without a NUL byte the rest
// is the XML text and the type name is the agent's own.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/cbtext.h"
#include "ioc/ccontainer.h"
#include "serviceagent/cmessageserialize.h"
#include "serviceagent/serviceagent.h"
#include "workflow/icommandprocessor.h"

namespace {

struct SAgent {
  const char* m_className;
  const wchar_t* m_name;
  const wchar_t* m_typeName;
};
const SAgent kAgents[] = {
    {"CServiceAgentDateTime", L"fuzz.datetime", L"Dto.CDtoDateTime"},
    {"CServiceAgentStatus", L"fuzz.status", L"Dto.CDtoStatus"},
    {"CServiceAgentPatientManager", L"fuzz.manager", L"Dto.CDtoPatientManager"},
    {"CServiceAgentPatientData", L"fuzz.data", L"Dto.CDtoPatientData"},
    {"CServiceAgentPatientDataList", L"fuzz.list", L"Dto.CDtoPatientDataList"},
    {"CServiceAgentTalvorServer", L"fuzz.server", L"Dto.CDtoTalvorServer"},
};
constexpr std::size_t kAgentCount = sizeof(kAgents) / sizeof(kAgents[0]);

bool CB_STDCALL Ignore(const TCHAR*, const TCHAR*) { return true; }

CbReferencePtr<IServiceAgentProxy> g_agents[kAgentCount];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  IOC::CContainer container;
  const auto processor = Workflow::CCommandProcessor::Create("fuzz");
  for (std::size_t i = 0; i < kAgentCount; ++i) {
    const CStringA name(CStringW(kAgents[i].m_name));
    if (!container.DefineObject(name, kAgents[i].m_className, processor) || !Bind(kAgents[i].m_name, &Ignore))
      std::abort();
    g_agents[i] = CbDynamicCast<IServiceAgentProxy>(container.GetObjectByName(name, 0));
    if (!g_agents[i]) std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const SAgent& agent = kAgents[data[0] % kAgentCount];
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t split = rest.find('\0');
  const std::wstring typeName =
      split == std::string::npos ? std::wstring(agent.m_typeName) : Cb::Utf8ToWide(rest.substr(0, split));
  const std::wstring xml = Cb::Utf8ToWide(split == std::string::npos ? rest : rest.substr(split + 1));

  if (!InvokeMessage(agent.m_name, typeName.c_str(), xml.c_str())) std::abort();  // Receive lets nothing out
  // The reply event is set now, so a waiting agent returns at once.
  try {
    Dto::IDto* result = g_agents[data[0] % kAgentCount]->GetResult();
    if (!result) std::abort();
    CMessageSerialize::Serialize(result);
  } catch (...) {
    // a recorded error id, raised as the factory's exception
  }
  return 0;
}
