#pragma once

#include "base/base_export.h"

// The id of the calling thread, as a 32-bit number.
BASE_API unsigned int CbGetCurrentThreadId() noexcept;

#if defined(_WIN32)
// On Windows this is the system's own function.
extern "C" __declspec(dllimport) unsigned long __stdcall GetCurrentThreadId(void);
#else
inline unsigned int GetCurrentThreadId() noexcept { return CbGetCurrentThreadId(); }
#endif
