# Provides the INTERFACE target sa_curl, the HTTP client library the channel links:
#
# - Linux: Debian's libcurl (libcurl4-openssl-dev, TLS through OpenSSL).
# - MinGW: libcurl built here from Debian's curl source package, which
#   tools/fetch-windows-sources.sh unpacks into SA_CURL_SOURCE_DIR: TLS through
#   Schannel, HTTP and HTTPS only, no compression or other libraries. A static
#   library: linked into the DLL that uses it, curl exports nothing and no
#   libcurl.dll of another build, loaded by a host under the same name, can
#   take its place. Nothing is downloaded here.
#
# On Windows, curl is built with ENABLE_UNICODE: the file names it is given
# (CURLOPT_CAINFO and the like) are UTF-8, as on Linux.
set(SA_CURL_SOURCE_DIR "" CACHE PATH "curl source tree to build for the MinGW builds")
if(TARGET sa_curl)
  return()
endif()

if(NOT WIN32)
  find_package(CURL 7.88 COMPONENTS HTTP HTTPS)
  if(NOT CURL_FOUND)
    message(FATAL_ERROR "libcurl with HTTP and HTTPS not found: install libcurl4-openssl-dev "
                        "(tools/install-deps.sh linux)")
  endif()
  add_library(sa_curl INTERFACE)
  target_link_libraries(sa_curl INTERFACE CURL::libcurl)
  return()
endif()

if(NOT SA_CURL_SOURCE_DIR OR NOT EXISTS ${SA_CURL_SOURCE_DIR}/lib/easy.c
   OR NOT EXISTS ${SA_CURL_SOURCE_DIR}/include/curl/curl.h)
  message(FATAL_ERROR "SA_CURL_SOURCE_DIR (${SA_CURL_SOURCE_DIR}) holds no curl sources: "
                      "run tools/fetch-windows-sources.sh first")
endif()

# curl's own CMake build as an external project: configured and built when the
# project builds, beside the project's own compiling (its configure checks take
# about 40 s, one after another), with the options a curl user passes, in a
# cache of its own. Only the static library comes out.
include(ExternalProject)
cmake_host_system_information(RESULT _sa_cores QUERY NUMBER_OF_LOGICAL_CORES)
if(_sa_cores GREATER 8)
  set(_sa_cores 8)
endif()
set(SA_CURL_BUILD_JOBS ${_sa_cores} CACHE STRING "parallel jobs of curl's own build")

set(_sa_curl_dir ${CMAKE_BINARY_DIR}/_deps/curl)
set(_sa_curl_library ${_sa_curl_dir}/lib/libcurl.a)
set(_sa_curl_options
  -DBUILD_SHARED_LIBS=OFF
  -DBUILD_CURL_EXE=OFF
  -DBUILD_TESTING=OFF
  -DCURL_DISABLE_TESTS=ON
  -DENABLE_MANUAL=OFF
  -DCURL_ENABLE_EXPORT_TARGET=OFF
  -DPICKY_COMPILER=OFF
  -DENABLE_UNICODE=ON
  # TLS through Schannel; the trust store is Windows' own or the file the
  # channel names, never a path found on the build machine.
  -DCURL_ENABLE_SSL=ON
  -DCURL_USE_SCHANNEL=ON
  -DCURL_USE_OPENSSL=OFF
  -DCURL_USE_MBEDTLS=OFF
  -DCURL_USE_BEARSSL=OFF
  -DCURL_USE_NSS=OFF
  -DCURL_USE_WOLFSSL=OFF
  -DCURL_CA_BUNDLE=none
  -DCURL_CA_PATH=none
  -DCURL_CA_FALLBACK=OFF
  # HTTP (and HTTPS) only.
  -DHTTP_ONLY=ON
  -DCURL_DISABLE_LDAP=ON
  -DCURL_DISABLE_LDAPS=ON
  -DENABLE_WEBSOCKETS=OFF
  # No library beyond the system's.
  -DCURL_ZLIB=OFF
  -DCURL_BROTLI=OFF
  -DCURL_ZSTD=OFF
  -DCURL_USE_LIBSSH2=OFF
  -DCURL_USE_LIBSSH=OFF
  -DCURL_USE_LIBPSL=OFF
  -DCURL_USE_GSSAPI=OFF
  -DUSE_LIBIDN2=OFF
  -DUSE_WIN32_IDN=OFF
  -DUSE_NGHTTP2=OFF
  -DUSE_NGTCP2=OFF
  -DUSE_QUICHE=OFF
  -DUSE_MSH3=OFF
  -DENABLE_ARES=OFF)
ExternalProject_Add(sa_curl_build
  SOURCE_DIR ${SA_CURL_SOURCE_DIR}
  BINARY_DIR ${_sa_curl_dir}/build
  STAMP_DIR ${_sa_curl_dir}/stamp
  TMP_DIR ${_sa_curl_dir}/tmp
  DOWNLOAD_COMMAND ""
  UPDATE_COMMAND ""
  PATCH_COMMAND ""
  INSTALL_COMMAND ""
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    # libcurl.a in every configuration (a debug build would be libcurl-d.a).
    -DCMAKE_DEBUG_POSTFIX=
    -DCMAKE_ARCHIVE_OUTPUT_DIRECTORY=${_sa_curl_dir}/lib
    # Each configure check includes <windows.h>; curl's sources define
    # WIN32_LEAN_AND_MEAN before it too, so the checks find the same, faster.
    -DCMAKE_REQUIRED_DEFINITIONS=-DWIN32_LEAN_AND_MEAN
    ${_sa_curl_options}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target libcurl -j ${SA_CURL_BUILD_JOBS}
  BUILD_BYPRODUCTS ${_sa_curl_library})

# The system libraries a Schannel build of libcurl calls.
add_library(sa_curl_static STATIC IMPORTED)
set_target_properties(sa_curl_static PROPERTIES
  IMPORTED_LOCATION ${_sa_curl_library}
  INTERFACE_INCLUDE_DIRECTORIES ${SA_CURL_SOURCE_DIR}/include
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
  INTERFACE_LINK_LIBRARIES "ws2_32;bcrypt;advapi32;crypt32")
# Ninja builds the library file before any link that uses it (a byproduct of
# curl's build), and lets the users' sources compile meanwhile; other
# generators wait for all of curl's build first.
if(NOT CMAKE_GENERATOR MATCHES "Ninja")
  add_dependencies(sa_curl_static sa_curl_build)
endif()
add_library(sa_curl INTERFACE)
target_link_libraries(sa_curl INTERFACE sa_curl_static)
