#!/usr/bin/env bash
# Builds the sample host with the release preset and runs its scripted session;
# with "service" first, builds and runs the reference service instead.
# On a fresh Debian machine it first installs what the build needs, through
# tools/install-deps.sh (as root, or with sudo); it installs nothing when the
# packages are there.
#
#   bash examples/run.sh [samplehost options]            (--help lists them)
#   bash examples/run.sh service [sampleservice options]  (--help lists them)
set -euo pipefail
cd "$(dirname "$0")/.."

# The packages of the Linux builds (the release preset builds tests and benchmarks too).
if ! tools/install-deps.sh linux; then
  echo "run.sh: the packages could not be installed; building with what is there" >&2
fi

program=samplehost
if [[ ${1:-} == service ]]; then
  program=sampleservice
  shift
fi
cmake --preset release
cmake --build --preset release --target "$program"
exec build/release/bin/"$program" "$@"
