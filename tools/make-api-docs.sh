#!/usr/bin/env bash
# Builds the API reference (HTML) with doxygen over installed public headers.
#
#   tools/make-api-docs.sh [INCLUDE_DIR [OUTPUT_DIR]]
#
# INCLUDE_DIR is an installed include/serviceagent folder; without it the
# libraries are built (build/api-install, tests and examples off) and installed
# into build/api-install/stage first. OUTPUT_DIR defaults to build/api; the
# reference is OUTPUT_DIR/html/index.html. Fails on any doxygen warning, an
# undocumented public member included (docs/api/Doxyfile).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

include=${1:-}
output=${2:-build/api}
if [[ -z $include ]]; then
  cmake -S . -B build/api-install -G Ninja -DCMAKE_BUILD_TYPE=Release -DSA_BUILD_TESTS=OFF \
    -DSA_BUILD_EXAMPLES=OFF >/dev/null
  cmake --build build/api-install -j "${SA_JOBS:-$(nproc)}" >/dev/null
  rm -rf build/api-install/stage
  cmake --install build/api-install --prefix build/api-install/stage >/dev/null
  include=build/api-install/stage/include/serviceagent
fi
include=$(cd "$include" && pwd)
[[ -f $include/serviceagent/version.h ]] || { echo "$include holds no serviceagent/version.h" >&2; exit 2; }
version=$(sed -n 's/^#define SERVICEAGENT_VERSION_STRING "\(.*\)"$/\1/p' "$include/serviceagent/version.h")
mkdir -p "$output"
output=$(cd "$output" && pwd)
rm -rf "$output/html"

{
  cat docs/api/Doxyfile
  echo "INPUT = $include"
  echo "STRIP_FROM_PATH = $include"
  echo "STRIP_FROM_INC_PATH = $include"
  echo "INCLUDE_PATH = $include"
  echo "OUTPUT_DIRECTORY = $output"
  echo "PROJECT_NUMBER = $version"
} | doxygen - 2>"$output/warnings.log" || {
  sed "s|$include/||" "$output/warnings.log" >&2
  echo "api: doxygen failed ($(grep -c 'warning:' "$output/warnings.log") warnings)" >&2
  exit 1
}
echo "api: ${output#"$root"/}/html/index.html (version $version)"
