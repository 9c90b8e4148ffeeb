#pragma once

// Export macro of the persistence library.
#if defined(_WIN32)
#  if defined(PERSISTENCE_BUILDING)
#    define PERSISTENCE_API __declspec(dllexport)
#  else
#    define PERSISTENCE_API __declspec(dllimport)
#  endif
#else
#  define PERSISTENCE_API __attribute__((visibility("default")))
#endif
