#!/usr/bin/env bash
# Runs the sample host against the reference service over HTTP on loopback and
# checks the key lines of the host's report and the service's log, in order.
# Each scenario starts its service on port 0, reads the port the service
# prints, and stops the service when done (or kills it, on purpose). Every wait
# is bounded; no check depends on timing.
#
#   check-service.sh SCENARIO SAMPLEHOST SAMPLESERVICE CMAKE [EMULATOR]
#
# With EMULATOR (tools/wine-run.sh), the host runs through it; the service is
# always the Linux one. An empty SAMPLESERVICE skips the scenario (exit 77).
#
#   session    the scripted session over HTTP (the checks of check-session.cmake)
#   faults     a reply cut off, an HTTP error, an error reply, a reply longer
#              than the reader takes, a refused connection: each reaches the
#              agent as an error reply, counted by the channel under its cause
#   never      a service that never answers: the deadline, TalvorServerTimeout
#              of the settings, fires
#   killed     the service killed during a load run: every request after the
#              kill ends in an error reply, and the host ends normally
#   load       a load run on 8 threads, every reply checked against its request
#   late       a load run in which the service never answers 1 % of the requests:
#              each of them gets the time-out error, and no reply that comes
#              after the deadline is taken for a later request
#   badinput   bad requests get HTTP errors; the service carries on
#   tls        the status agent over HTTPS with a CA made for the run, and refused
#              when the host trusts another CA
set -euo pipefail

scenario=$1
host=$2
service=$3
cmake=$4
emulator=("${@:5}")
bin=$(dirname "$host")
if [[ -z $service ]]; then
  echo "SKIPPED: no reference service to run against (a cross build needs SA_REFERENCE_SERVICE," \
    "the path of a Linux build's sampleservice; tools/run-tests.sh win64 sets it)"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/check-service.XXXXXX")
service_pid=
url=

