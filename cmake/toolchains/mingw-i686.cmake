# 32-bit Windows DLLs with MinGW-w64 (posix threads, DWARF unwinding).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(SA_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
