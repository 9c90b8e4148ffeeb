# What `cmake --install` puts beside the libraries and headers: the CMake
# package (find_package(ServiceAgent CONFIG), targets ServiceAgent::<library>),
# the pkg-config file, on Windows the .def of the plain exports and the MinGW
# runtime DLLs. Included after every library is defined.
include(CMakePackageConfigHelpers)

set(SA_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ServiceAgent)
install(EXPORT ServiceAgentTargets NAMESPACE ServiceAgent:: DESTINATION ${SA_PACKAGE_DIR}
        FILE ServiceAgentTargets.cmake COMPONENT development)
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
get_property(_sa_libraries GLOBAL PROPERTY SA_LIBRARIES)
list(REMOVE_ITEM _sa_libraries serviceagent channel)
list(REVERSE _sa_libraries)
set(SA_PC_LIBS "-lserviceagent")
foreach(lib ${_sa_libraries})
  string(APPEND SA_PC_LIBS " -l${lib}")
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
configure_file(${CMAKE_CURRENT_LIST_DIR}/serviceagent.pc.in ${CMAKE_CURRENT_BINARY_DIR}/serviceagent.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/serviceagent.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
# serviceagent-channel: the channel and the base library its headers use.
if(TARGET channel)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/serviceagent-channel.pc.in ${CMAKE_CURRENT_BINARY_DIR}/serviceagent-channel.pc
                 @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/serviceagent-channel.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
endif()

if(WIN32)
  # serviceagent.def: the plain exports, from the list the export check holds
  # the DLL to. With it an MSVC host makes an import library for the C surface.
  set(_sa_list ${PROJECT_SOURCE_DIR}/tools/exports/serviceagent.${SA_EXPORT_TOOLCHAIN}.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_sa_list})
  file(STRINGS ${_sa_list} _sa_lines)
  set(_sa_def "LIBRARY serviceagent.dll\nEXPORTS\n")
  set(_sa_section "")
  foreach(line IN LISTS _sa_lines)
    string(STRIP "${line}" line)
    if(line MATCHES "^\\[(.*)\\]$")
      set(_sa_section ${CMAKE_MATCH_1})
    elseif(_sa_section STREQUAL "plain" AND line MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
      string(APPEND _sa_def "  ${line}\n")
    endif()
  endforeach()
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/serviceagent.def CONTENT "${_sa_def}")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/serviceagent.def
          DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
endif()

# The MinGW runtime the DLLs were linked against, beside them in bin/, so that
# the installed folder runs as it stands.
if(MINGW)
  option(SA_INSTALL_MINGW_RUNTIME "Install the MinGW runtime DLLs beside the project's DLLs" ON)
  if(SA_INSTALL_MINGW_RUNTIME)
    foreach(dll libstdc++-6.dll libwinpthread-1.dll libgcc_s_seh-1.dll libgcc_s_dw2-1.dll)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                      OUTPUT_VARIABLE _sa_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
      # The compiler echoes a bare name it cannot find.
      if(_sa_dll MATCHES "/")
        install(FILES ${_sa_dll} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
      endif()
    endforeach()
  endif()
endif()