cleanup() {
  if [[ -n $service_pid ]]; then kill -KILL "$service_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# start_service NAME [SERVICE OPTIONS...]: the service on a free port, its log in $work/NAME.log.
start_service() {
  local log=$work/$1.log
  shift
  : >"$log"
  "$service" --port 0 "$@" >"$log" 2>&1 &
  service_pid=$!
  for _ in $(seq 600); do
    url=$(sed -n 's/^sampleservice: listening on \(https\{0,1\}:[^,]*\),.*/\1/p' "$log")
    [[ -n $url ]] && return 0
    kill -0 "$service_pid" 2>/dev/null || fail "the service ended at start: $(cat "$log")"
    sleep 0.1
  done
  fail "the service printed no port within 60 s"
}

# stop_service NAME: SIGINT, then the service must end on its own, with code 0.
stop_service() {
  local log=$work/$1.log status=0
  kill -INT "$service_pid"
  for _ in $(seq 300); do
    kill -0 "$service_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$service_pid" 2>/dev/null && fail "the service did not stop within 30 s of SIGINT"
  wait "$service_pid" || status=$?
  service_pid=
  [[ $status -eq 0 ]] || fail "the service ended with $status: $(tail -n 5 "$log")"
  expect "$log" "^sampleservice: stopped after [0-9]+ agent requests$"
}

# run_host OUTPUT CODE [SAMPLEHOST OPTIONS...]: the host must end with CODE.
run_host() {
  local out=$1 code=$2 status=0
  shift 2
  timeout 240 "${emulator[@]}" "$host" "$@" >"$out" 2>&1 || status=$?
  [[ $status -eq $code ]] || fail "samplehost $* ended with $status, not $code:$(printf '\n')$(cat "$out")"
}

# expect FILE REGEX...: each extended regex matches a line after the line the one before it matched.
expect() {
  local file=$1 line
  shift
  local patterns=("$@") at=0
  while IFS= read -r line && [[ $at -lt ${#patterns[@]} ]]; do
    line=${line%$'\r'}
    if [[ $line =~ ${patterns[$at]} ]]; then at=$((at + 1)); fi
  done <"$file"
  if [[ $at -lt ${#patterns[@]} ]]; then
    fail "$(basename "$file"): no line matches '${patterns[$at]}' after the lines before it:$(printf '\n')$(cat "$file")"
  fi
  echo "$scenario: $(basename "$file"): ${#patterns[@]} key lines found"
}

# status_of REQUEST: the status code the service answers a raw request with.
status_of() {
  local reply address=${url#http://}
  exec 3<>"/dev/tcp/${address%:*}/${address##*:}"
  printf '%b' "$1" >&3
  IFS= read -r -t 10 reply <&3 || reply=
  exec 3<&- 3>&-
  echo "${reply%$'\r'}" | cut -d' ' -f2
}

case $scenario in
  tls)
    # Throwaway certificates for 127.0.0.1, ::1 and localhost; the host connects
    # by name (curl's Windows TLS matches only names against a CA file).
    bash "$(dirname "$0")/../deploy/make-certs.sh" "$work/certs"
    bash "$(dirname "$0")/../deploy/make-certs.sh" "$work/other"
    start_service tls --tls-cert "$work/certs/server.pem" --tls-key "$work/certs/server.key"
    port=${url##*:}
    run_host "$work/host.txt" 0 --service "https://localhost:$port" --ca-file "$work/certs/ca.pem" --agent status
    expect "$work/host.txt" "^== Status" "^== Channel" "^  replies +1 delivered" "^  error replies +0$" \
      "^  library +unloaded"
    # A CA that did not sign the service's certificate: refused, and said so.
    run_host "$work/host.txt" 1 --service "https://localhost:$port" --ca-file "$work/other/ca.pem" --agent status
    expect "$work/host.txt" "^== Channel" "^  replies +0 delivered" "^  error replies +1 \(certificate x1\)$" \
      "^  library +unloaded"
    stop_service tls
    ;;

  session)
    start_service session
    "$cmake" -DPROGRAM="$host" -DEMULATOR="${emulator[*]}" -DSERVICE="$url" -P "$(dirname "$0")/check-session.cmake"
    stop_service session
    expect "$work/session.log" \
      "^POST /agent/datetime host.datetime 0 B -> 200, " \
      "^POST /agent/patientdatalist host.patientdatalist [1-9][0-9]* B -> 200, " \
      "^POST /agent/patientdata host.patientdata [1-9][0-9]* B -> 200, " \
      "^POST /agent/server host.server 0 B -> 200, "
    ;;

  faults)
    # service option | error code the agent raises | the channel's error reply line | the host's
    # exit code (1: no reply of the service reached the agent)
    rows=(
      "--cut-percent 100|100101|error replies +1 \(connection lost x1\)|1"
      "--http-error-percent 100|100101|error replies +1 \(http status x1\)|1"
      "--error-percent 100|100108|error replies +0$|0"
      "--pad-bytes 16777217|100101|error replies +1 \(reply too large x1\)|1"
    )
    for row in "${rows[@]}"; do
      IFS='|' read -r option code failures exit_code <<<"$row"
      # shellcheck disable=SC2086
      start_service faults $option
      run_host "$work/host.txt" "$exit_code" --service "$url" --agent server --timeout-ms 600000
      stop_service faults
      expect "$work/host.txt" "^== Server" "^  error code +$code$" "^== Channel" "$failures" \
        "^  time-outs +0 " "^  library +unloaded"
    done
    # The service gone: its port refuses the connection.
    run_host "$work/host.txt" 1 --service "$url" --agent server --timeout-ms 600000
    expect "$work/host.txt" "^== Server" "^  error code +100101$" \
      "error replies +1 \(connect refused x1\)" "^  library +unloaded"
    ;;

  never)
    # The deadline comes from the discovery data: a copy of the settings with 300 ms.
    sed 's/^TalvorServerTimeout .*/TalvorServerTimeout      = uint32:300/' \
      "$bin/samplehost-data/settings/samplehost-settings.txt" >"$work/settings.txt"
    start_service never --never-percent 100
    # Its one request timed out: the session carried nothing.
    run_host "$work/host.txt" 1 --service "$url" --agent server --settings "$work/settings.txt"
    expect "$work/host.txt" \
      "^  watchdog +time-out error after 300 ms \(TalvorServerTimeout; the discovery data's server 192\.168\.1\.100 port 4711 is not used, --service wins\)$" \
      "^== Server" "^  message +The patient service at [^ ]* did not answer in time" "^  error code +100107$" \
      "^== Channel" "^  replies +0 delivered" "^  error replies +1 \(time-out x1\)" "^  library +unloaded"
    # The request is still held: the service lets it go when it stops.
    stop_service never
    expect "$work/never.log" "^POST /agent/server host.server 0 B -> 503, .* \(held, never answered\)$"
    ;;

  killed)
    requests=3000
    # Under Wine a request in flight when the service dies may end only at its
    # deadline, with the time-out error: a deadline of 10 s, and that error allowed.
    deadline=600000
    timeouts=
    if [[ ${#emulator[@]} -gt 0 ]]; then
      deadline=10000
      timeouts="(, 100107 x[0-9]+)?"
    fi
    start_service killed --delay-ms 2
    timeout 240 "${emulator[@]}" "$host" --service "$url" --load $requests --threads 8 --timeout-ms $deadline >"$work/host.txt" 2>&1 &
    host_pid=$!
    # Killed after the first 300 requests over HTTP, while others are in flight.
    for _ in $(seq 1200); do
      [[ $(grep -c '^POST /agent/patientdata' "$work/killed.log" || true) -ge 300 ]] && break
      kill -0 "$host_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$service_pid"
    wait "$service_pid" || true
    service_pid=
    status=0
    wait "$host_pid" || status=$?
    # Requests failed, so the load run reports failure; the host ran to its end.
    [[ $status -eq 1 ]] || fail "samplehost ended with $status, not 1:$(printf '\n')$(cat "$work/host.txt")"
    expect "$work/host.txt" "^== Load in process" "^  wrong replies +0$" "^  error replies +0$" \
      "^== Load over HTTP$" "^  wrong replies +0$" "^  error replies +[1-9][0-9]* \(100101 x[0-9]+$timeouts\)$" \
      "^== Channel" "^  error replies +[1-9][0-9]* \(.*connect refused x[0-9]+" "^  library +unloaded"
    # Every request over HTTP ended: a right reply before the kill, an error reply after it.
    report=$(tr -d '\r' <"$work/host.txt")
    right=$(sed -n '/^== Load over HTTP$/,/^==/s/^  right replies *\([0-9]*\):.*/\1/p' <<<"$report")
    errors=$(sed -n '/^== Load over HTTP$/,/^==/s/^  error replies *\([0-9]*\) .*/\1/p' <<<"$report")
    [[ $((right + errors)) -eq $requests ]] || fail "$right right and $errors error replies for $requests requests"
    [[ $right -ge 300 ]] || fail "only $right right replies before the kill"
    echo "killed: $right right replies, then $errors error replies"
    ;;

  load)
    start_service load --threads 8
    run_host "$work/host.txt" 0 --service "$url" --load 4000 --threads 8 --timeout-ms 600000
    stop_service load
    expect "$work/host.txt" \
      "^== Load in process" "^  right replies +4000: 2000 records, 2000 not found$" "^  wrong replies +0$" \
      "^== Load over HTTP$" "^  requests +4000 on 8 threads" "^  time +[0-9.]+ s, [0-9]+ requests/s$" \
      "^  latency +p50 [0-9.]+ ms, p99 [0-9.]+ ms$" "^  right replies +4000: 2000 records, 2000 not found$" \
      "^  wrong replies +0$" "^  error replies +0$" \
      "^== Load over HTTP against in process" "^  requests/s +[0-9.]+ of the baseline's$" \
      "^== Channel" "^  replies +4000 delivered, 0 refused" "^  error replies +0$" \
      "^  connections +[1-8] opened$" "^  time-outs +0 "
    [[ $(grep -c '^POST /agent/patientdata host\.load\.patientdata\.[0-7] [0-9]* B -> 200, ' "$work/load.log") -eq 4000 ]] ||
      fail "the service did not log 4000 patient data requests"
    ;;

  late)
    sed 's/^TalvorServerTimeout .*/TalvorServerTimeout      = uint32:300/' \
      "$bin/samplehost-data/settings/samplehost-settings.txt" >"$work/settings.txt"
    # Each request held takes a worker of the service until it stops: enough workers for all 20.
    start_service late --never-percent 1 --threads 64
    # The time-outs make the load run report failure.
    run_host "$work/host.txt" 1 --service "$url" --load 2000 --threads 8 --settings "$work/settings.txt"
    stop_service late
    expect "$work/host.txt" "^== Load over HTTP$" "^  right replies +[0-9]+: " "^  wrong replies +0$" \
      "^  error replies +[0-9]+ \(100107 x[0-9]+\)$" "^== Channel" "^  replies +[0-9]+ delivered"
    # The 20 withheld requests time out; on a busy machine an answered one may miss
    # the deadline too. Either way it ends in the time-out error, and its late reply
    # is never taken for a later request.
    report=$(tr -d '\r' <"$work/host.txt")
    http=$(sed -n '/^== Load over HTTP$/,/^== /p' <<<"$report")
    right=$(sed -n 's/^  right replies *\([0-9]*\):.*/\1/p' <<<"$http")
    errors=$(sed -n 's/^  error replies *\([0-9]*\) .*/\1/p' <<<"$http")
    delivered=$(sed -n '/^== Channel$/,/^== /s/^  replies *\([0-9]*\) delivered.*/\1/p' <<<"$report")
    [[ $errors -ge 20 && $((right + errors)) -eq 2000 && $delivered -eq $right ]] ||
      fail "late: $right right and $errors error replies, $delivered delivered; wanted at least 20 time-outs of 2000"
    ;;

  badinput)
    start_service badinput --max-body 65536
    # request | status
    rows=(
      'NOT A REQUEST LINE\r\n\r\n|400'
      'POST /agent/nobody HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n|404'
      'GET /agent/server HTTP/1.1\r\nHost: x\r\n\r\n|404'
      'POST /agent/server HTTP/1.1\r\nHost: x\r\nContent-Length: 10000000\r\n\r\n|413'
      'POST /agent/patientdata HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n\xff\xfe|400'
      'POST /agent/patientdata HTTP/1.1\r\nHost: x\r\nContent-Length: 21\r\n\r\n<Dto.CDtoPatientData>|400'
      'POST /agent/server HTTP/1.1\r\nHost: x\r\nX-Reply-File: ../secret.xml\r\nContent-Length: 0\r\n\r\n|400'
    )
    for row in "${rows[@]}"; do
      request=${row%|*}
      wanted=${row##*|}
      got=$(status_of "$request")
      [[ $got == "$wanted" ]] || fail "'$request' got '$got', not $wanted"
    done
    echo "badinput: ${#rows[@]} bad requests refused"
    # And the service still answers.
    run_host "$work/host.txt" 0 --service "$url" --agent server --timeout-ms 600000
    expect "$work/host.txt" "^== Server" "^  name +\"talvor-main\"$" "^  error replies +0$"
    stop_service badinput
    ;;

  *)
    fail "unknown scenario $scenario"
    ;;
esac
