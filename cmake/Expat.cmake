# Provides the target EXPAT::EXPAT: Debian's libexpat on Linux, or, when
# SA_EXPAT_SOURCE_DIR names expat's source tree (the Windows cross build),
# a static build of those sources.
set(SA_EXPAT_SOURCE_DIR "" CACHE PATH "expat source tree to build instead of the system's libexpat")
if(TARGET EXPAT::EXPAT)
  return()
endif()
if(SA_EXPAT_SOURCE_DIR)
  message(FATAL_ERROR "building expat from SA_EXPAT_SOURCE_DIR is not wired up yet")
else()
  find_package(EXPAT REQUIRED)
endif()
