#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/iexception.h"
#include "ioc/ccontainer.h"
#include "serviceagent/serviceagent.h"
#include "workflow/icommandprocessor.h"

// The file an exception of the library names is the throw site's path from the
// source root, the same on every build machine: no absolute path, no "/../".
namespace {

const wchar_t* g_reply = L"";

bool CB_STDCALL AnswerAtOnce(const TCHAR*, const TCHAR*) {
  return InvokeMessage(L"sourcefile.agent", L"Dto.CDtoError", g_reply);
}

// The file named by the exception `action` lets out; empty when none.
std::string ThrownFile(const std::function<void()>& action) {
  try {
    action();
  } catch (const IException& e) {
    return e.GetFilename() ? e.GetFilename() : "(null)";
  }
  return "";
}

struct SSourceFileCase {
  const char* className;
  bool emptyProcessor;   // the wrapper refuses to create the agent
  const wchar_t* reply;  // otherwise the error reply the agent turns into an exception
  const char* file;
};

TEST(SourceFile, ExceptionsNameTheirFileFromTheSourceRoot) {
  const SSourceFileCase cases[] = {
      {"CServiceAgentDateTime", true, nullptr, "dataaccess/serviceagent/cserviceagentdatetime_wrapper.cpp"},
      {"CServiceAgentTalvorServer", true, nullptr, "dataaccess/serviceagent/cserviceagenttalvorserver_wrapper.cpp"},
      {"CServiceAgentPatientData", false, L"<Dto.CDtoError><Id>102</Id></Dto.CDtoError>",
       "dataaccess/serviceagent/cserviceagentpatientdata.h"},
      {"CServiceAgentPatientDataList", false, L"<Dto.CDtoError><Id>3</Id></Dto.CDtoError>",
       "dataaccess/serviceagent/cserviceagentpatientdatalist.cpp"},
      {"CServiceAgentPatientManager", false, L"<Dto.CDtoError><Id>250</Id></Dto.CDtoError>",
       "dataaccess/serviceagent/zucexceptionfactory.cpp"},
  };
  IOC::CContainer container;
  for (const auto& c : cases) {
    const Workflow::ICommandProcessorPointer processor =
        c.emptyProcessor ? Workflow::ICommandProcessorPointer() : Workflow::CCommandProcessor::Create("sourcefile");
    ASSERT_TRUE(container.DefineObject("sourcefile.agent", c.className, processor)) << c.className;
    g_reply = c.reply ? c.reply : L"";
    const std::string file = ThrownFile([&] {
      ASSERT_TRUE(Bind(L"sourcefile.agent", &AnswerAtOnce));
      const CbReferencePtr<IReferenceCounted> found = container.GetObjectByName("sourcefile.agent", 0);
      static_cast<IServiceAgentProxy*>(found.get())->Request(nullptr);
    });
    EXPECT_EQ(file, c.file) << c.className;
    EXPECT_FALSE(file.empty() || file.front() == '/' || file.find(':') != std::string::npos) << file;
    EXPECT_EQ(file.find("/../"), std::string::npos) << file;
    EXPECT_EQ(file.find('\\'), std::string::npos) << file;
    container.RemoveObject("sourcefile.agent");
  }
}

}  // namespace
