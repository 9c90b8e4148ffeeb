#!/usr/bin/env bash
# Runs the sample host against reference services behind nginx front ends with
# TLS, all on loopback ports (deploy/setlib.sh), and checks the host's report.
# Every process the check starts is stopped by its id at the end; every wait
# and run is bounded. Exits 77 (skipped) when nginx, openssl or python3 is
# missing or nginx does not start here.
#
#   check-deploy.sh SCENARIO SAMPLEHOST SAMPLESERVICE
#
#   session    the scripted session through one front over HTTPS
#   killed     a load run on 8 threads through one front over three services;
#              one service is killed during the run and started again: every
#              request ends in its reply or an error reply, none is wrong
#   failover   a load run over two fronts, one stopped during the run: the
#              channel goes on through the other
#   figures    requests/s and p50/p99 at 1, 8 and 32 threads, direct to one
#              service against through a front over three (prints rows for
#              tools/deploy-chart.py; checks only that every reply was right)
set -euo pipefail

scenario=$1
host=$2
service=$3
root=$(cd "$(dirname "$0")/../.." && pwd)

for tool in nginx openssl python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed (tools/install-deps.sh linux installs it)"
    exit 77
  fi
done

SET_DIR=$(mktemp -d "${TMPDIR:-/tmp}/check-deploy.XXXXXX")
SET_BIN=$(dirname "$service")
SET_DEADLINE_S=5
source "$root/deploy/setlib.sh"
host_pid=
cleanup() {
  if [[ -n $host_pid ]]; then kill -KILL "$host_pid" 2>/dev/null || true; fi
  set_stop_all
  [[ -n ${KEEP_SET_DIR:-} ]] || rm -rf "$SET_DIR"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  [[ -f $SET_DIR/host.txt ]] && cat "$SET_DIR/host.txt" >&2
  exit 1
}

# expect FILE PATTERN...: each extended regular expression matches a line of
# FILE, in the order given.
expect() {
  local file=$1 line=0 pattern found
  shift
  for pattern in "$@"; do
    found=$(tail -n +$((line + 1)) "$file" | grep -n -E -m1 -- "$pattern" | cut -d: -f1 || true)
    [[ -n $found ]] || fail "no line matching '$pattern' after line $line of $(basename "$file")"
    line=$((line + found))
  done
}

# front_url N: the URL of front N.
front_url() { echo "https://127.0.0.1:${SET_PORTS[front.$1]}"; }

tls=()
start_set() {
  "$root/deploy/make-certs.sh" "$SET_DIR/certs"
  tls=(--ca-file "$SET_DIR/certs/ca.pem")
  local i numbers=()
  for ((i = 1; i <= $1; i++)); do
    set_start_service "$i" --threads 16
    numbers+=("$i")
  done
  for ((i = 1; i <= $2; i++)); do
    local status=0
    set_start_front "$i" "${numbers[@]}" || status=$?
    if [[ $status -eq 1 ]]; then
      echo "SKIPPED: nginx does not start on this machine (its error log is above)"
      exit 77
    fi
    [[ $status -eq 0 ]] || fail "nginx refuses the front's configuration"
  done
}

# run_host SECONDS ARGS...: the host in the background, its report in host.txt.
run_host() {
  local seconds=$1
  shift
  timeout -k 5 "$seconds" "$host" "$@" >"$SET_DIR/host.txt" 2>&1 &
  host_pid=$!
}

# wait_host: the host's exit status.
wait_host() {
  local status=0
  wait "$host_pid" || status=$?
  host_pid=
  [[ $status -ne 124 && $status -ne 137 ]] || fail "the host did not end within its bound"
  return $status
}

# error_share FILE: the share of error replies in the HTTP load run, in %.
error_share() {
  awk '/^== Load over HTTP$/ {over = 1} /^== Load over HTTP against/ {over = 0}
       over && /^  requests +[0-9]+ on/ {n = $2} over && /^  error replies/ {e = $3}
       END {if (n > 0) printf "%.2f %% (%d of %d)\n", 100 * e / n, e, n}' "$1"
}

