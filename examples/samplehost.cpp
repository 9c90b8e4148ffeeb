// The sample host: loads the service agent library at run time, defines its
// agents in the container, binds their callbacks, and runs a scripted session
// (or a load run) against a simulated remote service in the same process.

#include <cstdio>
#include <filesystem>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "base/cbdynamiclibrary.h"
#include "cagentlibrary.h"
#include "ccallbacktable.h"
#include "chostagents.h"
#include "cloadrun.h"
#include "creplyfolder.h"
#include "crequestwatchdog.h"
#include "csession.h"
#include "csimulatedservice.h"
#include "hosttext.h"
#include "ioc/ccontainer.h"
#include "report.h"
#include "shostoptions.h"
#include "workflow/icommandprocessor.h"

namespace {

CStringW DeliveryText(const SHostOptions& options) {
  if (options.m_never) return L"never: waiting agents get no reply from the service";
  if (options.m_delay.count() == 0) return L"at once";
  return HostText::Number(static_cast<std::int64_t>(options.m_delay.count())) + L" ms late";
}

int RunHost(const CAgentLibrary& library, const SHostOptions& options, const std::filesystem::path& replies,
            const std::filesystem::path& settings) {
  try {
    const CReplyFolder folder(replies);
    CRequestWatchdog watchdog(library.InvokeMessage(), options.m_timeout);
    // The load run answers its agents side by side, one service thread each.
    const unsigned int serviceThreads = options.m_loadRequests != 0 ? options.m_loadThreads : 1;
    CSimulatedService service(folder, library.InvokeMessage(), watchdog,
                              SServiceOptions{options.m_delay, options.m_never, serviceThreads});
    // The sink first: an agent bound to a callback that cannot reach the
    // service would wait for ever.
    CCallbackTable::Instance().SetSink(&service);
    watchdog.Start();
    service.Start();

    Report::Section(L"Sample host");
    Report::Field(L"library", CAgentLibrary::LibraryPath());
    Report::Field(L"replies", HostText::PathToWide(folder.GetPath()));
    Report::Field(L"delivery", DeliveryText(options));
    Report::Field(L"watchdog", L"time-out error after " +
                                   HostText::Number(static_cast<std::int64_t>(options.m_timeout.count())) + L" ms");

    CHostAgents agents(library, Workflow::CCommandProcessor::Create("samplehost"));
    const int result = options.m_loadRequests != 0
                           ? CLoadRun(agents, options.m_loadRequests, options.m_loadThreads).Run()
                           : CSession(library, agents, service, options, settings).Run();

    // Nothing is delivered from here on.
    service.Stop();
    watchdog.Stop();
    const SServiceCounts counts = service.GetCounts();
    Report::Section(L"Service");
    Report::Field(L"replies", HostText::Number(counts.m_served) + L" delivered, " +
                                  HostText::Number(counts.m_undelivered) + L" refused by InvokeMessage");
    Report::Field(L"time-outs", HostText::Number(watchdog.GetTimeOutCount()) + L" answered by the watchdog");
    Report::Field(L"late replies", HostText::Number(counts.m_late) + L" dropped");
    Report::Field(L"withheld", HostText::Number(counts.m_withheld) + L" on purpose (--never)");
    Report::Field(L"unanswered", HostText::Number(counts.m_unanswered) + L" still queued at the end");
    return result;
  } catch (const std::exception& exception) {
    std::fprintf(stderr, "samplehost: %s\n", exception.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  ::SetConsoleOutputCP(CP_UTF8);
#endif
  SHostOptions options;
  std::string error;
  if (!ParseHostOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "samplehost: %s\n%s", error.c_str(), HostUsage());
    return 2;
  }
  if (options.m_help) {
    std::fputs(HostUsage(), stdout);
    return 0;
  }
  const std::filesystem::path data = HostText::WideToPath(CbDynamicLibrary::ExecutableDirectory()) / "samplehost-data";
  const std::filesystem::path replies = options.m_replies.empty() ? data / "replies" : options.m_replies;
  const std::filesystem::path settings =
      options.m_settings.empty() ? data / "settings" / "samplehost-settings.txt" : options.m_settings;

  CAgentLibrary library;
  if (!library.Load()) {
    std::fprintf(stderr, "samplehost: %s\n", HostText::Narrow(library.GetError()).c_str());
    return 1;
  }
  const int result = RunHost(library, options, replies, settings);

  // The container's objects run the library's code: release them before it goes.
  IOC::CContainer().Clear();
  CCallbackTable::Instance().Reset();
  if (!library.Unload()) {
    std::fprintf(stderr, "samplehost: %s\n", HostText::Narrow(library.GetError()).c_str());
    return 1;
  }
  Report::Section(L"Done");
  Report::Field(L"library", L"unloaded");
  return result;
}
