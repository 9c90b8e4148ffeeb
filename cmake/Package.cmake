# What `cmake --install` puts beside the libraries and headers: the CMake
# package (find_package(ServiceAgent CONFIG), targets ServiceAgent::<library>),
# the pkg-config file, the licence and the third-party notices, on Windows the
# .def of the plain exports and the MinGW runtime DLLs. Included after every
# library is defined.
include(CMakePackageConfigHelpers)

# The MinGW runtime the DLLs were linked against, beside them in bin/, so that
# the installed folder runs as it stands. The package names them to hosts as
# ServiceAgent_RUNTIME_DLLS.
set(SA_PACKAGE_RUNTIME_DLLS "")
if(MINGW)
  option(SA_INSTALL_MINGW_RUNTIME "Install the MinGW runtime DLLs beside the project's DLLs" ON)
  if(SA_INSTALL_MINGW_RUNTIME)
    foreach(dll libstdc++-6.dll libwinpthread-1.dll libgcc_s_seh-1.dll libgcc_s_dw2-1.dll)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                      OUTPUT_VARIABLE _sa_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
      # The compiler echoes a bare name it cannot find.
      if(_sa_dll MATCHES "/")
        install(FILES ${_sa_dll} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
        list(APPEND SA_PACKAGE_RUNTIME_DLLS ${dll})
      endif()
    endforeach()
  endif()
endif()

# Each library of SA_LIBRARIES (every sa_library) is a component of the
# package, named as its target: its own targets file
# ServiceAgent-<library>-targets.cmake (and one per configuration), and a line
# of the component table in ServiceAgentConfig.cmake naming the libraries of
# the project it links, which the package loads first, and the packages it
# needs found (sa_library's PACKAGE_DEPENDENCIES).
set(SA_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ServiceAgent)
get_property(_sa_libraries GLOBAL PROPERTY SA_LIBRARIES)
set(SA_PACKAGE_COMPONENTS "")
foreach(lib IN LISTS _sa_libraries)
  install(EXPORT ServiceAgent-${lib} NAMESPACE ServiceAgent:: DESTINATION ${SA_PACKAGE_DIR}
          FILE ServiceAgent-${lib}-targets.cmake COMPONENT development)
  get_target_property(_sa_links ${lib} LINK_LIBRARIES)
  set(_sa_requires "")
  foreach(link IN LISTS _sa_links)
    if(link IN_LIST _sa_libraries)
      list(APPEND _sa_requires ${link})
    endif()
  endforeach()
  get_property(_sa_dependencies GLOBAL PROPERTY SA_PACKAGE_DEPENDENCIES_${lib})
  string(APPEND SA_PACKAGE_COMPONENTS "set(_ServiceAgent_requires_${lib} \"${_sa_requires}\")\n"
                                      "set(_ServiceAgent_dependencies_${lib} \"${_sa_dependencies}\")\n")
  set(_sa_requires_${lib} ${_sa_requires})
endforeach()
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ServiceAgentConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/ServiceAgentConfig.cmake
  INSTALL_DESTINATION ${SA_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ServiceAgentConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ServiceAgentConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/ServiceAgentConfigVersion.cmake
        DESTINATION ${SA_PACKAGE_DIR} COMPONENT development)

# pkg-config: one module, serviceagent, with every platform library the
# service agent library links (a host that links it uses their headers too).
# A Debug build installs it as serviceagentd (serviceagentd.pc, the libraries
# with the postfix), so that both lie side by side.
# The libraries in reverse order of definition: each before those it links.
set(_sa_pc_libraries "")
foreach(lib IN LISTS _sa_libraries)
  if(lib IN_LIST _sa_requires_serviceagent)
    list(PREPEND _sa_pc_libraries ${lib})
  endif()
endforeach()
set(SA_PC_LIBS "-lserviceagent${SA_LIBRARY_POSTFIX}")
foreach(lib ${_sa_pc_libraries})
  string(APPEND SA_PC_LIBS " -l${lib}${SA_LIBRARY_POSTFIX}")
endforeach()
set(SA_PC_CFLAGS "")
set(SA_PC_LIBS_PRIVATE "")
if(WIN32)
  set(SA_PC_CFLAGS " -DUNICODE -D_UNICODE")
else()
  set(SA_PC_LIBS_PRIVATE "-pthread")
endif()
# The prefix relative to the .pc file, so that the installed folder may move.
file(RELATIVE_PATH SA_PC_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" SA_PC_PREFIX "${SA_PC_PREFIX}")
set(SA_PC_NAME serviceagent${SA_LIBRARY_POSTFIX})
configure_file(${CMAKE_CURRENT_LIST_DIR}/serviceagent.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${SA_PC_NAME}.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${SA_PC_NAME}.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
# serviceagent-channel (serviceagent-channeld for Debug): the channel and the
# base library its headers use.
if(TARGET channel)
  set(_sa_channel_pc serviceagent-channel${SA_LIBRARY_POSTFIX}.pc)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/serviceagent-channel.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${_sa_channel_pc}
                 @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${_sa_channel_pc}
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
endif()

if(WIN32)
  # serviceagent.def (serviceagentd.def for the Debug DLL): the plain exports,
  # from the list the export check holds the DLL to. With it an MSVC host
  # makes an import library for the C surface.
  set(_sa_list ${PROJECT_SOURCE_DIR}/tools/exports/serviceagent.${SA_EXPORT_TOOLCHAIN}.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_sa_list})
  file(STRINGS ${_sa_list} _sa_lines)
  set(_sa_def "LIBRARY serviceagent${SA_LIBRARY_POSTFIX}.dll\nEXPORTS\n")
  set(_sa_section "")
  foreach(line IN LISTS _sa_lines)
    string(STRIP "${line}" line)
    if(line MATCHES "^\\[(.*)\\]$")
      set(_sa_section ${CMAKE_MATCH_1})
    elseif(_sa_section STREQUAL "plain" AND line MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
      string(APPEND _sa_def "  ${line}\n")
    endif()
  endforeach()
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/serviceagent${SA_LIBRARY_POSTFIX}.def CONTENT "${_sa_def}")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/serviceagent${SA_LIBRARY_POSTFIX}.def
          DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
endif()


# The project's licence and the notices of what the installed files ship,
# compile in or link, beside the libraries' other documents.
set(SA_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/serviceagent)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES.md
        DESTINATION ${SA_INSTALL_DOCDIR} COMPONENT runtime)

# The MinGW toolchain files, for a Windows host built against the install
# (--toolchain <prefix>/share/serviceagent/toolchains/mingw-x86_64.cmake).
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/toolchains/mingw-common.cmake
                ${PROJECT_SOURCE_DIR}/cmake/toolchains/mingw-x86_64.cmake
                ${PROJECT_SOURCE_DIR}/cmake/toolchains/mingw-i686.cmake
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/serviceagent/toolchains COMPONENT development)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/Packaging.cmake)