# wait_lines FILE COUNT: waits until FILE has COUNT lines, while the host runs;
# at most two minutes.
wait_lines() {
  local file=$1 count=$2 tries
  for ((tries = 0; tries < 1200; tries++)); do
    [[ $(wc -l <"$file" 2>/dev/null || echo 0) -ge $count ]] && return 0
    kill -0 "$host_pid" 2>/dev/null || fail "the host ended before $count requests reached $(basename "$file")"
    sleep 0.1
  done
  fail "$count requests did not reach $(basename "$file") within two minutes"
}

case $scenario in
  session)
    start_set 3 1
    run_host 120 --service "$(front_url 1)" "${tls[@]}"
    wait_host || fail "the session failed"
    expect "$SET_DIR/host.txt" "^== Channel" "^  replies +[1-9][0-9]* delivered" "^  error replies +0$" \
      "^  library +unloaded"
    grep -q 'POST /agent/' "$SET_DIR/front.1/access.log" || fail "the front's log shows no request"
    ;;
  killed)
    start_set 3 1
    run_host 240 --service "$(front_url 1)" "${tls[@]}" --load 20000 --threads 8 --timeout-ms 5000
    log=$SET_DIR/front.1/access.log
    wait_lines "$log" 3000
    set_stop service.2 KILL
    wait_lines "$log" 6000
    set_start_service 2 --threads 16
    status=0
    wait_host || status=$?
    expect "$SET_DIR/host.txt" "^== Load over HTTP$" "^  right replies +[0-9]+" "^  wrong replies +0$" \
      "^  library +unloaded"
    echo "error replies while service 2 was killed and started again: $(error_share "$SET_DIR/host.txt")"
    ;;
  failover)
    start_set 2 2
    run_host 240 --service "$(front_url 1)" --service "$(front_url 2)" "${tls[@]}" --load 20000 --threads 8 \
      --timeout-ms 5000
    wait_lines "$SET_DIR/front.1/access.log" 3000
    set_stop front.1 TERM
    wait_host || true
    expect "$SET_DIR/host.txt" "^== Load over HTTP$" "^  right replies +[0-9]+" "^  wrong replies +0$" \
      "^  library +unloaded"
    [[ $(wc -l <"$SET_DIR/front.2/access.log") -gt 0 ]] || fail "front 2 carried nothing after front 1 stopped"
    echo "error replies after front 1 stopped: $(error_share "$SET_DIR/host.txt"); front 2 carried" \
      "$(wc -l <"$SET_DIR/front.2/access.log") requests"
    ;;
  figures)
    start_set 3 1
    # Three rounds, each case once per round, so that a busy moment of the
    # machine falls on both targets alike; tools/deploy-chart.py takes medians.
    for round in 1 2 3; do
      for threads in 1 8 32; do
        for target in direct front; do
          if [[ $target == direct ]]; then
            url=http://127.0.0.1:${SET_PORTS[service.1]}
            args=()
          else
            url=$(front_url 1)
            args=("${tls[@]}")
          fi
          run_host 240 --service "$url" "${args[@]}" --load $((threads * 2000)) --threads "$threads"
          wait_host || fail "the load run $target at $threads threads failed"
          expect "$SET_DIR/host.txt" "^== Load over HTTP$" "^  wrong replies +0$" "^  error replies +0$"
          awk -v target="$target" -v threads="$threads" -v round="$round" '
            /^== Load over HTTP$/ {over = 1} /^== Load over HTTP against/ {over = 0}
            over && /^  time +[0-9]/ {rate = $4}
            over && /^  latency/ {p50 = $3; p99 = $6}
            END {printf "figure %s %d %s %s %s round %d\n", target, threads, rate, p50, p99, round}' "$SET_DIR/host.txt"
        done
      done
    done
    ;;
  *)
    echo "unknown scenario: $scenario" >&2
    exit 2
    ;;
esac
echo "passed: $scenario"
