/*
 * Connects CServiceAgentPatientData to the container: the two free functions create its wrapper
 * and list its methods, while the shared template does the matching, creating and calling for the
 * types declared here.
 */
#include <new>

#include "serviceagent/cserviceagentpatientdata.h"
#include "serviceagent/internal/cbeanwrapper.h"
#include "serviceagent/internal/cwrapperexception.h"
#include "serviceagent/serviceagent.h"

namespace {

struct SWrapperThrowSite {
  static constexpr const char* kClassName = "CServiceAgentPatientData";
  static constexpr const char* kFile = __FILE__;
  static constexpr unsigned int kCreateLine = 269;
  static constexpr const char* kCreateFunction =
      "`anonymous-namespace'::CServiceAgentPatientData_Wrapper::ExecCreateMethod";
};

// A type of its own lets ExecMethod check its target: the cast to this class throws std::bad_cast
// for an object that is another agent's decorator.
class CServiceAgentPatientData_Proxy final : public ServiceAgent::CProxyDecorator<CServiceAgentPatientData> {
 public:
  using CProxyDecorator::CProxyDecorator;
};

class CServiceAgentPatientData_Exception final
    : public ServiceAgent::CWrapperException<CServiceAgentPatientData_Exception> {
 public:
  using CWrapperException::CWrapperException;
};

class CServiceAgentPatientData_Wrapper final
    : public ServiceAgent::CBeanWrapper<CServiceAgentPatientData, CServiceAgentPatientData_Proxy,
                                        CServiceAgentPatientData_Exception, SWrapperThrowSite> {};

}  // namespace

IOC::IBeanWrapper* CB_STDCALL Create_CServiceAgentPatientData_Wrapper() {
  return new (std::nothrow) CServiceAgentPatientData_Wrapper;
}

// Null rows ask for the size and give 4. With a count of 2, the constructor and
// SetCallbackFunction rows are written and 2 is returned.
std::uint64_t CB_STDCALL GetMethods_CServiceAgentPatientData_Wrapper(std::uint64_t count, IOC::SMethodInfo* rows) {
  return CServiceAgentPatientData_Wrapper::WriteMethods(count, rows);
}
