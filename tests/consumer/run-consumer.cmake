# cmake -P run-consumer.cmake: the consumer test's steps, one per MODE.
#   MODE=install      installs BUILD_DIR into STAGE (emptied first)
#   MODE=find_package builds the consumer in WORK_DIR with find_package and runs it
#   MODE=pkg_config   the same with pkg-config
#   MODE=headers      compiles each installed header on its own (CXX_FLAGS added)
#   MODE=components   configures components/ with a table of COMPONENTS lists
# Also: SOURCE_DIR (this folder), GENERATOR, CXX_COMPILER, TOOLCHAIN_FILE and
# EMULATOR (a cross build), BUILD_TYPE, PC_MODULE (serviceagent or serviceagentd). Fails on any failed step or when the
# consumer does not report "consumer: ok".
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${result}): ${command}\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "install")
  file(REMOVE_RECURSE ${STAGE})
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${STAGE})
  foreach(document LICENSE THIRD-PARTY-NOTICES.md)
    if(NOT EXISTS ${STAGE}/share/doc/serviceagent/${document})
      message(FATAL_ERROR "${document} is not installed in share/doc/serviceagent/")
    endif()
  endforeach()
  return()
endif()

if(MODE STREQUAL "headers")
  # Everything in include/ lies below the project's folder, which is the
  # include path: hosts write "base/cbtext.h", "serviceagent/serviceagent.h".
  set(include_dir ${STAGE}/include/serviceagent)
  file(GLOB top RELATIVE ${STAGE}/include ${STAGE}/include/*)
  if(NOT top STREQUAL "serviceagent")
    message(FATAL_ERROR "include/ holds more than the folder serviceagent/: ${top}")
  endif()
  file(GLOB_RECURSE headers RELATIVE ${include_dir} ${include_dir}/*.h)
  if(NOT headers)
    message(FATAL_ERROR "no headers installed in ${include_dir}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${CXX_FLAGS}")
  file(MAKE_DIRECTORY ${WORK_DIR})
  foreach(header ${headers})
    string(MAKE_C_IDENTIFIER ${header} stem)
    file(WRITE ${WORK_DIR}/${stem}.cpp "#include \"${header}\"\n")
    run(${CXX_COMPILER} -std=c++20 -fsyntax-only ${flags} -I${include_dir} ${WORK_DIR}/${stem}.cpp)
  endforeach()
  list(LENGTH headers count)
  message("${count} headers compile on their own")
  return()
endif()

set(configure ${CMAKE_COMMAND} -B ${WORK_DIR} -G ${GENERATOR}
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
if(TOOLCHAIN_FILE)
  list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE})
endif()
if(MODE STREQUAL "components")
  # Each case, fields split by "|", lists in a field by "/": the required
  # components, the optional ones ("-" for none), what configuring must do
  # (ok or fail), and regular expressions the output must match ("!" first:
  # must not match).
  set(cases
    "platform_ioc|-|ok|loaded: platform_ioc/loaded: platform_base/found platform_ioc: TRUE/!loaded: serviceagent"
    "serviceagent|-|ok|loaded: serviceagent/loaded: platform_persistence/loaded: platform_resbase"
    "platform_base|nosuch|ok|found platform_base: TRUE/found nosuch: FALSE/!loaded: platform_ioc"
    "serviceagent/nosuch|-|fail|has no component nosuch in .*; its components are: [a-z_, ]*platform_base, [a-z_, ]*serviceagent")
  foreach(case IN LISTS cases)
    string(REPLACE "/" ";" case "${case}")
    string(REGEX MATCH "^([^|]*)[|]([^|]*)[|]([^|]*)[|](.*)$" matched "${case}")
    set(required "${CMAKE_MATCH_1}")
    set(optional "${CMAKE_MATCH_2}")
    set(expect "${CMAKE_MATCH_3}")
    set(patterns "${CMAKE_MATCH_4}")
    if(optional STREQUAL "-")
      set(optional "")
    endif()
    file(REMOVE_RECURSE ${WORK_DIR})
    string(REPLACE ";" "," required "${required}")
    string(REPLACE ";" "," optional "${optional}")
    set(command ${configure} -S ${SOURCE_DIR}/components -DServiceAgent_DIR=${STAGE}/lib/cmake/ServiceAgent
        -DCMAKE_PREFIX_PATH=${STAGE} "-DCOMPONENTS=${required}" "-DOPTIONAL=${optional}")
    execute_process(COMMAND ${command} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    # CMake wraps the lines of a message.
    string(REGEX REPLACE "[ \t\r\n]+" " " output "${output}")
    if((expect STREQUAL "ok") AND NOT result EQUAL 0 OR (expect STREQUAL "fail") AND result EQUAL 0)
      message(FATAL_ERROR "components ${required} (optional: ${optional}): expected ${expect}, got ${result}\n${output}")
    endif()
    foreach(pattern IN LISTS patterns)
      if(pattern MATCHES "^!(.*)$")
        if(output MATCHES "${CMAKE_MATCH_1}")
          message(FATAL_ERROR "components ${required}: the output matches ${CMAKE_MATCH_1}\n${output}")
        endif()
      elseif(NOT output MATCHES "${pattern}")
        message(FATAL_ERROR "components ${required}: the output does not match ${pattern}\n${output}")
      endif()
    endforeach()
    message("components ${required} (optional: ${optional}): ${expect} as expected")
  endforeach()
  return()
endif()

if(MODE STREQUAL "find_package")
  # A cross toolchain searches only below its root: name the package folder itself.
  list(APPEND configure -DServiceAgent_DIR=${STAGE}/lib/cmake/ServiceAgent -DCMAKE_PREFIX_PATH=${STAGE})
elseif(MODE STREQUAL "pkg_config")
  list(APPEND configure -DCONSUMER_WITH_PKGCONFIG=ON -DCONSUMER_PKGCONFIG_MODULE=${PC_MODULE})
  # Only the staged library's .pc file, never the system's.
  set(ENV{PKG_CONFIG_LIBDIR} ${STAGE}/lib/pkgconfig)
  unset(ENV{PKG_CONFIG_PATH})
else()
  message(FATAL_ERROR "unknown MODE: ${MODE}")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
run(${configure} -S ${SOURCE_DIR})
run(${CMAKE_COMMAND} --build ${WORK_DIR})
if(EXISTS ${WORK_DIR}/consumer.exe)
  set(program ${WORK_DIR}/consumer.exe)
  # Beside the executable, so that it runs without the emulator's search path.
  foreach(dll libstdc++-6.dll libwinpthread-1.dll)
    if(NOT EXISTS ${WORK_DIR}/${dll})
      message(FATAL_ERROR "${dll} was not copied beside the consumer")
    endif()
  endforeach()
else()
  set(program ${WORK_DIR}/consumer)
endif()
run(${EMULATOR} ${program})
message("${output}")
if(NOT output MATCHES "consumer: ok")
  message(FATAL_ERROR "the consumer did not report success")
endif()
