/*
 * Returns the system's id of the calling thread.
 */
#include "base/cbthread.h"

unsigned int CbGetCurrentThreadId() noexcept { return static_cast<unsigned int>(::GetCurrentThreadId()); }
