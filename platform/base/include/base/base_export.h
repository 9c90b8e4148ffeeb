#pragma once

// Export macro of the base library, and the calling convention of plain exports.
#if defined(_WIN32)
#  if defined(BASE_BUILDING)
#    define BASE_API __declspec(dllexport)
#  else
#    define BASE_API __declspec(dllimport)
#  endif
#else
#  define BASE_API __attribute__((visibility("default")))
#endif

// Calling convention of the plain exported functions: __stdcall on 32-bit Windows.
#if defined(_WIN32) && !defined(_WIN64)
#  define CB_STDCALL __stdcall
#else
#  define CB_STDCALL
#endif
