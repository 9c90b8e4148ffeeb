// The reference service: answers the sample host's requests over HTTP from the
// reply files of a folder. See creferenceservice.h and servicewire.h.

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/cbdynamiclibrary.h"
#include "creferenceservice.h"
#include "creplybook.h"
#include "creplyfolder.h"
#include "cstopsignal.h"
#include "hosttext.h"
#include "serviceagent/version.h"
#include "sreferenceserviceoptions.h"

// Exits with 2 for a bad command line, 1 when the service cannot start or an exception arrives,
// and 0 otherwise.
int main(int argc, char** argv) {
  // Recognised only as the sole argument; beside others it reaches the parser, whose table has no
  // such option.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("sampleservice %s\n", SERVICEAGENT_VERSION_STRING);
    return 0;
  }
  SReferenceServiceOptions options;
  std::string error;
  if (!ParseReferenceServiceOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "sampleservice: %s\n%s", error.c_str(), ReferenceServiceUsage().c_str());
    return 2;
  }
  // Looked at after the whole line has parsed, so a bad option next to --help still ends with 2.
  if (options.m_help) {
    std::fputs(ReferenceServiceUsage().c_str(), stdout);
    return 0;
  }
  const std::filesystem::path replies =
      options.m_replies.empty()
          ? HostText::WideToPath(CbDynamicLibrary::ExecutableDirectory()) / "samplehost-data" / "replies"
          : options.m_replies;
  // Each connection takes a descriptor: the soft limit raised to the hard one.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  try {
    // The order of these four objects matters: they are destroyed in reverse, so the stop signal
    // goes while the service it calls still exists, and the service goes before the book and
    // folder it was built on.
    const CReplyFolder folder(replies);
    const CReplyBook book(folder);
    CReferenceService service(book, options);
    // Before any other thread, so that they all leave the signals to it.
    const CStopSignal stop([&service] { service.Stop(); });
    const int port = service.Bind(error);
    if (port < 0) {
      std::fprintf(stderr, "sampleservice: cannot listen on %s port %d: %s\n", options.m_address.c_str(),
                   options.m_port, error.c_str());
      return 1;
    }
    if (!service.Start(error)) {
      std::fprintf(stderr, "sampleservice: %s\n", error.c_str());
      return 1;
    }
    const bool ipv6 = options.m_address.find(':') != std::string::npos;
    std::printf("sampleservice: listening on %s://%s%s%s:%d, replies from %s\n",
                options.m_tlsCert.empty() ? "http" : "https", ipv6 ? "[" : "", options.m_address.c_str(),
                ipv6 ? "]" : "", port, HostText::Narrow(HostText::PathToWide(folder.GetPath())).c_str());
    // Output to a pipe or file is block buffered, so without this a program waiting for the port
    // would not see the line while the service runs.
    std::fflush(stdout);
    service.Run();
    std::printf("sampleservice: stopped after %llu agent requests\n",
                static_cast<unsigned long long>(service.GetRequestCount()));
    return 0;
  } catch (const std::exception& exception) {
    std::fprintf(stderr, "sampleservice: %s\n", exception.what());
    return 1;
  }
}
