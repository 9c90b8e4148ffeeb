// The sample host: loads the service agent library at run time, defines its
// agents in the container, binds their callbacks, and runs a scripted session
// (or a load run) against a simulated remote service in the same process, or
// against a service over HTTPS or HTTP through the channel (--service).

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#if defined(_WIN32)
#  include <windows.h>
#endif

#include "base/cbdynamiclibrary.h"
#include "cagentlibrary.h"
#include "ccallbacktable.h"
#if defined(SA_CHANNEL)
#  include "hostchannel.h"
#endif
#include "chostagents.h"
#include "cloadrun.h"
#include "creplybook.h"
#include "creplyfolder.h"
#include "creplyscript.h"
#include "crequestwatchdog.h"
#include "csession.h"
#include "csimulatedservice.h"
#include "ctemporarysettings.h"
#include "hosttext.h"
#include "ioc/ccontainer.h"
#include "report.h"
#include "serviceagent/version.h"
#include "shostoptions.h"
#include "workflow/icommandprocessor.h"

namespace {

constexpr std::chrono::milliseconds kDefaultTimeout{3000};

CStringW DeliveryText(const SHostOptions& options) {
  if (options.m_never) return L"never: waiting agents get no reply from the service";
  if (options.m_delay.count() == 0) return L"at once";
  return HostText::Number(static_cast<std::int64_t>(options.m_delay.count())) + L" ms late";
}

CStringW Milliseconds(std::chrono::milliseconds value) {
  return HostText::Number(static_cast<std::int64_t>(value.count())) + L" ms";
}

// The watchdog's time-out: --timeout-ms; else, over HTTP, TalvorServerTimeout
// of the discovery data (read from a copy of the settings file), in ms.
std::chrono::milliseconds RequestTimeout(const CAgentLibrary& library, const SHostOptions& options,
                                         const std::filesystem::path& settings, CStringW& source) {
  if (options.m_timeout) {
    source = L"--timeout-ms";
    return *options.m_timeout;
  }
  source = L"the default";
  if (options.m_services.empty()) return kDefaultTimeout;
  SDiscoveryData record;
  std::memset(&record, 0, sizeof(record));
  const CTemporarySettings copy(settings);
  if (!library.GetDiscoveryData()(&record) || record.m_serverTimeout == 0) {
    source = L"the default: the discovery data has no server time-out";
    return kDefaultTimeout;
  }
  source = L"TalvorServerTimeout; the discovery data's server " + HostText::FromRecord(record.m_serverAddress) +
           L" port " + HostText::Number(record.m_serverPort) + L" is not used, --service wins";
  return std::chrono::milliseconds(record.m_serverTimeout);
}

// True when requests failed and no reply of the service reached an agent.
bool CarriedNothing(std::uint64_t replies, std::uint64_t failures) { return failures != 0 && replies == 0; }

void ReportCounts(const SServiceCounts& counts) {
  Report::Field(L"replies", HostText::Number(counts.m_served) + L" delivered, " +
                                HostText::Number(counts.m_undelivered) + L" refused by InvokeMessage");
  Report::Field(L"late replies", HostText::Number(counts.m_late) + L" dropped");
  Report::Field(L"unanswered", HostText::Number(counts.m_unanswered) + L" still queued at the end");
}

int RunHost(const CAgentLibrary& library, const SHostOptions& options, const std::filesystem::path& replies,
            const std::filesystem::path& settings) {
  try {
    const CReplyFolder folder(replies);
    const CReplyBook book(folder);
    CReplyScript script;
    CStringW timeoutSource;
    const std::chrono::milliseconds timeout = RequestTimeout(library, options, settings, timeoutSource);
    CRequestWatchdog watchdog(library.InvokeMessage(), timeout);
    CSimulatedService service(book, script, library.InvokeMessage(), watchdog,
                              SServiceOptions{options.m_delay, options.m_never});
#if defined(SA_CHANNEL)
    // Built before any agent: bad options end the host here, with the channel's words.
    std::unique_ptr<Channel::CChannel> channel;
    if (!options.m_services.empty()) channel = MakeChannel(library, options, timeout, script);
#else
    if (!options.m_services.empty()) throw std::runtime_error("--service: this build has no channel (libcurl)");
#endif
    // The sink first: an agent bound to a callback that cannot reach the
    // service would wait for ever.
    CCallbackTable::Instance().SetSink(&service);
    watchdog.Start();
    service.Start();

    Report::Section(L"Sample host");
    Report::Field(L"library", CAgentLibrary::LibraryPath());
    Report::Field(L"replies", HostText::PathToWide(folder.GetPath()));
    if (!options.m_services.empty()) {
      std::string urls;
      for (const std::string& url : options.m_services) urls += (urls.empty() ? "" : ", ") + url;
      Report::Field(L"service", HostText::Widen(urls) + L", over HTTP");
    } else {
      Report::Field(L"service", L"simulated in this process");
      Report::Field(L"delivery", DeliveryText(options));
    }
    Report::Field(L"watchdog", L"time-out error after " + Milliseconds(timeout) + L" (" + timeoutSource + L")");

    CHostAgents agents(library, Workflow::CCommandProcessor::Create("samplehost"));
    int result = 0;
#if defined(SA_CHANNEL)
    const auto bindToChannel = [&channel](const std::string& name, EAgentKind kind) {
      BindToChannel(*channel, name, kind);
    };
    if (channel && options.m_loadRequests == 0) agents.BindThrough(bindToChannel);
#endif
    if (options.m_loadRequests == 0) {
      result = CSession(library, agents, script, options, settings).Run();
    } else {
      CLoadRun load(agents, options.m_loadRequests, options.m_loadThreads);
      // Over HTTP the same load runs in process first, as the baseline.
      const SLoadFigures inProcess = load.Run(L"Load in process");
      result = inProcess.m_wrong == 0 && inProcess.m_errors == 0 ? 0 : 1;
#if defined(SA_CHANNEL)
      if (channel) {
        agents.BindThrough(bindToChannel);
        const SLoadFigures overHttp = load.Run(L"Load over HTTP");
        CLoadRun::Compare(L"Load over HTTP against in process", overHttp, inProcess);
        if (overHttp.m_wrong != 0 || overHttp.m_errors != 0) result = 1;
      }
#endif
    }

    // Nothing is delivered from here on.
#if defined(SA_CHANNEL)
    if (channel) channel->Stop();
#endif
    service.Stop();
    watchdog.Stop();
    // What the session's requests came to: replies of the service, and the
    // requests answered with an error reply because they could not be carried.
    std::uint64_t sessionReplies = service.GetCounts().m_served;
    std::uint64_t sessionFailures = 0;
#if defined(SA_CHANNEL)
    if (channel) {
      const Channel::SChannelCounters counters = channel->GetCounters();
      sessionReplies = counters.m_replies;
      sessionFailures = counters.m_errorReplies;
    }
#endif
    if (options.m_services.empty() || options.m_loadRequests != 0) {
      const SServiceCounts counts = service.GetCounts();
      Report::Section(L"Service");
      ReportCounts(counts);
      Report::Field(L"withheld", HostText::Number(counts.m_withheld) + L" on purpose (--never)");
    }
#if defined(SA_CHANNEL)
    if (channel) ReportChannel(*channel);
#endif
    Report::Section(L"Watchdog");
    Report::Field(L"time-outs", HostText::Number(watchdog.GetTimeOutCount()) + L" answered by the watchdog");
    if (options.m_loadRequests == 0 && CarriedNothing(sessionReplies, sessionFailures)) {
      std::fprintf(stderr, "samplehost: no request of the session reached the service (%llu could not be carried)\n",
                   static_cast<unsigned long long>(sessionFailures));
      result = 1;
    }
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
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("samplehost %s\n", SERVICEAGENT_VERSION_STRING);
    return 0;
  }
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
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(settings, ignored)) {
    std::fprintf(stderr, "samplehost: the settings file %s does not exist or is no regular file\n",
                 HostText::Narrow(HostText::PathToWide(settings)).c_str());
    return 2;
  }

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
