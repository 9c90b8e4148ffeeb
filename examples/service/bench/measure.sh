#!/usr/bin/env bash
# Measures the reference service against a bare libmicrohttpd server that sends
# the same bytes (barehttpserver, the same daemon set-up), and optionally
# against another service build: the same fixed load from serviceload for each,
# in rounds (each round runs every server once, in turn), and prints each
# figure's median over the rounds with its range, and the medians' ratios to
# the bare server. Loopback only; each run is bounded by its request count.
#
#   measure.sh BIN [REQUESTS] [CONNECTIONS] [ROUNDS] [OTHER_SAMPLESERVICE]
#
# BIN is a release build's bin folder (cmake --preset release, which builds
# the two programs). The servers get one pool thread per connection. The
# service's log goes to a file, as it would in use. CPU is the server
# process's, all threads, over the measured load only (not the start or the
# warm-up): the sum of /proc/PID/task/*/schedstat, in nanoseconds.
#
# Each load connection makes PER_CONNECTION requests (1000 unless set) and is
# replaced by a new one: which pool thread takes a connection is a race, and
# the CPU per request depends on how many threads share the connections, so a
# run averages over many such draws instead of taking one.
#
# SERVER_CPUS and CLIENT_CPUS (taskset lists, "9-12") pin the servers and the
# load client; unset, nothing is pinned.
set -euo pipefail

bin=$1
requests=${2:-200000}
connections=${3:-8}
rounds=${4:-9}
other=${5:-}
per_connection=${PER_CONNECTION:-1000}
work=$(mktemp -d "${TMPDIR:-/tmp}/measure-service.XXXXXX")
server_pid=
cleanup() {
  if [[ -n $server_pid ]]; then kill -KILL "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
reply=$bin/samplehost-data/replies/server.xml
server_pin=()
client_pin=()
[[ -n ${SERVER_CPUS:-} ]] && server_pin=(taskset -c "$SERVER_CPUS")
[[ -n ${CLIENT_CPUS:-} ]] && client_pin=(taskset -c "$CLIENT_CPUS")

# cpu PID: the process's CPU time so far in nanoseconds, every thread's.
# (%.0f, not %d: mawk clamps %d at 2^31.)
cpu() { cat "/proc/$1/task/"*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f", s }'; }

# run NAME COMMAND...: starts the server, loads it, prints "rate cpu_us_per_request".
run() {
  local name=$1 port= before after rate
  shift
  "${server_pin[@]}" "$@" >"$work/$name.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 300); do
    port=$(sed -n 's/^listening on \([0-9]*\)$/\1/p; s/^sampleservice: listening on http:[^,]*:\([0-9]*\),.*/\1/p' "$work/$name.log")
    [[ -n $port ]] && break
    sleep 0.02
  done
  [[ -n $port ]] || { echo "$name did not start: $(cat "$work/$name.log")" >&2; exit 1; }
  "${client_pin[@]}" "$bin/serviceload" "$port" /agent/server 2000 "$connections" >/dev/null  # warm-up
  before=$(cpu "$server_pid")
  rate=$("${client_pin[@]}" "$bin/serviceload" "$port" /agent/server "$requests" "$connections" "$per_connection")
  after=$(cpu "$server_pid")
  kill -INT "$server_pid"
  wait "$server_pid" || true
  server_pid=
  echo "$rate $(awk -v d=$((after - before)) -v n="$requests" 'BEGIN { printf "%.3f", d / n / 1e3 }')"
}

# One server's run, appended to NAME.runs.
run_named() {
  case $1 in
    service) run service "$bin/sampleservice" --port 0 --threads "$connections" ;;
    bare) run bare "$bin/barehttpserver" "$reply" "$connections" ;;
    other) run other "$other" --port 0 --threads "$connections" --replies "$bin/samplehost-data/replies" ;;
  esac >>"$work/$1.runs"
}

names=(service bare)
[[ -n $other ]] && names+=(other)
# Each round starts with the next server, so that none always runs first.
for ((i = 0; i < rounds; i++)); do
  for ((j = 0; j < ${#names[@]}; j++)); do run_named "${names[(i + j) % ${#names[@]}]}"; done
done

# column N FILE: the Nth figure of every run, sorted.
column() { cut -d' ' -f"$1" "$2" | sort -g; }
median() { awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
range() { awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%s-%s", lo, hi }'; }
bare_rate=$(column 1 "$work/bare.runs" | median)
bare_cpu=$(column 2 "$work/bare.runs" | median)
echo "$requests requests of POST /agent/server on $connections connections ($per_connection requests each), $rounds rounds: median (range)"
printf '%-8s %26s %7s %26s %7s\n' server requests/s "x bare" "CPU us/request" "x bare"
for name in "${names[@]}"; do
  rate=$(column 1 "$work/$name.runs" | median)
  cost=$(column 2 "$work/$name.runs" | median)
  printf '%-8s %8.0f (%15s) %7.3f %8.3f (%15s) %7.3f\n' "$name" "$rate" "$(column 1 "$work/$name.runs" | range)" \
    "$(awk -v a="$rate" -v b="$bare_rate" 'BEGIN { print a / b }')" "$cost" "$(column 2 "$work/$name.runs" | range)" \
    "$(awk -v a="$cost" -v b="$bare_cpu" 'BEGIN { print a / b }')"
done
