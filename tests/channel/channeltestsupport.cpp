/*
 * Asks the operating system for the process's highest memory use so far, not its current use, and
 * rounds it down to whole MiB.
 */
#include "channeltestsupport.h"

#if defined(_WIN32)
#  include <windows.h>

#  include <psapi.h>
#else
#  include <sys/resource.h>
#endif

#include <stdexcept>

namespace channeltest {

long PeakMemoryMib() {
#if defined(_WIN32)
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters)))
    throw std::runtime_error("the process's memory counters do not read");
  return static_cast<long>(counters.PeakWorkingSetSize / (1024 * 1024));
#else
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // Linux counts ru_maxrss in KiB, not bytes, so one division suffices: 204800 gives 200.
  return usage.ru_maxrss / 1024;
#endif
}

}  // namespace channeltest
