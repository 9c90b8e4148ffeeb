#!/usr/bin/env bash
# Compares the ABI of the Linux libraries with the stored baseline (abigail-tools).
#
#   tools/check-abi.sh            build, describe each library, compare with tools/abi/
#   tools/check-abi.sh --update   write the descriptions into tools/abi/ instead
#
# The libraries are built as the release preset builds them, with debug
# information (-g), into build/abi, and installed into build/abi/stage. Two
# descriptions of each library are compared with its baseline in tools/abi/,
# made from the version in tools/abi/VERSION:
#
#  - <library>.abi.gz: abidw's description of the exported interface, limited
#    to the types of the installed headers. abidiff compares the two: a removed
#    or changed function or variable, or a changed type that an exported
#    function or variable reaches (a class's layout, a member's type, a virtual
#    function), fails the check; added interfaces do not.
#  - <library>.vtables: the slot of every virtual function of every class of
#    the installed headers that the library's debug information describes,
#    whether or not an exported function reaches it (an interface that hosts
#    only receive by reference, such as Persistence::IFieldReader, is reached
#    by none). Every function must keep its slot; a class may gain functions
#    after its last slot only when tools/abi/appendable names it (no host
#    implements it), since a host's implementation would lack them.
#
# A library without a baseline is reported and skipped.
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
source_root=$PWD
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
describe_all=(abidw --drop-private-types --drop-undefined-syms --no-show-locs --no-comp-dir-path
  --type-id-style hash --headers-dir "$build/stage/include/serviceagent")
describe=("${describe_all[0]}" --exported-interfaces-only "${describe_all[@]:1}")

# Writes the table of virtual functions of library $1 (file $2) to $3: one line
# per function, its class, slot, name and mangled name, tab-separated.
vtables() {
  local rows=$build/current/$1.rows
  "${describe_all[@]}" --out-file "$build/current/$1.all.abi" "$2"
  awk -f "$baseline/vtables.awk" "$build/current/$1.all.abi" | LC_ALL=C sort -u -t $'\t' -k1,1 -k2,2n -k3,3 >"$rows"
  {
    printf '# class, slot, function, mangled name: tools/check-abi.sh --update\n'
    paste <(cut -f1,2 "$rows") <(cut -f3 "$rows" | c++filt) <(cut -f3 "$rows")
  } >"$3"
}

# Describes library $1 (file $2): its exported interface and, when it has a
# baseline or one is being written, its virtual tables.
describe_library() {
  "${describe[@]}" --out-file "$build/current/$1.abi" "$2"
  # Each translation unit's path relative to the source tree: the description
  # names no folder of the machine that wrote it.
  sed -i "s|path='$source_root/|path='|g" "$build/current/$1.abi"
  if [[ $update -eq 1 || -f $baseline/$1.abi.gz ]]; then
    vtables "$1" "$2" "$build/current/$1.vtables"
  fi
}

# The libraries are described in parallel, at most $jobs at a time.
finish() {
  wait "$1" || { echo "abi: describing a library failed (abidw, above)" >&2; exit 1; }
}
libraries=()
pids=()
for file in "$build"/stage/lib/lib*.so.*.*.*; do
  name=$(basename "$file")
  name=${name#lib}
  name=${name%%.so.*}
  libraries+=("$name")
  if [[ ${#pids[@]} -ge $jobs ]]; then
    finish "${pids[0]}"
    pids=("${pids[@]:1}")
  fi
  describe_library "$name" "$file" &
  pids+=($!)
done
for pid in "${pids[@]}"; do
  finish "$pid"
done

if [[ $update -eq 1 ]]; then
  mkdir -p "$baseline"
  rm -f "$baseline"/*.abi.gz "$baseline"/*.vtables
  for name in "${libraries[@]}"; do
    gzip -9 -n -c "$build/current/$name.abi" >"$baseline/$name.abi.gz"
    cp "$build/current/$name.vtables" "$baseline/$name.vtables"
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
  tables=0
  if [[ ! -f $baseline/$name.vtables ]]; then
    echo "no $baseline/$name.vtables: the baseline of $base_version is incomplete" >"$build/current/$name.vtables.diff"
    tables=1
  else
    awk -f "$baseline/compare-vtables.awk" -v version="$base_version" "$baseline/appendable" \
      "$baseline/$name.vtables" "$build/current/$name.vtables" >"$build/current/$name.vtables.diff" || tables=1
  fi
  if [[ $status -eq 0 && $tables -eq 0 ]]; then
    classes=$(awk -F '\t' '!/^#/ && NF { print $1 }' "$baseline/$name.vtables" | sort -u | wc -l)
    noun=classes
    [[ $classes -ne 1 ]] || noun=class
    echo "passed  $name: the ABI of $base_version, and the virtual tables of its $classes $noun"
    continue
  fi
  failed=1
  if [[ $status -ne 0 ]]; then
    echo "FAILED  $name: the ABI differs from $base_version (abidiff exit $status):"
    sed 's/^/    /' "$build/current/$name.diff" | head -n 80
  fi
  if [[ $tables -ne 0 ]]; then
    echo "FAILED  $name: the virtual tables differ from $base_version (a caller built against it calls the wrong function):"
    sort "$build/current/$name.vtables.diff" | sed 's/^/    /' | head -n 80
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
