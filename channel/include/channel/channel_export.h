#pragma once

// Export macro of the channel library.
#if defined(_WIN32)
#  if defined(CHANNEL_BUILDING)
#    define CHANNEL_API __declspec(dllexport)
#  else
#    define CHANNEL_API __declspec(dllimport)
#  endif
#else
#  define CHANNEL_API __attribute__((visibility("default")))
#endif
