#pragma once

#include <cstdint>

#include "base/tchar.h"
#include "ioc/ibeanwrapper.h"
#include "serviceagent/discoverydata.h"
#include "serviceagent/iserviceagentproxy.h"
#include "serviceagent/serviceagent_export.h"

// The plain exports of the service agent library, with undecorated names and
// the platform's standard calling convention. Hosts that load the library at
// run time look them up by these names; the typedefs give their types.
extern "C" {

// Gives the agent registered under `objectName` the callback through which it
// sends. False when the container has no agent of that name. Exceptions of the
// container's lookup reach the caller.
SERVICEAGENT_API bool CB_STDCALL Bind(const TCHAR* objectName, IServiceAgentProxy::CallbackFunction callback);

// Delivers a reply (DTO type name and XML text) to the agent registered under
// `objectName`. True when it was delivered and Receive returned normally;
// false otherwise. Lets no exception out.
SERVICEAGENT_API bool CB_STDCALL InvokeMessage(const TCHAR* objectName, const TCHAR* typeName, const TCHAR* xmlText);

// Per agent class: a new wrapper, owned by the caller (null when memory runs
// out; no exception leaves it); and the wrapper's method
// table without a wrapper (see IOC::IBeanWrapper::GetMethods).
SERVICEAGENT_API IOC::IBeanWrapper* CB_STDCALL Create_CServiceAgentDateTime_Wrapper();
SERVICEAGENT_API std::uint64_t CB_STDCALL GetMethods_CServiceAgentDateTime_Wrapper(std::uint64_t count,
                                                                                   IOC::SMethodInfo* rows);
SERVICEAGENT_API IOC::IBeanWrapper* CB_STDCALL Create_CServiceAgentStatus_Wrapper();
SERVICEAGENT_API std::uint64_t CB_STDCALL GetMethods_CServiceAgentStatus_Wrapper(std::uint64_t count,
                                                                                 IOC::SMethodInfo* rows);
SERVICEAGENT_API IOC::IBeanWrapper* CB_STDCALL Create_CServiceAgentPatientManager_Wrapper();
SERVICEAGENT_API std::uint64_t CB_STDCALL GetMethods_CServiceAgentPatientManager_Wrapper(std::uint64_t count,
                                                                                         IOC::SMethodInfo* rows);
SERVICEAGENT_API IOC::IBeanWrapper* CB_STDCALL Create_CServiceAgentPatientData_Wrapper();
SERVICEAGENT_API std::uint64_t CB_STDCALL GetMethods_CServiceAgentPatientData_Wrapper(std::uint64_t count,
                                                                                      IOC::SMethodInfo* rows);
SERVICEAGENT_API IOC::IBeanWrapper* CB_STDCALL Create_CServiceAgentPatientDataList_Wrapper();
SERVICEAGENT_API std::uint64_t CB_STDCALL GetMethods_CServiceAgentPatientDataList_Wrapper(std::uint64_t count,
                                                                                          IOC::SMethodInfo* rows);
SERVICEAGENT_API IOC::IBeanWrapper* CB_STDCALL Create_CServiceAgentTalvorServer_Wrapper();
SERVICEAGENT_API std::uint64_t CB_STDCALL GetMethods_CServiceAgentTalvorServer_Wrapper(std::uint64_t count,
                                                                                       IOC::SMethodInfo* rows);

}  // extern "C"

typedef bool(CB_STDCALL* BindFunction)(const TCHAR*, IServiceAgentProxy::CallbackFunction);
typedef bool(CB_STDCALL* InvokeMessageFunction)(const TCHAR*, const TCHAR*, const TCHAR*);
typedef bool(CB_STDCALL* GetDiscoveryDataFunction)(SDiscoveryData*);
typedef IOC::IBeanWrapper*(CB_STDCALL* CreateWrapperFunction)();
typedef std::uint64_t(CB_STDCALL* GetMethodsFunction)(std::uint64_t, IOC::SMethodInfo*);
