/*
 * Offers CServiceAgentPatientDataList to callers that know it only by name, by filling the shared
 * wrapper template with this agent's proxy, exception and throw site and exporting a factory and a
 * method listing.
 */
#include <new>

#include "serviceagent/cserviceagentpatientdatalist.h"
#include "serviceagent/internal/cbeanwrapper.h"
#include "serviceagent/internal/cwrapperexception.h"
#include "serviceagent/serviceagent.h"

namespace {

struct SWrapperThrowSite {
  static constexpr const char* kClassName = "CServiceAgentPatientDataList";
  static constexpr const char* kFile = __FILE__;
  static constexpr unsigned int kCreateLine = 271;
  static constexpr const char* kCreateFunction =
      "`anonymous-namespace'::CServiceAgentPatientDataList_Wrapper::ExecCreateMethod";
};

class CServiceAgentPatientDataList_Proxy final : public ServiceAgent::CProxyDecorator<CServiceAgentPatientDataList> {
 public:
  using CProxyDecorator::CProxyDecorator;
};

// The inherited constructors let ExecCreateMethod build this exception from file, function and
// line when the command processor pointer is empty.
class CServiceAgentPatientDataList_Exception final
    : public ServiceAgent::CWrapperException<CServiceAgentPatientDataList_Exception> {
 public:
  using CWrapperException::CWrapperException;
};

class CServiceAgentPatientDataList_Wrapper final
    : public ServiceAgent::CBeanWrapper<CServiceAgentPatientDataList, CServiceAgentPatientDataList_Proxy,
                                        CServiceAgentPatientDataList_Exception, SWrapperThrowSite> {};

}  // namespace

// The wrapper holds no state, so each call may make a fresh one; the result is null when the
// allocation fails, and callers have to check for that.
IOC::IBeanWrapper* CB_STDCALL Create_CServiceAgentPatientDataList_Wrapper() {
  return new (std::nothrow) CServiceAgentPatientDataList_Wrapper;
}

std::uint64_t CB_STDCALL GetMethods_CServiceAgentPatientDataList_Wrapper(std::uint64_t count, IOC::SMethodInfo* rows) {
  return CServiceAgentPatientDataList_Wrapper::WriteMethods(count, rows);
}
