# Provides the INTERFACE target sa_curl, the HTTP client library the channel links:
#
# - Linux: Debian's libcurl (libcurl4-openssl-dev, TLS through OpenSSL).
# - MinGW: libcurl built here from Debian's curl source package, which
#   tools/fetch-windows-sources.sh unpacks into SA_CURL_SOURCE_DIR: TLS through
#   Schannel, HTTP and HTTPS only, no compression or other libraries, a shared
#   libcurl.dll in the output folder beside the project's DLLs, installed with
#   them (component runtime). Nothing is downloaded here.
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

# curl's own CMake build, in the project's build graph (one -j for all, its
# configure checks cached with the project's). block() keeps its settings
# (BUILD_SHARED_LIBS among them) away from the rest of the project. Its
# options are set as plain variables; CMP0126 lets them stand beside the
# cache entries its set(CACHE) calls create.
# EXCLUDE_FROM_ALL keeps curl's install rules (headers, curl-config, its CMake
# package) out of the project's; the library itself is built with everything.
block()
  set(CMAKE_POLICY_DEFAULT_CMP0126 NEW)
  # Its configure checks include <windows.h> each; curl's sources define
  # WIN32_LEAN_AND_MEAN before it too, so the checks find the same, faster.
  list(APPEND CMAKE_REQUIRED_DEFINITIONS -DWIN32_LEAN_AND_MEAN)
  set(BUILD_SHARED_LIBS ON)
  set(BUILD_CURL_EXE OFF)
  set(BUILD_TESTING OFF)
  set(CURL_DISABLE_TESTS ON)
  set(ENABLE_MANUAL OFF)
  set(CURL_ENABLE_EXPORT_TARGET OFF)
  set(PICKY_COMPILER OFF)
  set(ENABLE_UNICODE ON)

  set(CURL_ENABLE_SSL ON)
  set(CURL_USE_SCHANNEL ON)
  # The trust store is Windows' own or the file the channel names, never a
  # path found on the build machine.
  set(CURL_CA_BUNDLE none)
  set(CURL_CA_PATH none)
  set(CURL_CA_FALLBACK OFF)
  foreach(backend OPENSSL MBEDTLS BEARSSL NSS WOLFSSL)
    set(CURL_USE_${backend} OFF)
  endforeach()

  # HTTP (and HTTPS) only.
  set(HTTP_ONLY ON)
  set(CURL_DISABLE_LDAP ON)
  set(CURL_DISABLE_LDAPS ON)
  set(ENABLE_WEBSOCKETS OFF)

  # No library beyond the system's.
  set(CURL_ZLIB OFF)
  set(CURL_BROTLI OFF)
  set(CURL_ZSTD OFF)
  set(CURL_USE_LIBSSH2 OFF)
  set(CURL_USE_LIBSSH OFF)
  set(CURL_USE_LIBPSL OFF)
  set(CURL_USE_GSSAPI OFF)
  set(USE_LIBIDN2 OFF)
  set(USE_WIN32_IDN OFF)
  set(USE_NGHTTP2 OFF)
  set(USE_NGTCP2 OFF)
  set(USE_QUICHE OFF)
  set(USE_MSH3 OFF)
  set(ENABLE_ARES OFF)

  add_subdirectory(${SA_CURL_SOURCE_DIR} ${CMAKE_BINARY_DIR}/_deps/curl-build EXCLUDE_FROM_ALL)
endblock()

if(NOT TARGET libcurl)
  message(FATAL_ERROR "curl's build in ${SA_CURL_SOURCE_DIR} defined no target libcurl")
endif()

# libcurl.dll in every configuration (curl's own build names a debug one libcurl-d.dll).
set_target_properties(libcurl PROPERTIES EXCLUDE_FROM_ALL FALSE DEBUG_POSTFIX "")
add_library(sa_curl INTERFACE)
target_link_libraries(sa_curl INTERFACE libcurl)
install(FILES $<TARGET_FILE:libcurl> DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
