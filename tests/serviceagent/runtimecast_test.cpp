#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "base/cbdynamiclibrary.h"
#include "ioc/ibeanwrapper.h"
#include "serviceagent/iserviceagentproxy.h"
#include "workflow/icommandprocessor.h"

// A host that loads the library at run time and uses the agent interface from
// its header alone: this program does not link the library, and on Linux it is
// built with the undefined-behaviour sanitizer, whose checks of every call and
// cast through IServiceAgentProxy need the interface's type information here.
namespace {

bool CB_STDCALL Ignore(const TCHAR*, const TCHAR*) { return true; }

TEST(RuntimeLoadedInterface, AHostCastsAndCallsTheAgentInterfaceWithoutLinkingTheLibrary) {
  CbDynamicLibrary library;
  const CStringW path = CbDynamicLibrary::ExecutableDirectory() +
                        CbDynamicLibrary::FileNameFor(CStringW(L"serviceagent") + SA_LIBRARY_POSTFIX);
  ASSERT_TRUE(library.Open(path)) << CStringA(library.GetError()).GetString();
  using CreateFunction = IOC::IBeanWrapper*(CB_STDCALL*)();
  const auto create = library.GetFunction<CreateFunction>("Create_CServiceAgentStatus_Wrapper");
  ASSERT_NE(create, nullptr);
  {
    std::unique_ptr<IOC::IBeanWrapper> wrapper(create());
    ASSERT_NE(wrapper, nullptr);
    Workflow::ICommandProcessorPointer processor = Workflow::CCommandProcessor::Create("host");
    std::vector<void*> arguments{&processor};
    IOC::HeldObjects held;
    const CbReferencePtr<IReferenceCounted> object =
        wrapper->ExecCreateMethod("CServiceAgentStatus", 1, arguments, nullptr, "", held);
    ASSERT_TRUE(object);

    const auto agent = CbDynamicCast<IServiceAgentProxy>(object);
    ASSERT_TRUE(agent);
    EXPECT_EQ(static_cast<IServiceAgentProxy*>(object.get()), agent.get());
    EXPECT_NE(std::string(typeid(*agent).name()), typeid(IServiceAgentProxy).name())
        << "the dynamic type is the library's";
    agent->SetCallbackFunction(&Ignore);
    EXPECT_TRUE(agent->Send(L"GET", L""));
    agent->Receive(L"Dto.CDtoStatus", L"<Dto.CDtoStatus/>");
    EXPECT_NE(agent->GetResult(), nullptr);
  }
  EXPECT_TRUE(library.Close()) << CStringA(library.GetError()).GetString();
}

}  // namespace
