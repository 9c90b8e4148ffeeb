# Compile and link settings shared by every target of the project.

include(GNUInstallDirs)

# Every installed header lies below one folder of the project's, so that a
# system prefix holds no generic top-level folder (base/, dto/, ...). Hosts
# put this folder on their include path and keep "base/cbtext.h".
set(SA_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/serviceagent)

# Debug libraries carry a postfix (libserviceagentd.so.1, serviceagentd.dll,
# libserviceagentd.dll.a), so that a Debug and a Release install share one
# prefix. SA_LIBRARY_POSTFIX is the postfix of this build's configuration
# (single-configuration generators); programs of the tree that load a library
# by path get it as the wide text SA_LIBRARY_POSTFIX (sa_library_postfix()).
set(SA_DEBUG_POSTFIX d CACHE STRING "File name postfix of the libraries in a Debug build")
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(SA_LIBRARY_POSTFIX ${SA_DEBUG_POSTFIX})
else()
  set(SA_LIBRARY_POSTFIX "")
endif()
function(sa_library_postfix target)
  target_compile_definitions(${target} PRIVATE "SA_LIBRARY_POSTFIX=L\"${SA_LIBRARY_POSTFIX}\"")
endfunction()

set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# Installed libraries find each other beside themselves.
if(APPLE)
  set(CMAKE_INSTALL_RPATH @loader_path)
elseif(NOT WIN32)
  set(CMAKE_INSTALL_RPATH $ORIGIN)
endif()

# __FILE__ names a file relative to the source root (dataaccess/serviceagent/x.h),
# as exceptions carry it, wherever the tree was built. Debug information keeps
# the full paths.
add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=>)

# The toolchain's name in tools/exports/<library>.<toolchain>.txt.
if(NOT WIN32)
  set(SA_EXPORT_TOOLCHAIN linux)
elseif(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(SA_EXPORT_TOOLCHAIN win64)
else()
  set(SA_EXPORT_TOOLCHAIN win32)
endif()

# Linker version script of every Linux library that names none of its own.
set(SA_DEFAULT_VERSION_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/library.map)
set(SA_VERSIONINFO_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/versioninfo.rc.in)

# sa_library(<target> <EXPORT_DEFINE> [DESCRIPTION text] SOURCES ... [LINKS ...] [PRIVATE_LINKS ...]
#            [HEADER_DIR dir] [VERSION_SCRIPT file] [PACKAGE_DEPENDENCIES package...])
# A shared library of the project: its own export macro, hidden visibility,
# warnings on, no undefined symbols, the project's version (SOVERSION on
# Linux, a VERSIONINFO resource with DESCRIPTION in a DLL). On Linux a version
# script (the default one unless given) makes its dynamic symbol table exact.
# On 32-bit Windows the __stdcall exports keep their plain names (Bind, not
# Bind@8). HEADER_DIR is its public include folder: a usage requirement in the
# build, installed as it stands below SA_INSTALL_INCLUDEDIR. The library is
# installed into an export set of its own, ServiceAgent-<target>, which
# cmake/Package.cmake makes a component of the CMake package
# (ServiceAgent::<target>), and recorded in the global property SA_LIBRARIES.
# PACKAGE_DEPENDENCIES names the packages whose targets LINKS uses (CURL for
# CURL::libcurl): the CMake package finds them before it loads the component.
function(sa_library target export_define)
  cmake_parse_arguments(ARG "" "VERSION_SCRIPT;DESCRIPTION;HEADER_DIR"
                        "SOURCES;LINKS;PRIVATE_LINKS;PACKAGE_DEPENDENCIES" ${ARGN})
  if(NOT ARG_DESCRIPTION)
    set(ARG_DESCRIPTION "Service agent proxies: ${target}")
  endif()
  add_library(${target} SHARED ${ARG_SOURCES})
  add_library(ServiceAgent::${target} ALIAS ${target})
  target_compile_definitions(${target} PRIVATE ${export_define})
  target_link_libraries(${target} PUBLIC ${ARG_LINKS} PRIVATE ${ARG_PRIVATE_LINKS})
  target_compile_features(${target} PUBLIC cxx_std_20)
  if(ARG_HEADER_DIR)
    get_filename_component(header_dir ${ARG_HEADER_DIR} ABSOLUTE)
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${header_dir}>
                                                $<INSTALL_INTERFACE:${SA_INSTALL_INCLUDEDIR}>)
    install(DIRECTORY ${header_dir}/ DESTINATION ${SA_INSTALL_INCLUDEDIR} COMPONENT development
            FILES_MATCHING PATTERN "*.h")
  endif()
  set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
                                             DEBUG_POSTFIX "${SA_DEBUG_POSTFIX}")
  sa_warnings(${target})
  set_property(GLOBAL APPEND PROPERTY SA_LIBRARIES ${target})
  set_property(GLOBAL PROPERTY SA_PACKAGE_DEPENDENCIES_${target} ${ARG_PACKAGE_DEPENDENCIES})
  install(TARGETS ${target} EXPORT ServiceAgent-${target}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  if(WIN32)
    set_target_properties(${target} PROPERTIES PREFIX "")
    sa_versioninfo(${target} "${ARG_DESCRIPTION}")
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

# The DLL's VERSIONINFO resource: file and product version from project(VERSION),
# the description given, the file names of the target.
function(sa_versioninfo target description)
  set(SA_RC_DESCRIPTION "${description}")
  set(SA_RC_FILE_NAME ${target}${SA_LIBRARY_POSTFIX}.dll)
  set(SA_RC_INTERNAL_NAME ${target})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_versioninfo.rc)
  configure_file(${SA_VERSIONINFO_TEMPLATE} ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# sa_windows_api(<target>...): the target includes <windows.h>; it gets the
# slim header without the min/max macros.
function(sa_windows_api)
  if(WIN32)
    foreach(target ${ARGN})
      target_compile_definitions(${target} PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)
    endforeach()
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
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:-Wall -Wextra>)
  endif()
endfunction()

if(MINGW)
  enable_language(RC)
  # One libgcc for the whole process: exceptions cross the DLLs, and on i686
  # (DWARF unwinding) a static libgcc per DLL breaks that.
  add_link_options(-shared-libgcc)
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
