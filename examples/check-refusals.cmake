# Runs the sample host with arguments it must refuse, or with a session that
# cannot succeed, and checks each exit code and message on standard error.
# With HTTP, also a session whose service does not listen (127.0.0.1 port 1):
# no request is carried, and the host must say so.
#
#   cmake -DPROGRAM=<samplehost> [-DEMULATOR=<runner>] [-DHTTP=ON] -P check-refusals.cmake

cmake_minimum_required(VERSION 3.25)

set(failures 0)

# refuse(<what> CODE <exit code> MESSAGE <regex> ARGS <argument>...)
function(refuse what)
  cmake_parse_arguments(ARG "" "CODE;MESSAGE" "ARGS" ${ARGN})
  execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${ARG_ARGS}
    OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 120)
  string(REPLACE "\r" "" errors "${errors}")
  string(REPLACE ";" " " shown "${ARG_ARGS}")
  if(NOT result STREQUAL ARG_CODE OR NOT errors MATCHES "${ARG_MESSAGE}")
    message(SEND_ERROR "${what}: samplehost ${shown} ended with ${result} (${ARG_CODE} expected); "
                       "standard error, where '${ARG_MESSAGE}' was expected:\n${errors}")
    math(EXPR failures "${failures} + 1")
    set(failures ${failures} PARENT_SCOPE)
  else()
    message(STATUS "${what}: refused with ${result}")
  endif()
endfunction()

set(range "needs a number of milliseconds from 0 to 600000\n")
refuse("settings file missing" CODE 2 MESSAGE "settings file [^\n]*no-such-settings.txt does not exist"
  ARGS --settings no-such-settings.txt)
refuse("settings file a folder" CODE 2 MESSAGE "settings file [^\n]* does not exist or is no regular file"
  ARGS --settings .)
refuse("delay of 2^63-1 ms" CODE 2 MESSAGE "--delay-ms ${range}" ARGS --delay-ms 9223372036854775807)
refuse("delay beyond the range" CODE 2 MESSAGE "--delay-ms ${range}" ARGS --delay-ms 600001)
refuse("delay below zero" CODE 2 MESSAGE "--delay-ms ${range}" ARGS --delay-ms -1)
refuse("delay without a number" CODE 2 MESSAGE "--delay-ms ${range}" ARGS --delay-ms)
refuse("time-out of 2^63-1 ms" CODE 2 MESSAGE "--timeout-ms ${range}" ARGS --timeout-ms 9223372036854775807)
refuse("time-out of 2^64 ms" CODE 2 MESSAGE "--timeout-ms ${range}" ARGS --timeout-ms 18446744073709551616)
refuse("time-out beyond the range" CODE 2 MESSAGE "--timeout-ms ${range}" ARGS --timeout-ms 600001)
refuse("time-out not a number" CODE 2 MESSAGE "--timeout-ms ${range}" ARGS --timeout-ms 5s)
if(HTTP)
  refuse("no service listening" CODE 1 MESSAGE "no request of the session reached the service \\(12 could not"
    ARGS --service http://127.0.0.1:1 --timeout-ms 10000)
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) not refused as expected")
endif()
