#!/usr/bin/env bash
# Builds presets and runs their tests, installing what they need first.
#
#   tools/run-tests.sh                 the debug preset: Linux build and tests
#   tools/run-tests.sh win64 win32     the DLLs; 64-bit tests under Wine,
#                                      32-bit build and export check
#   tools/run-tests.sh asan tsan ...   any of debug release asan tsan win64 win32
#   tools/run-tests.sh fuzz            every libFuzzer target (build/fuzz/bin/*_fuzzer)
#                                      for SA_FUZZ_SECONDS (default 60) seconds each,
#                                      SA_FUZZ_JOBS (default: the processors) at once
#
#   tools/run-tests.sh soak            the soak test under ThreadSanitizer (tsan
#                                      build), for SA_SOAK_SECONDS (default 60)
#
# SA_JOBS sets the build's and ctest's parallelism (default: the processors).
#
# Fails when a build or a test fails, or when a preset runs no test.
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("${@:-debug}")
groups=(linux)
for preset in "${presets[@]}"; do
  case $preset in
    debug | release | asan | tsan | soak) ;;
    fuzz) groups+=(fuzz) ;;
    win64 | win32) groups+=(windows) ;;
    *) echo "unknown preset: $preset" >&2; exit 2 ;;
  esac
done
tools/install-deps.sh "${groups[@]}"

jobs=${SA_JOBS:-$(nproc)}

# Runs every fuzzer the fuzz preset built, each on its own copy of the seeds
# (examples/replies/*.xml and fuzz/corpus/<fuzzer>/), with its log, corpus and
# any crash input in build/fuzz/runs/<fuzzer>/. fuzz/<fuzzer>.options may hold
# more libFuzzer flags, one per line (for instance -max_len=65536); they come
# after the defaults and win. Fails when any fuzzer fails, showing its log's tail.
run_fuzzers() {
  local seconds=${SA_FUZZ_SECONDS:-60} parallel=${SA_FUZZ_JOBS:-$(nproc)}
  local runs=build/fuzz/runs fuzzer name dir
  local fuzzers=()
  for fuzzer in build/fuzz/bin/*_fuzzer; do
    [[ -x $fuzzer ]] && fuzzers+=("$fuzzer")
  done
  if [[ ${#fuzzers[@]} -eq 0 ]]; then
    echo "no fuzzer in build/fuzz/bin" >&2
    return 1
  fi
  rm -rf "$runs"
  for fuzzer in "${fuzzers[@]}"; do
    name=$(basename "$fuzzer")
    dir=$runs/$name
    mkdir -p "$dir/corpus"
    cp examples/replies/*.xml "$dir/corpus/"
    if [[ -d fuzz/corpus/$name ]]; then cp -R fuzz/corpus/"$name"/. "$dir/corpus/"; fi
    local flags=(-max_total_time="$seconds" -timeout=30 -max_len=4096 -rss_limit_mb=2048
      -print_final_stats=1 -artifact_prefix="$dir/")
    if [[ -f fuzz/$name.options ]]; then
      local line
      while IFS= read -r line || [[ -n $line ]]; do
        [[ $line =~ ^[[:space:]]*(#|$) ]] || flags+=("$line")
      done <"fuzz/$name.options"
    fi
    while [[ $(jobs -rp | wc -l) -ge $parallel ]]; do wait -n || true; done
    echo "-- $name: ${seconds} s"
    (
      status=0
      ASAN_OPTIONS=verify_asan_link_order=0 timeout -k 10 $((seconds * 2 + 120)) \
        "$fuzzer" "${flags[@]}" "$dir/corpus" >"$dir/log" 2>&1 || status=$?
      echo "$status" >"$dir/status"
    ) &
  done
  wait
  local failed=0 status executions
  for fuzzer in "${fuzzers[@]}"; do
    name=$(basename "$fuzzer")
    dir=$runs/$name
    status=$(cat "$dir/status" 2>/dev/null || echo missing)
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -n 1)
    if [[ $status == 0 ]]; then
      echo "passed  $name: ${executions:-?} executions in ${seconds} s"
    else
      echo "FAILED  $name (exit $status); the end of $dir/log:"
      tail -n 40 "$dir/log"
      failed=1
    fi
  done
  return $failed
}
# Runs the win64 tests. A test that fails is run once more on its own and its
# first output is printed again at the end, where a CI log's tail shows it:
# under a loaded machine Wine itself has failed a test once (a test that
# passed in every other run here and in every Linux leg). The leg fails when a
# test fails twice; one that passed the second time is named as flaky.
# A run that fails before any test does (a test program's listing failed under
# Wine: ctest then names no failed test) is run once more whole.
run_wine_tests() {
  local log=build/win64/Testing/win64-ctest.log status=0
  local failed=build/win64/Testing/Temporary/LastTestsFailed.log
  mkdir -p "$(dirname "$log")"
  rm -f "$failed"
  ctest --preset win64 -j "$jobs" 2>&1 | tee "$log" || status=$?
  [[ $status -eq 0 ]] && return 0
  local again=0
  if [[ -s $failed ]]; then
    echo "== win64: the failed tests once more, one at a time"
    ctest --preset win64 --rerun-failed -j 1 || again=$?
  else
    echo "== win64: the run failed before a test did; the whole run once more"
    ctest --preset win64 -j "$jobs" || again=$?
  fi
  echo "== win64: the first run's failures, as ctest printed them"
  awk '/\*\*\*(Failed|Exception|Timeout|Not Run)|Error running test executable/ { show = 60 } show > 0 { print; show-- }' "$log" | head -n 400
  if [[ $again -ne 0 ]]; then
    echo "FAILED  win64: a test failed twice under Wine"
    return 1
  fi
  echo "FLAKY   win64: every failed test passed when run again (names above)"
}

for preset in "${presets[@]}"; do
  echo "== $preset: configure and build"
  if [[ $preset == win* ]]; then
    tools/fetch-windows-sources.sh
  fi
  build_preset=$preset
  [[ $preset == soak ]] && build_preset=tsan  # the soak test is built by the tsan preset
  configure=()
  if [[ $preset == win64 ]]; then
    # The example.http tests run the Windows host against the Linux reference
    # service: the debug preset's, built first.
    cmake --preset debug
    cmake --build --preset debug -j "$jobs" --target sampleservice
    configure=(-DSA_REFERENCE_SERVICE="$PWD/build/debug/bin/sampleservice")
  fi
  cmake --preset "$build_preset" "${configure[@]}"
  cmake --build --preset "$build_preset" -j "$jobs"

  echo "== $preset: tests"
  if [[ $preset == fuzz ]]; then
    run_fuzzers
    continue
  fi
  runner=()
  case $preset in
    tsan | soak)
      # ThreadSanitizer fails on kernels with a high ASLR entropy; without
      # address randomisation it runs everywhere.
      if setarch "$(uname -m)" -R true 2>/dev/null; then
        runner=(setarch "$(uname -m)" -R)
      fi
      ;;
    win64)
      # Stop the prefix's wine server when done: it would outlive the run.
      wineserver=/usr/lib/wine/wineserver64
      [[ -x $wineserver ]] || wineserver=/usr/lib/wine/wineserver
      trap 'WINEPREFIX="$PWD/build/win64/wineprefix" "$wineserver" -k 2>/dev/null || true' EXIT
      ;;
  esac
  if [[ $preset == win64 ]]; then
    run_wine_tests
    continue
  fi
  "${runner[@]}" ctest --preset "$preset" -j "$jobs"
done
