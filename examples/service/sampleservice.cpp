// The reference service: answers the sample host's requests over HTTP from the
// reply files of a folder. See creferenceservice.h and servicewire.h.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#if defined(_WIN32)
#  include <windows.h>
#endif

#include "base/cbdynamiclibrary.h"
#include "creferenceservice.h"
#include "creplybook.h"
#include "creplyfolder.h"
#include "cstopsignal.h"
#include "hosttext.h"
#include "serviceagent/version.h"
#include "sreferenceserviceoptions.h"

int main(int argc, char** argv) {
#if defined(_WIN32)
  ::SetConsoleOutputCP(CP_UTF8);
#endif
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("sampleservice %s\n", SERVICEAGENT_VERSION_STRING);
    return 0;
  }
  SReferenceServiceOptions options;
  std::string error;
  if (!ParseReferenceServiceOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "sampleservice: %s\n%s", error.c_str(), ReferenceServiceUsage());
    return 2;
  }
  if (options.m_help) {
    std::fputs(ReferenceServiceUsage(), stdout);
    return 0;
  }
  const std::filesystem::path replies =
      options.m_replies.empty()
          ? HostText::WideToPath(CbDynamicLibrary::ExecutableDirectory()) / "samplehost-data" / "replies"
          : options.m_replies;
  try {
    const CReplyFolder folder(replies);
    const CReplyBook book(folder);
    CReferenceService service(book, options);
    // Before any other thread, so that they all leave the signals to it.
    const CStopSignal stop([&service] { service.Stop(); });
    const int port = service.Bind();
    if (port < 0) {
      std::fprintf(stderr, "sampleservice: cannot listen on %s port %d\n", options.m_address.c_str(), options.m_port);
      return 1;
    }
    const bool ipv6 = options.m_address.find(':') != std::string::npos;
    std::printf("sampleservice: listening on http://%s%s%s:%d, replies from %s\n", ipv6 ? "[" : "",
                options.m_address.c_str(), ipv6 ? "]" : "", port,
                HostText::Narrow(HostText::PathToWide(folder.GetPath())).c_str());
    std::fflush(stdout);
    if (!service.Run()) {
      std::fprintf(stderr, "sampleservice: the server stopped with an error\n");
      return 1;
    }
    std::printf("sampleservice: stopped after %llu agent requests\n",
                static_cast<unsigned long long>(service.GetRequestCount()));
    return 0;
  } catch (const std::exception& exception) {
    std::fprintf(stderr, "sampleservice: %s\n", exception.what());
    return 1;
  }
}
