/*
 * Makes IOC_API export or import symbols, by platform and IOC_BUILDING.
 */
#pragma once

#if defined(_WIN32)
#  if defined(IOC_BUILDING)
#    define IOC_API __declspec(dllexport)
#  else
#    define IOC_API __declspec(dllimport)
#  endif
#else
/* Holds even under -fvisibility=hidden. */
#  define IOC_API __attribute__((visibility("default")))
#endif
