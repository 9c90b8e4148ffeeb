#pragma once

#include "base/base_export.h"

// Export macro of the service agent library.
#if defined(_WIN32)
#  if defined(SERVICEAGENT_BUILDING)
#    define SERVICEAGENT_API __declspec(dllexport)
#  else
#    define SERVICEAGENT_API __declspec(dllimport)
#  endif
#else
#  define SERVICEAGENT_API __attribute__((visibility("default")))
#endif
