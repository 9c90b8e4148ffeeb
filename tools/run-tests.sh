#!/usr/bin/env bash
# Builds presets and runs their tests, installing what they need first.
#
#   tools/run-tests.sh                 the debug preset: Linux build and tests
#   tools/run-tests.sh win64 win32     the DLLs; 64-bit tests under Wine,
#                                      32-bit build and export check
#   tools/run-tests.sh asan tsan ...   any of debug release asan tsan win64 win32
#   tools/run-tests.sh fuzz            the reply reader under libFuzzer, for
#                                      SA_FUZZ_SECONDS (default 60) seconds
#   tools/run-tests.sh soak            the soak test under ThreadSanitizer (tsan
#                                      build), for SA_SOAK_SECONDS (default 60)
#
# Fails when a build or a test fails, or when a preset runs no test.
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("${@:-debug}")
groups=(linux)
for preset in "${presets[@]}"; do
  case $preset in
    debug | release | asan | tsan | fuzz | soak) ;;
    win64 | win32) groups=(windows) ;;
    fuzz) groups+=(fuzz) ;;
    *) echo "unknown preset: $preset" >&2; exit 2 ;;
  esac
done
tools/install-deps.sh "${groups[@]}"

jobs=$(nproc)
for preset in "${presets[@]}"; do
  echo "== $preset: configure and build"
  if [[ $preset == win* ]]; then
    tools/fetch-expat-source.sh
  fi
  build_preset=$preset
  [[ $preset == soak ]] && build_preset=tsan  # the soak test is built by the tsan preset
  cmake --preset "$build_preset"
  cmake --build --preset "$build_preset" -j "$jobs"

  echo "== $preset: tests"
  if [[ $preset == fuzz ]]; then
    # Seeds: the sample host's reply files; the fuzzer adds what it finds to the copy.
    corpus=build/fuzz/corpus
    mkdir -p "$corpus"
    cp examples/replies/*.xml "$corpus"/
    ASAN_OPTIONS=verify_asan_link_order=0 build/fuzz/bin/reader_fuzzer \
      -max_total_time="${SA_FUZZ_SECONDS:-60}" -max_len=4096 -rss_limit_mb=2048 -print_final_stats=1 "$corpus"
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
  "${runner[@]}" ctest --preset "$preset" -j "$jobs"
done
