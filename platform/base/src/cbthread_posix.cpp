/*
 * Asks the kernel once per thread, then returns the kept id.
 */
#include "base/cbthread.h"

#include <sys/syscall.h>
#include <unistd.h>

unsigned int CbGetCurrentThreadId() noexcept {
  thread_local const unsigned int id = static_cast<unsigned int>(::syscall(SYS_gettid));
  return id;
}
