#!/usr/bin/env bash
# Builds the sample host and runs its scripted session; with "service" first,
# builds and runs the reference service instead. It builds only the libraries
# and the program asked for (Release, no tests, benchmarks or fuzzers) into
# build/sample, and prints nothing of the build unless it fails (the log is
# build/sample/build.log). On a fresh Debian machine it first installs what that
# build needs, through tools/install-deps.sh (as root, or with sudo); it installs
# nothing when the packages are there.
#
#   bash examples/run.sh [samplehost options]            (--help lists them)
#   bash examples/run.sh service [sampleservice options]  (--help lists them)
#
# SA_JOBS sets the build's parallelism (default: the processors).
set -euo pipefail
cd "$(dirname "$0")/.."

if ! tools/install-deps.sh sample >/dev/null; then
  echo "run.sh: the packages could not be installed; building with what is there" >&2
fi

program=samplehost
if [[ ${1:-} == service ]]; then
  program=sampleservice
  shift
fi
build=build/sample
mkdir -p "$build"
log=$build/build.log
if ! {
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSA_BUILD_EXAMPLES=ON \
    -DSA_BUILD_TESTS=OFF -DSA_BUILD_BENCHMARKS=OFF -DSA_BUILD_FUZZERS=OFF &&
    cmake --build "$build" --target "$program" -j "${SA_JOBS:-$(nproc)}"
} >"$log" 2>&1; then
  cat "$log" >&2
  echo "run.sh: the build of $program failed (log: $log)" >&2
  exit 1
fi
exec "$build/bin/$program" "$@"
