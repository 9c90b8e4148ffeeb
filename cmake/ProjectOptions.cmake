# Compile and link settings shared by every target of the project.

set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# Linker version script of every Linux library that names none of its own.
set(SA_DEFAULT_VERSION_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/library.map)

# sa_library(<target> <EXPORT_DEFINE> SOURCES ... [LINKS ...] [PRIVATE_LINKS ...] [VERSION_SCRIPT file])
# A shared library of the project: its own export macro, hidden visibility,
# warnings on, no undefined symbols. On Linux a version script (the default
# one unless given) makes its dynamic symbol table exact. On 32-bit Windows
# the __stdcall exports keep their plain names (Bind, not Bind@8).
# Every such target is recorded in the global property SA_LIBRARIES.
function(sa_library target export_define)
  cmake_parse_arguments(ARG "" "VERSION_SCRIPT" "SOURCES;LINKS;PRIVATE_LINKS" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES})
  target_compile_definitions(${target} PRIVATE ${export_define})
  target_link_libraries(${target} PUBLIC ${ARG_LINKS} PRIVATE ${ARG_PRIVATE_LINKS})
  sa_warnings(${target})
  set_property(GLOBAL APPEND PROPERTY SA_LIBRARIES ${target})
  if(WIN32)
    set_target_properties(${target} PROPERTIES PREFIX "")
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      sa_undecorated_exports(${target})
    endif()
  else()
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
    if(NOT ARG_VERSION_SCRIPT)
      set(ARG_VERSION_SCRIPT ${SA_DEFAULT_VERSION_SCRIPT})
    endif()
    get_filename_component(script ${ARG_VERSION_SCRIPT} ABSOLUTE)
    target_link_options(${target} PRIVATE -Wl,--version-script=${script})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
  endif()
endfunction()

# i686: the DLL exports Bind@8 as Bind (--kill-at). The linker's .def then
# reads "Bind = Bind@8"; made back into "Bind@8" and run through dlltool with
# the same rule, it gives an import library whose _Bind@8 (what callers of a
# __stdcall function reference) resolves to the DLL's Bind.
function(sa_undecorated_exports target)
  if(NOT CMAKE_DLLTOOL)
    message(FATAL_ERROR "CMAKE_DLLTOOL is not set: use cmake/toolchains/mingw-i686.cmake")
  endif()
  set(def ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
  target_link_options(${target} PRIVATE -Wl,--kill-at -Wl,--output-def,${def})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND sed -E -i "s/^([[:space:]]*)[^[:space:]=]+ = ([^[:space:]]+@[0-9]+)/\\1\\2/" ${def}
    COMMAND ${CMAKE_DLLTOOL} --kill-at --input-def ${def}
            --dllname $<TARGET_FILE_NAME:${target}> --output-lib $<TARGET_LINKER_FILE:${target}>
    COMMENT "Import library of ${target} for undecorated exports"
    VERBATIM)
endfunction()

function(sa_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra)
  endif()
endfunction()

if(WIN32)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
  if(MINGW)
    # One libgcc for the whole process: exceptions cross the DLLs, and on i686
    # (DWARF unwinding) a static libgcc per DLL breaks that.
    add_link_options(-shared-libgcc)
  endif()
endif()

set(SA_SANITIZE "" CACHE STRING "Sanitizers: empty, 'address;undefined' or 'thread'")
if(SA_SANITIZE)
  list(JOIN SA_SANITIZE "," _sa_sanitizers)
  add_compile_options(-fsanitize=${_sa_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_sa_sanitizers})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # clang links its sanitizer runtimes into executables only; shared libraries
    # (linked with --no-undefined) need the shared runtime.
    add_link_options(-shared-libsan)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-resource-dir
                    OUTPUT_VARIABLE _sa_clang_resources OUTPUT_STRIP_TRAILING_WHITESPACE)
    add_link_options(-Wl,-rpath,${_sa_clang_resources}/lib/linux)
  endif()
endif()
