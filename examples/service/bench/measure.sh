#!/usr/bin/env bash
# Measures the reference service against a bare libmicrohttpd server that sends
# the same bytes (barehttpserver, the same daemon set-up), and optionally
# against another service build: the same fixed load from serviceload for each,
# runs interleaved, the median of each figure printed, and ratios to the bare
# server. Loopback only; each run is bounded by its request count.
#
#   measure.sh BIN [REQUESTS] [THREADS] [REPETITIONS] [OTHER_SAMPLESERVICE]
#
# BIN is a release build's bin folder (cmake --preset release, which builds
# the two programs). The service's log goes to a file, as it would in use.
set -euo pipefail

bin=$1
requests=${2:-200000}
threads=${3:-8}
repetitions=${4:-9}
other=${5:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/measure-service.XXXXXX")
server_pid=
cleanup() {
  if [[ -n $server_pid ]]; then kill -KILL "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
reply=$bin/samplehost-data/replies/server.xml
ticks=$(getconf CLK_TCK)

# cpu PID: the process's user and system time in clock ticks.
cpu() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# run NAME COMMAND...: starts the server, loads it, prints "rate cpu_us_per_request".
run() {
  local name=$1 port= before after rate
  shift
  "$@" >"$work/$name.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 300); do
    port=$(sed -n 's/^listening on \([0-9]*\)$/\1/p; s/^sampleservice: listening on http:[^,]*:\([0-9]*\),.*/\1/p' "$work/$name.log")
    [[ -n $port ]] && break
    sleep 0.02
  done
  [[ -n $port ]] || { echo "$name did not start: $(cat "$work/$name.log")" >&2; exit 1; }
  "$bin/serviceload" "$port" /agent/server 2000 "$threads" >/dev/null  # warm-up
  before=$(cpu "$server_pid")
  rate=$("$bin/serviceload" "$port" /agent/server "$requests" "$threads")
  after=$(cpu "$server_pid")
  kill -INT "$server_pid"
  wait "$server_pid" || true
  server_pid=
  echo "$rate $(awk -v d=$((after - before)) -v t="$ticks" -v n="$requests" 'BEGIN { printf "%.2f", d / t / n * 1e6 }')"
}

names=(service bare)
[[ -n $other ]] && names+=(other)
for ((i = 1; i <= repetitions; i++)); do
  run service "$bin/sampleservice" --port 0 --threads "$threads" >>"$work/service.runs"
  run bare "$bin/barehttpserver" "$reply" "$threads" >>"$work/bare.runs"
  if [[ -n $other ]]; then
    run other "$other" --port 0 --threads "$threads" --replies "$bin/samplehost-data/replies" >>"$work/other.runs"
  fi
done

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
bare_rate=$(cut -d' ' -f1 "$work/bare.runs" | median)
bare_cpu=$(cut -d' ' -f2 "$work/bare.runs" | median)
echo "$requests requests of POST /agent/server on $threads connections, median of $repetitions runs"
printf '%-8s %12s %10s %16s %10s\n' server requests/s "x bare" "CPU us/request" "x bare"
for name in "${names[@]}"; do
  rate=$(cut -d' ' -f1 "$work/$name.runs" | median)
  cost=$(cut -d' ' -f2 "$work/$name.runs" | median)
  printf '%-8s %12.0f %10.2f %16.2f %10.2f\n' "$name" "$rate" "$(awk -v a="$rate" -v b="$bare_rate" 'BEGIN { print a / b }')" \
    "$cost" "$(awk -v a="$cost" -v b="$bare_cpu" 'BEGIN { print a / b }')"
done
