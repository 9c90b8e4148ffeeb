#pragma once

// Export macro of the I/O library.
#if defined(_WIN32)
#  if defined(IOBASE_BUILDING)
#    define IOBASE_API __declspec(dllexport)
#  else
#    define IOBASE_API __declspec(dllimport)
#  endif
#else
#  define IOBASE_API __attribute__((visibility("default")))
#endif
