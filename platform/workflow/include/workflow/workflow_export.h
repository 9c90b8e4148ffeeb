/*
 * Exports marked symbols while the library is built, imports them elsewhere.
 */
#pragma once

#if defined(_WIN32)
#  if defined(WORKFLOW_BUILDING)
#    define WORKFLOW_API __declspec(dllexport)
#  else
#    define WORKFLOW_API __declspec(dllimport)
#  endif
#else
#  define WORKFLOW_API __attribute__((visibility("default")))
#endif
