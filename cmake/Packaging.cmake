# CPack: `cpack --config <build>/CPackConfig.cmake` packs a build's install.
#   Linux    two .deb packages, libserviceagent<major> (the install component
#            "runtime": the shared libraries, LICENSE and the notices) and
#            libserviceagent-dev ("development": headers, links, CMake package,
#            pkg-config file), and one .tar.gz of the whole install
#   Windows  one .zip of the whole install (DLLs, MinGW runtime, import
#            libraries, .def, headers, CMake package, toolchain files)
# The runtime package's dependencies (libc6, libstdc++6, libexpat1, libcurl4
# when a library links it, ...) come from dpkg-shlibdeps over the libraries.
# Pack a Release build: a Debug build's libraries carry the postfix d.
set(CPACK_PACKAGE_NAME serviceagent)
set(CPACK_PACKAGE_VENDOR "Service agent proxies")
set(CPACK_PACKAGE_CONTACT "Service agent proxies maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Service agent proxies: agents that send their requests through a host callback")
set(CPACK_PACKAGE_DESCRIPTION
    "A shared library that a host process loads beside a container library. Its six service agents\n"
    "send their requests through a callback the host supplies and take the replies through\n"
    "InvokeMessage; the platform libraries it links come with it.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_COMPONENTS_ALL runtime development)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "The shared libraries")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "Headers, CMake package and pkg-config file of the shared libraries")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
else()
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_SYSTEM_NAME Linux-${CMAKE_SYSTEM_PROCESSOR})
  # Each archive holds the whole install; the .deb packages one component each.
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libserviceagent${PROJECT_VERSION_MAJOR})
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libserviceagent-dev)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
  # A shlibs file, so that packages built against the libraries depend on them.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  # The -dev package asks for the runtime package of its version.
  set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
endif()

include(CPack)
