#!/usr/bin/env bash
# Runs every benchmark program of the release build and keeps its JSON output.
#   bash bench/run.sh [--smoke] [--min-time SECONDS] [--out DIR] [--filter REGEX] [--no-build]
# Without --smoke: 11 interleaved repetitions of every case (min time 0.2 s each,
# or SA_BENCH_MIN_TIME), then bench/ratios.py prints the ratio table. The wire
# programs (bench_channel, bench_grpc) run 21 repetitions of 0.1 s each instead,
# whatever --min-time says: a loopback exchange's rate moves within seconds here,
# and shorter repetitions interleave finer.
# --smoke: builds only the benchmark programs, runs each case once with a tiny
# min time and checks only that every case ran without error (no timing is judged).
set -euo pipefail
cd "$(dirname "$0")/.."

smoke=0
build=1
min_time=${SA_BENCH_MIN_TIME:-0.2}
out=build/release/bench-results
filter=
while [[ $# -gt 0 ]]; do
  case $1 in
    --smoke) smoke=1 ;;
    --min-time) min_time=$2; shift ;;
    --out) out=$2; shift ;;
    --filter) filter=$2; shift ;;
    --no-build) build=0 ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
  shift
done

if [[ $build -eq 1 ]]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j"${SA_BENCH_JOBS:-6}" --target benchmarks
fi

shopt -s nullglob
programs=(build/release/bin/bench_*)
if [[ ${#programs[@]} -eq 0 ]]; then
  echo "no benchmark program in build/release/bin" >&2
  exit 1
fi

mkdir -p "$out"
common=(--benchmark_format=json --benchmark_enable_random_interleaving=true)
[[ -n $filter ]] && common+=(--benchmark_filter="$filter")
if [[ $smoke -eq 1 ]]; then
  common+=(--benchmark_min_time=0.001 --benchmark_repetitions=1)
else
  common+=(--benchmark_report_aggregates_only=false)
fi
wire_programs=" bench_channel bench_grpc "

status=0
for program in "${programs[@]}"; do
  [[ -x $program && -f $program ]] || continue
  name=$(basename "$program")
  args=("${common[@]}")
  if [[ $smoke -eq 0 && $wire_programs == *" $name "* ]]; then
    args+=(--benchmark_min_time=0.1 --benchmark_repetitions=21)
  elif [[ $smoke -eq 0 ]]; then
    args+=(--benchmark_min_time="$min_time" --benchmark_repetitions=11)
  fi
  echo "== $name" >&2
  if ! "$program" "${args[@]}" --benchmark_out="$out/$name.json" --benchmark_out_format=json >/dev/null; then
    echo "$name failed" >&2
    status=1
  fi
done

# A case that skipped with an error found a wrong result: that fails the run.
python3 bench/ratios.py --check "$out"/bench_*.json || status=1
[[ $smoke -eq 1 ]] || python3 bench/ratios.py "$out"/bench_*.json
exit $status
