/*
 * Registers nothing itself: it supplies the factory and the method listing through which
 * CServiceAgentTalvorServer can be created and called by name.
 */
#include <new>

#include "serviceagent/cserviceagenttalvorserver.h"
#include "serviceagent/internal/cbeanwrapper.h"
#include "serviceagent/internal/cwrapperexception.h"
#include "serviceagent/serviceagent.h"

namespace {

struct SWrapperThrowSite {
  static constexpr const char* kClassName = "CServiceAgentTalvorServer";
  static constexpr const char* kFile = __FILE__;
  static constexpr unsigned int kCreateLine = 269;
  static constexpr const char* kCreateFunction =
      "`anonymous-namespace'::CServiceAgentTalvorServer_Wrapper::ExecCreateMethod";
};

class CServiceAgentTalvorServer_Proxy final : public ServiceAgent::CProxyDecorator<CServiceAgentTalvorServer> {
 public:
  using CProxyDecorator::CProxyDecorator;
};

class CServiceAgentTalvorServer_Exception final
    : public ServiceAgent::CWrapperException<CServiceAgentTalvorServer_Exception> {
 public:
  using CWrapperException::CWrapperException;
};

// Arguments reach the wrapper as pointers to the values, not as the values. For Send, the first
// element points to a TCHAR pointer and not to the text, and a wrong level of indirection goes
// undetected.
class CServiceAgentTalvorServer_Wrapper final
    : public ServiceAgent::CBeanWrapper<CServiceAgentTalvorServer, CServiceAgentTalvorServer_Proxy,
                                        CServiceAgentTalvorServer_Exception, SWrapperThrowSite> {};

}  // namespace

IOC::IBeanWrapper* CB_STDCALL Create_CServiceAgentTalvorServer_Wrapper() {
  return new (std::nothrow) CServiceAgentTalvorServer_Wrapper;
}

// Static table data is enough here, so the methods can be listed before any wrapper or agent
// exists.
std::uint64_t CB_STDCALL GetMethods_CServiceAgentTalvorServer_Wrapper(std::uint64_t count, IOC::SMethodInfo* rows) {
  return CServiceAgentTalvorServer_Wrapper::WriteMethods(count, rows);
}
