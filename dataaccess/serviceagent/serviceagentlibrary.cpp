// The library's static objects. They announce the library to the container,
// the type records and the formatters while the library is loaded, and
// withdraw in reverse order when it is unloaded. C++ orders the construction
// of static objects only within one translation unit, so they all stand here,
// in load order.

#include <typeinfo>

#include "base/cbsingleton.h"
#include "ioc/ilibraryconfiguration.h"
#include "resbase/zucexceptionformattercommon.h"
#include "serviceagent/internal/discoverykeys.h"
#include "serviceagent/serviceagent.h"
#include "serviceagent/zucexceptionformatterquorbin.h"
#include "serviceagent/zucexceptionformattertalvorserver.h"

namespace {

// Registers a wrapper factory, and the agent interface, when constructed;
// withdraws the factory when destroyed.
class CWrapperRegistration {
 public:
  CWrapperRegistration(const char* key, IOC::CreateFunction factory) : m_key(key) {
    IOC::GetLocalLibrary()->RegisterCreateFunction(m_key, factory);
    IOC::GetLocalLibrary()->RegisterInterfaceType("IServiceAgentProxy", typeid(IServiceAgentProxy).name());
  }
  ~CWrapperRegistration() { IOC::GetLocalLibrary()->UnregisterCreateFunction(m_key); }
  CWrapperRegistration(const CWrapperRegistration&) = delete;
  CWrapperRegistration& operator=(const CWrapperRegistration&) = delete;

 private:
  const char* m_key;
};

// Registers a formatter with the common formatter. The formatter's own
// destructor takes it out again.
class CFormatterRegistration {
 public:
  CFormatterRegistration(const CbRTTI& type, const ZuIExceptionFormatter& formatter) {
    CbSingleton<ZuCExceptionFormatterCommon>::GetInstance().RegisterFormatter(type, &formatter);
  }
};

}  // namespace

// 1. The parameter names of the discovery data.
namespace ServiceAgent::DiscoveryKeys {
const CStringW kServerModeIsAuto(L"TalvorServerModeIsAuto");
const CStringW kServerIpAddress(L"TalvorServerIpAddress");
const CStringW kDiscoveryServerIpAddress(L"DiscoveryServerIpAddress");
const CStringW kServerIpPort(L"TalvorServerIpPort");
const CStringW kDiscoveryServerIpPort(L"DiscoveryServerIpPort");
const CStringW kServerTimeout(L"TalvorServerTimeout");
}  // namespace ServiceAgent::DiscoveryKeys

// 2. The six wrapper factories.
namespace {
const CWrapperRegistration g_dateTimeRegistration("create_CServiceAgentDateTime_Wrapper",
                                                  &Create_CServiceAgentDateTime_Wrapper);
const CWrapperRegistration g_patientDataListRegistration("create_CServiceAgentPatientDataList_Wrapper",
                                                         &Create_CServiceAgentPatientDataList_Wrapper);
const CWrapperRegistration g_patientDataRegistration("create_CServiceAgentPatientData_Wrapper",
                                                     &Create_CServiceAgentPatientData_Wrapper);
const CWrapperRegistration g_patientManagerRegistration("create_CServiceAgentPatientManager_Wrapper",
                                                        &Create_CServiceAgentPatientManager_Wrapper);
const CWrapperRegistration g_talvorServerRegistration("create_CServiceAgentTalvorServer_Wrapper",
                                                      &Create_CServiceAgentTalvorServer_Wrapper);
const CWrapperRegistration g_statusRegistration("create_CServiceAgentStatus_Wrapper",
                                                &Create_CServiceAgentStatus_Wrapper);
}  // namespace

// 3. Each exception's type record, then its formatter.
const CbRTTI ZuCExceptionQuorbin::RTTI(L"ZuCExceptionQuorbin", &CbException::RTTI, nullptr,
                                       &ZuCExceptionQuorbin::CloneByFactory);
namespace {
const ZuCExceptionFormatterQuorbin g_quorbinFormatter;
const CFormatterRegistration g_quorbinFormatterRegistration(ZuCExceptionQuorbin::RTTI, g_quorbinFormatter);
}  // namespace

const CbRTTI ZuCExceptionTalvorServer::RTTI(L"ZuCExceptionTalvorServer", &CbException::RTTI, nullptr,
                                            &ZuCExceptionTalvorServer::CloneByFactory);
namespace {
const ZuCExceptionFormatterTalvorServer g_talvorServerFormatter;
const CFormatterRegistration g_talvorServerFormatterRegistration(ZuCExceptionTalvorServer::RTTI,
                                                                 g_talvorServerFormatter);
}  // namespace
