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

// An interface whose members are all pure or inline, so that its type
// information and vtable come from its header wherever it is used: a host that
// loads the library at run time needs nothing of the library to use or cast it.
// Neither imported nor exported on Windows; default visibility on Linux, so that
// all modules share one type information.
#if defined(_WIN32)
#  define SERVICEAGENT_INTERFACE
#else
#  define SERVICEAGENT_INTERFACE __attribute__((visibility("default")))
#endif
