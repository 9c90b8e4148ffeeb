/*
 * Lets the container create and drive CServiceAgentPatientManager by name, with the agent-specific
 * types given here and the behaviour taken from the shared wrapper template.
 */
#include <new>

#include "serviceagent/cserviceagentpatientmanager.h"
#include "serviceagent/internal/cbeanwrapper.h"
#include "serviceagent/internal/cwrapperexception.h"
#include "serviceagent/serviceagent.h"

namespace {

// Other wrapper sources define a struct of the same name. The unnamed namespace makes each a
// separate type, so their template instances do not collide at link time.
struct SWrapperThrowSite {
  static constexpr const char* kClassName = "CServiceAgentPatientManager";
  static constexpr const char* kFile = __FILE__;
  static constexpr unsigned int kCreateLine = 269;
  static constexpr const char* kCreateFunction =
      "`anonymous-namespace'::CServiceAgentPatientManager_Wrapper::ExecCreateMethod";
};

class CServiceAgentPatientManager_Proxy final : public ServiceAgent::CProxyDecorator<CServiceAgentPatientManager> {
 public:
  using CProxyDecorator::CProxyDecorator;
};

class CServiceAgentPatientManager_Exception final
    : public ServiceAgent::CWrapperException<CServiceAgentPatientManager_Exception> {
 public:
  using CWrapperException::CWrapperException;
};

class CServiceAgentPatientManager_Wrapper final
    : public ServiceAgent::CBeanWrapper<CServiceAgentPatientManager, CServiceAgentPatientManager_Proxy,
                                        CServiceAgentPatientManager_Exception, SWrapperThrowSite> {};

}  // namespace

IOC::IBeanWrapper* CB_STDCALL Create_CServiceAgentPatientManager_Wrapper() {
  return new (std::nothrow) CServiceAgentPatientManager_Wrapper;
}

// The count is the capacity of rows and is capped at the table's size: 10 writes 4 rows and
// returns 4, and 0 writes none.
std::uint64_t CB_STDCALL GetMethods_CServiceAgentPatientManager_Wrapper(std::uint64_t count, IOC::SMethodInfo* rows) {
  return CServiceAgentPatientManager_Wrapper::WriteMethods(count, rows);
}
