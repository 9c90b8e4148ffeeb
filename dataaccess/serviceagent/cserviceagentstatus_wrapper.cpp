/*
 * Publishes CServiceAgentStatus for creation and calls by name; the wrapper made by the factory
 * creates the decorated agent and later forwards named calls to it.
 */
#include <new>

#include "serviceagent/cserviceagentstatus.h"
#include "serviceagent/internal/cbeanwrapper.h"
#include "serviceagent/internal/cwrapperexception.h"
#include "serviceagent/serviceagent.h"

namespace {

struct SWrapperThrowSite {
  static constexpr const char* kClassName = "CServiceAgentStatus";
  static constexpr const char* kFile = __FILE__;
  static constexpr unsigned int kCreateLine = 269;
  static constexpr const char* kCreateFunction = "`anonymous-namespace'::CServiceAgentStatus_Wrapper::ExecCreateMethod";
};

class CServiceAgentStatus_Proxy final : public ServiceAgent::CProxyDecorator<CServiceAgentStatus> {
 public:
  using CProxyDecorator::CProxyDecorator;
};

class CServiceAgentStatus_Exception final : public ServiceAgent::CWrapperException<CServiceAgentStatus_Exception> {
 public:
  using CWrapperException::CWrapperException;
};

// A true result from ExecMethod says only that name and argument count matched and the call
// returned. What the agent's Send returns is dropped, so a caller cannot read the outcome of a
// request from it.
class CServiceAgentStatus_Wrapper final
    : public ServiceAgent::CBeanWrapper<CServiceAgentStatus, CServiceAgentStatus_Proxy, CServiceAgentStatus_Exception,
                                        SWrapperThrowSite> {};

}  // namespace

IOC::IBeanWrapper* CB_STDCALL Create_CServiceAgentStatus_Wrapper() {
  return new (std::nothrow) CServiceAgentStatus_Wrapper;
}

std::uint64_t CB_STDCALL GetMethods_CServiceAgentStatus_Wrapper(std::uint64_t count, IOC::SMethodInfo* rows) {
  return CServiceAgentStatus_Wrapper::WriteMethods(count, rows);
}
