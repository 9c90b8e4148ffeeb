# Runs the sample host and checks the key lines of its report, in order: the
# scripted session, a request the service never answers (the watchdog's
# time-out error), and a short load run. The values come from the reply files
# and the settings file beside the host; no check depends on timing (the
# watchdog's time-out is set far above any reply time, or the service never
# answers at all). With SERVICE, the URL of a running reference service, only
# the scripted session runs, over HTTP (check-service.sh starts the service).
#
#   cmake -DPROGRAM=<samplehost> [-DEMULATOR=<runner>] [-DSERVICE=<url>] -P check-session.cmake

cmake_minimum_required(VERSION 3.25)

# check_run(<what> ARGS <argument>... EXPECT <regex>...)
# Each regex must match in the output after the match before it.
function(check_run what)
  cmake_parse_arguments(ARG "" "" "ARGS;EXPECT" ${ARGN})
  execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${ARG_ARGS}
    OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 240)
  string(REPLACE "\r" "" output "${output}")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what}: samplehost ${ARG_ARGS} ended with ${result}\n${errors}\n${output}")
  endif()
  set(rest "${output}")
  foreach(pattern IN LISTS ARG_EXPECT)
    string(REGEX MATCH "${pattern}" found "${rest}")
    if(found STREQUAL "")
      message(FATAL_ERROR "${what}: no line matches '${pattern}' after the lines before it.\nReport:\n${output}")
    endif()
    string(FIND "${rest}" "${found}" at)
    string(LENGTH "${found}" length)
    math(EXPR at "${at} + ${length}")
    string(SUBSTRING "${rest}" ${at} -1 rest)
  endforeach()
  list(LENGTH ARG_EXPECT count)
  message(STATUS "${what}: ${count} key lines found")
endfunction()

set(session_lines
    "date and time +2024-05-17 09:41:27.350 UTC\\+02:00\n"
    "status text +\"Ready\"\n"
    "online +yes\n"
    "== Server\n"
    "name +\"talvor-main\"\n" "address +\"10.20.30.40\"\n" "port +4711\n"
    "== Patient manager\n"
    "manager id +7\n" "name +\"Ward 3 – Cardiology\"\n" "patients +1250\n"
    "== Patient list\n"
    "records +2\n"
    "P-000123 +Müller, Anna Lena, born 1970-01-31, F\n"
    "P-000125 +Müller, Jonas, born 2001-07-14, M\n"
    "== Patient data of P-000123\n"
    "address +\"Hauptstraße 5 / 12345 Musterstadt\"\n"
    "comment +\"Allergies: penicillin & latex\"\n"
    "revision +42\n"
    "== Error replies\n"
    "exception +ZuCExceptionQuorbin, thrown at cserviceagentpatientdata.h:105\n"
    "message +The patient was not found by the patient service at [^\n]*\n"
    "info value +1\n"
    "error code +100102\n"
    "formatted by +the class's formatter\n"
    "exception +ZuCExceptionTalvorServer, thrown at cserviceagenttalvorserver.h:107\n"
    "message +The server at [^\n]* could not be reached"
    "error code +100003\n"
    "exception +CbException, thrown at zucexceptionfactory.cpp:53\n"
    "error code +zucexceptionfactory.cpp:53\n"
    "formatted by +the generic fallback\n"
    "== Bad replies\n"
    # Cut off: what was read before the fault stays.
    "name +\"talvor-backup\"\n" "version +\"2.0\"\n" "address +\"\"\n" "port +0\n"
    # Another class: nothing is read.
    "name +\"\"\n" "version +\"\"\n" "address +\"\"\n" "port +0\n"
    # And the host carries on.
    "name +\"talvor-main\"\n"
    "InvokeMessage +false\n"
    "== Discovery data\n"
    "store before +TalvorServerIpAddress = uint32:0\n"
    "GetDiscoveryData +true\n"
    "server mode +manual\n"
    "server +192.168.1.100 port 4711\n"
    "server time-out +30000\n"
    "discovery server +192.168.1.1 port 4712\n"
    "store after +TalvorServerIpAddress = uint32:3232235876\n"
    "file after +TalvorServerIpAddress = uint32:3232235876\n"
    )
if(SERVICE)
  check_run("scripted session over HTTP"
    ARGS --timeout-ms 600000 --service ${SERVICE}
    EXPECT
      "service +${SERVICE}, over HTTP\n"
      ${session_lines}
      "== Channel\n"
      "replies +12 delivered, 0 refused"
      "error replies +0\n"
      "connections +[1-2] opened"
      "time-outs +0 "
      "library +unloaded\n")
  return()
endif()
check_run("scripted session"
  ARGS --timeout-ms 600000
  EXPECT
    "service +simulated in this process\n"
    ${session_lines}
    "== Service\n"
    "replies +12 delivered, 0 refused"
    "time-outs +0 "
    "library +unloaded\n")



# The session worked on a copy: the settings file beside the host is unchanged.
get_filename_component(bin ${PROGRAM} DIRECTORY)
file(READ ${bin}/samplehost-data/settings/samplehost-settings.txt settings)
if(NOT settings MATCHES "\nTalvorServerIpAddress += uint32:0\n")
  message(FATAL_ERROR "the settings file beside the host was changed:\n${settings}")
endif()

check_run("no reply, watchdog time-out"
  ARGS --agent server --never --timeout-ms 200
  EXPECT
    "delivery +never"
    "== Server\n"
    "exception +ZuCExceptionQuorbin, thrown at cserviceagenttalvorserver.h:107\n"
    "message +The patient service at [^\n]* did not answer in time"
    "error code +100107\n"
    "withheld +1 on purpose"
    "time-outs +1 answered by the watchdog\n"
    "library +unloaded\n")

check_run("load run"
  ARGS --load 400 --threads 4 --timeout-ms 600000
  EXPECT
    "== Load in process\n"
    "requests +400 on 4 threads"
    "latency +p50 [0-9.]+ ms, p99 [0-9.]+ ms\n"
    "right replies +400: 200 records, 200 not found\n"
    "wrong replies +0\n"
    "error replies +0\n"
    "replies +400 delivered, 0 refused"
    "library +unloaded\n")
