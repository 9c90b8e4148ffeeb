# Compile and link settings shared by every target of the project.

set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# sa_library(<target> <EXPORT_DEFINE> SOURCES ... [LINKS ...] [VERSION_SCRIPT file])
# A shared library of the project: its own export macro, hidden visibility,
# warnings on, no undefined symbols.
function(sa_library target export_define)
  cmake_parse_arguments(ARG "" "VERSION_SCRIPT" "SOURCES;LINKS;PRIVATE_LINKS" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES})
  target_compile_definitions(${target} PRIVATE ${export_define})
  target_link_libraries(${target} PUBLIC ${ARG_LINKS} PRIVATE ${ARG_PRIVATE_LINKS})
  sa_warnings(${target})
  if(WIN32)
    set_target_properties(${target} PROPERTIES PREFIX "")
  else()
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
    if(ARG_VERSION_SCRIPT)
      target_link_options(${target} PRIVATE -Wl,--version-script=${ARG_VERSION_SCRIPT})
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ARG_VERSION_SCRIPT})
    endif()
  endif()
endfunction()

function(sa_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra)
  endif()
endfunction()

if(WIN32)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
endif()

set(SA_SANITIZE "" CACHE STRING "Sanitizers: empty, 'address;undefined' or 'thread'")
if(SA_SANITIZE)
  list(JOIN SA_SANITIZE "," _sa_sanitizers)
  add_compile_options(-fsanitize=${_sa_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_sa_sanitizers})
endif()
