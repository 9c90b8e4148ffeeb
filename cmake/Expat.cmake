# Provides the target EXPAT::EXPAT: Debian's libexpat on Linux, or, when
# SA_EXPAT_SOURCE_DIR names expat's source tree (the Windows cross build),
# a static library of those sources with XML_STATIC defined for its users.
# tools/fetch-windows-sources.sh fetches that tree; nothing is downloaded here.
set(SA_EXPAT_SOURCE_DIR "" CACHE PATH "expat source tree to build instead of the system's libexpat")
if(TARGET EXPAT::EXPAT)
  return()
endif()
if(NOT SA_EXPAT_SOURCE_DIR)
  find_package(EXPAT REQUIRED)
  return()
endif()

# Either expat's own folder or Debian's unpacked source package around it.
set(_sa_expat_dir ${SA_EXPAT_SOURCE_DIR})
if(NOT EXISTS ${_sa_expat_dir}/lib/expat.h AND EXISTS ${_sa_expat_dir}/expat/lib/expat.h)
  set(_sa_expat_dir ${_sa_expat_dir}/expat)
endif()
if(NOT EXISTS ${_sa_expat_dir}/lib/xmlparse.c)
  message(FATAL_ERROR "SA_EXPAT_SOURCE_DIR (${SA_EXPAT_SOURCE_DIR}) holds no expat sources: "
                      "run tools/fetch-windows-sources.sh first")
endif()

# The configuration Debian's own build uses: DTD and namespace support, 1024
# bytes of context, entropy from the system. Debian's security fixes test
# XML_DTD by value, so every switch is defined as 1.
set(_sa_expat_config "#pragma once\n#define XML_CONTEXT_BYTES 1024\n#define XML_DTD 1\n#define XML_NS 1\n")
if(CMAKE_C_BYTE_ORDER STREQUAL "BIG_ENDIAN")
  string(APPEND _sa_expat_config "#define BYTEORDER 4321\n#define WORDS_BIGENDIAN 1\n")
else()
  string(APPEND _sa_expat_config "#define BYTEORDER 1234\n")
endif()
if(NOT WIN32)
  include(CheckSymbolExists)
  check_symbol_exists(getrandom sys/random.h SA_EXPAT_HAVE_GETRANDOM)
  if(SA_EXPAT_HAVE_GETRANDOM)
    string(APPEND _sa_expat_config "#define HAVE_GETRANDOM 1\n")
  endif()
  string(APPEND _sa_expat_config "#define XML_DEV_URANDOM 1\n")
endif()
set(_sa_expat_config_dir ${CMAKE_BINARY_DIR}/_deps/expat)
file(CONFIGURE OUTPUT ${_sa_expat_config_dir}/expat_config.h CONTENT "${_sa_expat_config}")

add_library(sa_expat STATIC
  ${_sa_expat_dir}/lib/xmlparse.c
  ${_sa_expat_dir}/lib/xmlrole.c
  ${_sa_expat_dir}/lib/xmltok.c)
set_target_properties(sa_expat PROPERTIES C_VISIBILITY_PRESET hidden)
target_include_directories(sa_expat PRIVATE ${_sa_expat_config_dir}
                                    PUBLIC ${_sa_expat_dir}/lib)
target_compile_definitions(sa_expat PUBLIC XML_STATIC)
add_library(EXPAT::EXPAT ALIAS sa_expat)
