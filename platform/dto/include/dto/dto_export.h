#pragma once

// Export macro of the DTO library.
#if defined(_WIN32)
#  if defined(DTO_BUILDING)
#    define DTO_API __declspec(dllexport)
#  else
#    define DTO_API __declspec(dllimport)
#  endif
#else
#  define DTO_API __attribute__((visibility("default")))
#endif
