/*
 * Makes the CServiceAgentDateTime agent creatable and callable by name. The factory hands out a
 * wrapper whose ExecCreateMethod builds the agent inside its proxy decorator. The second entry
 * point lists the callable methods without needing a wrapper object.
 */
#include <new>

#include "serviceagent/cserviceagentdatetime.h"
#include "serviceagent/internal/cbeanwrapper.h"
#include "serviceagent/internal/cwrapperexception.h"
#include "serviceagent/serviceagent.h"

namespace {

// kClassName is both the class name the wrapper reports and the name in the constructor row of the
// method table, so a create call must pass exactly this text.
struct SWrapperThrowSite {
  static constexpr const char* kClassName = "CServiceAgentDateTime";
  static constexpr const char* kFile = __FILE__;
  static constexpr unsigned int kCreateLine = 271;
  static constexpr const char* kCreateFunction =
      "`anonymous-namespace'::CServiceAgentDateTime_Wrapper::ExecCreateMethod";
};

class CServiceAgentDateTime_Proxy final : public ServiceAgent::CProxyDecorator<CServiceAgentDateTime> {
 public:
  using CProxyDecorator::CProxyDecorator;
};

class CServiceAgentDateTime_Exception final : public ServiceAgent::CWrapperException<CServiceAgentDateTime_Exception> {
 public:
  using CWrapperException::CWrapperException;
};

class CServiceAgentDateTime_Wrapper final
    : public ServiceAgent::CBeanWrapper<CServiceAgentDateTime, CServiceAgentDateTime_Proxy,
                                        CServiceAgentDateTime_Exception, SWrapperThrowSite> {};

}  // namespace

// Yields null instead of throwing when memory runs out.
IOC::IBeanWrapper* CB_STDCALL Create_CServiceAgentDateTime_Wrapper() {
  return new (std::nothrow) CServiceAgentDateTime_Wrapper;
}

std::uint64_t CB_STDCALL GetMethods_CServiceAgentDateTime_Wrapper(std::uint64_t count, IOC::SMethodInfo* rows) {
  return CServiceAgentDateTime_Wrapper::WriteMethods(count, rows);
}
