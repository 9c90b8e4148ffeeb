#pragma once

// Export macro of the resource library.
#if defined(_WIN32)
#  if defined(RESBASE_BUILDING)
#    define RESBASE_API __declspec(dllexport)
#  else
#    define RESBASE_API __declspec(dllimport)
#  endif
#else
#  define RESBASE_API __attribute__((visibility("default")))
#endif
