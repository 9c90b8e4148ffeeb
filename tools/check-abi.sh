#!/usr/bin/env bash
# Compares the ABI of the Linux libraries with the stored baseline (abigail-tools).
#
#   tools/check-abi.sh            build, describe each library, compare with tools/abi/
#   tools/check-abi.sh --update   write the descriptions into tools/abi/ instead
#
# The libraries are built as the release preset builds them, with debug
# information (-g), into build/abi, and installed into build/abi/stage. abidw
# describes each one's exported interface, limited to the types of the
# installed headers; tools/abi/<library>.abi.gz is the description of the
# version in tools/abi/VERSION. abidiff compares the two: a removed or changed
# function or variable, or a changed type that an exported interface reaches
# (a class's layout, a member's type, a virtual function), fails the check;
# added interfaces do not. A library without a baseline is reported and skipped.
#
# A deliberate break comes with a new major version (project(VERSION) in
# CMakeLists.txt, which is the SONAME): then refresh the baseline with
# --update and commit it with the version. A baseline of another major version
# than the build's fails the check.
set -euo pipefail
cd "$(dirname "$0")/.."

update=0
case ${1:-} in
  --update) update=1 ;;
  "") ;;
  *) echo "usage: $0 [--update]" >&2; exit 2 ;;
esac
tools/install-deps.sh package
jobs=${SA_JOBS:-$(nproc)}
build=build/abi
baseline=tools/abi

quiet() {
  local log=$build/last.log
  if ! "$@" >"$log" 2>&1; then
    echo "failed: $*" >&2
    tail -n 60 "$log" >&2
    return 1
  fi
}

mkdir -p "$build"
quiet cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS=-g -DCMAKE_CXX_FLAGS=-g \
  -DSA_BUILD_TESTS=OFF -DSA_BUILD_EXAMPLES=OFF
quiet cmake --build "$build" -j "$jobs"
rm -rf "$build/stage" "$build/current"
quiet cmake --install "$build" --prefix "$build/stage"
mkdir -p "$build/current"

version=$(sed -n 's/^#define SERVICEAGENT_VERSION_STRING "\(.*\)"$/\1/p' \
  "$build/stage/include/serviceagent/serviceagent/version.h")
describe=(abidw --exported-interfaces-only --drop-private-types --drop-undefined-syms --no-show-locs
  --no-comp-dir-path --type-id-style hash --headers-dir "$build/stage/include/serviceagent")

libraries=()
for file in "$build"/stage/lib/lib*.so.*.*.*; do
  name=$(basename "$file")
  name=${name#lib}
  name=${name%%.so.*}
  libraries+=("$name")
  "${describe[@]}" --out-file "$build/current/$name.abi" "$file"
done

if [[ $update -eq 1 ]]; then
  mkdir -p "$baseline"
  rm -f "$baseline"/*.abi.gz
  for name in "${libraries[@]}"; do
    gzip -9 -n -c "$build/current/$name.abi" >"$baseline/$name.abi.gz"
  done
  echo "$version" >"$baseline/VERSION"
  echo "abi: baseline of $version written for ${libraries[*]} ($(du -ch "$baseline"/*.abi.gz | tail -n 1 | cut -f1))"
  exit 0
fi

base_version=$(cat "$baseline/VERSION")
if [[ ${base_version%%.*} != "${version%%.*}" ]]; then
  echo "abi: the baseline is of $base_version, the build is $version: a new major version needs a new baseline" >&2
  echo "     (tools/check-abi.sh --update, see docs/maintaining.md)" >&2
  exit 1
fi
failed=0
for name in "${libraries[@]}"; do
  if [[ ! -f $baseline/$name.abi.gz ]]; then
    echo "skipped $name: no baseline in $baseline/"
    continue
  fi
  gzip -d -c "$baseline/$name.abi.gz" >"$build/current/$name.baseline.abi"
  status=0
  abidiff --no-added-syms "$build/current/$name.baseline.abi" "$build/current/$name.abi" \
    >"$build/current/$name.diff" 2>&1 || status=$?
  if [[ $status -eq 0 ]]; then
    echo "passed  $name: the ABI of $base_version"
  else
    echo "FAILED  $name: the ABI differs from $base_version (abidiff exit $status):"
    sed 's/^/    /' "$build/current/$name.diff" | head -n 80
    failed=1
  fi
done
for file in "$baseline"/*.abi.gz; do
  name=$(basename "$file" .abi.gz)
  if [[ ! -f $build/current/$name.abi ]]; then
    echo "FAILED  $name: in the baseline, but not built"
    failed=1
  fi
done
exit $failed
