#!/usr/bin/env bash
# Builds presets and runs their tests, installing what they need first.
#
#   tools/run-tests.sh                 the debug preset: Linux build and tests
#   tools/run-tests.sh win64 win32     the DLLs; 64-bit tests under Wine,
#                                      32-bit build and export check
#   tools/run-tests.sh asan tsan ...   any of debug release asan tsan win64 win32
#
# Fails when a build or a test fails, or when a preset runs no test.
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("${@:-debug}")
groups=(linux)
for preset in "${presets[@]}"; do
  case $preset in
    debug | release | asan | tsan) ;;
    win64 | win32) groups=(windows) ;;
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
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"

  echo "== $preset: tests"
  runner=()
  case $preset in
    tsan)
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
