// The library's static objects. While the library is loaded they announce it
// to the container, hold the discovery data's parameter names and register the
// exception formatters; at unload they withdraw in reverse order.
//
// The announcements run as one sequence in one static object, in load order:
// the parameter names, the six wrapper factories (each with the agent
// interface), then each exception's formatter after its type record. A failure
// anywhere in it (out of memory, or the container throwing) leaves nothing
// behind: the sequence withdraws what it had announced and lets no exception
// out of the loader. The library is then loaded without factories; on Windows
// the load itself fails. Either way the host may unload it and try again.

#include <cstddef>
#include <typeinfo>

#include "base/cbsingleton.h"
#include "ioc/ilibraryconfiguration.h"
#include "resbase/zucexceptionformattercommon.h"
#include "serviceagent/internal/discoverykeys.h"
#include "serviceagent/serviceagent.h"
#include "serviceagent/zucexceptionformatterquorbin.h"
#include "serviceagent/zucexceptionformattertalvorserver.h"

// The parameter names of the discovery data; empty until the load sequence
// has built them, and again after it has withdrawn.
namespace {
CStringW g_keys[6];
}  // namespace

namespace ServiceAgent::DiscoveryKeys {
const CStringW& kServerModeIsAuto = g_keys[0];
const CStringW& kServerIpAddress = g_keys[1];
const CStringW& kDiscoveryServerIpAddress = g_keys[2];
const CStringW& kServerIpPort = g_keys[3];
const CStringW& kDiscoveryServerIpPort = g_keys[4];
const CStringW& kServerTimeout = g_keys[5];
}  // namespace ServiceAgent::DiscoveryKeys

// Each exception's type record and formatter; building them cannot fail.
const CbRTTI ZuCExceptionQuorbin::RTTI(L"ZuCExceptionQuorbin", &CbException::RTTI, nullptr,
                                       &ZuCExceptionQuorbin::CloneByFactory);
namespace {
const ZuCExceptionFormatterQuorbin g_quorbinFormatter;
}  // namespace

const CbRTTI ZuCExceptionTalvorServer::RTTI(L"ZuCExceptionTalvorServer", &CbException::RTTI, nullptr,
                                            &ZuCExceptionTalvorServer::CloneByFactory);
namespace {
const ZuCExceptionFormatterTalvorServer g_talvorServerFormatter;

const wchar_t* const kKeyTexts[6] = {L"TalvorServerModeIsAuto", L"TalvorServerIpAddress", L"DiscoveryServerIpAddress",
                                     L"TalvorServerIpPort",     L"DiscoveryServerIpPort", L"TalvorServerTimeout"};

struct SFactoryRow {
  const char* m_key;
  IOC::CreateFunction m_factory;
};

const SFactoryRow kFactories[6] = {
    {"create_CServiceAgentDateTime_Wrapper", &Create_CServiceAgentDateTime_Wrapper},
    {"create_CServiceAgentPatientDataList_Wrapper", &Create_CServiceAgentPatientDataList_Wrapper},
    {"create_CServiceAgentPatientData_Wrapper", &Create_CServiceAgentPatientData_Wrapper},
    {"create_CServiceAgentPatientManager_Wrapper", &Create_CServiceAgentPatientManager_Wrapper},
    {"create_CServiceAgentTalvorServer_Wrapper", &Create_CServiceAgentTalvorServer_Wrapper},
    {"create_CServiceAgentStatus_Wrapper", &Create_CServiceAgentStatus_Wrapper},
};

struct SFormatterRow {
  const CbRTTI& m_type;
  const ZuIExceptionFormatter& m_formatter;
};

const SFormatterRow kFormatters[2] = {{ZuCExceptionQuorbin::RTTI, g_quorbinFormatter},
                                      {ZuCExceptionTalvorServer::RTTI, g_talvorServerFormatter}};

// The load sequence: runs when constructed, withdraws when destroyed. The
// interface registration is never withdrawn; the container keeps its own copy
// of the two texts, and the same pair again changes nothing.
class CLoadSequence {
 public:
  CLoadSequence() noexcept : m_loaded(Run()) {}
  ~CLoadSequence() { Withdraw(); }
  CLoadSequence(const CLoadSequence&) = delete;
  CLoadSequence& operator=(const CLoadSequence&) = delete;

  // True when every step ran; false when a failure was undone.
  bool IsLoaded() const noexcept { return m_loaded; }

 private:
  bool Run() noexcept {
    try {
      for (const wchar_t* text : kKeyTexts) g_keys[m_keysBuilt++] = CStringW(text);
      for (const SFactoryRow& row : kFactories) {
        ++m_factoriesTried;  // counted first: a throwing registration may have bound the key
        IOC::GetLocalLibrary()->RegisterCreateFunction(row.m_key, row.m_factory);
        IOC::GetLocalLibrary()->RegisterInterfaceType("IServiceAgentProxy", typeid(IServiceAgentProxy).name());
      }
      for (const SFormatterRow& row : kFormatters) {
        ++m_formattersTried;
        CbSingleton<ZuCExceptionFormatterCommon>::GetInstance().RegisterFormatter(row.m_type, &row.m_formatter);
      }
      return true;
    } catch (...) {
      Withdraw();
      return false;
    }
  }

  // Undoes the steps taken, last first; a step that throws while undone is passed over.
  void Withdraw() noexcept {
    for (; m_formattersTried > 0; --m_formattersTried) {
      try {
        CbSingleton<ZuCExceptionFormatterCommon>::GetInstance().UnregisterFormatter(
            &kFormatters[m_formattersTried - 1].m_formatter);
      } catch (...) {
      }
    }
    for (; m_factoriesTried > 0; --m_factoriesTried) {
      try {
        IOC::GetLocalLibrary()->UnregisterCreateFunction(kFactories[m_factoriesTried - 1].m_key);
      } catch (...) {
      }
    }
    for (; m_keysBuilt > 0; --m_keysBuilt) g_keys[m_keysBuilt - 1].Empty();
  }

  std::size_t m_keysBuilt = 0;
  std::size_t m_factoriesTried = 0;
  std::size_t m_formattersTried = 0;
  bool m_loaded;
};

const CLoadSequence g_loadSequence;

}  // namespace

#if defined(_WIN32)
// Called by the C runtime after the static objects are built: a load sequence
// that failed makes the load fail, and the runtime then destroys them again.
extern "C" int CB_STDCALL DllMain(void*, unsigned long reason, void*) {
  constexpr unsigned long kProcessAttach = 1;
  return reason != kProcessAttach || g_loadSequence.IsLoaded() ? 1 : 0;
}
#endif
