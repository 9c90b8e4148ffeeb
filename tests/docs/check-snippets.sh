#!/usr/bin/env bash
# Compiles every C++ block of the docs against installed headers.
#
#   check-snippets.sh INCLUDE_DIR WORK_DIR CXX [FLAG...] -- DOC.md|FOLDER...
#
# A FOLDER stands for the *.md files in it.
# Each ```cpp block of each DOC.md is written to WORK_DIR/<doc>-<line>.cpp and
# compiled on its own (-std=c++20 -fsyntax-only, the FLAGs added) with
# INCLUDE_DIR (an installed include/serviceagent) as the only include path of
# the project. A block is a whole translation unit: it includes what it uses.
# A block that is a fragment (a declaration to read, not to compile) says so
# with the line "<!-- fragment -->" right before its fence; it is skipped and
# listed by its place. Fails when a block does not compile, or when no block
# was compiled at all.
set -euo pipefail

if [[ $# -lt 5 ]]; then
  echo "usage: $0 INCLUDE_DIR WORK_DIR CXX [FLAG...] -- DOC.md..." >&2
  exit 2
fi
include=$1 work=$2 cxx=$3
shift 3
flags=()
while [[ $# -gt 0 && $1 != -- ]]; do
  flags+=("$1")
  shift
done
[[ ${1:-} == -- ]] && shift
[[ -d $include ]] || { echo "no include folder $include" >&2; exit 2; }
rm -rf "$work"
mkdir -p "$work"

docs=()
for arg in "$@"; do
  if [[ -d $arg ]]; then
    docs+=("$arg"/*.md)
  else
    docs+=("$arg")
  fi
done

compiled=0 skipped=0 failed=0
for doc in "${docs[@]}"; do
  stem=$(basename "$doc" .md)
  # Writes each block to <stem>-<line>.cpp, or <stem>-<line>.fragment, and
  # prints the names.
  blocks=$(awk -v dir="$work" -v stem="$stem" '
    /^```/ && inside { inside = 0; close(out); next }
    /^```cpp[[:space:]]*$/ {
      inside = 1
      out = sprintf("%s/%s-%d.%s", dir, stem, NR, fragment ? "fragment" : "cpp")
      print out
      printf "" > out
      fragment = 0
      next
    }
    inside { print > out; next }
    /^[[:space:]]*$/ { next }
    { fragment = ($0 ~ /^<!-- fragment -->[[:space:]]*$/) }
  ' "$doc")
  for block in $blocks; do
    place="$doc:$(basename "$block" | sed -E 's/^.*-([0-9]+)\.[a-z]+$/\1/')"
    if [[ $block == *.fragment ]]; then
      echo "skipped (fragment): $place"
      skipped=$((skipped + 1))
      continue
    fi
    if "$cxx" -std=c++20 -fsyntax-only "${flags[@]}" -I"$include" -x c++ "$block" >"$block.log" 2>&1; then
      compiled=$((compiled + 1))
    else
      echo "FAILED: the block at $place does not compile:"
      sed 's/^/    /' "$block.log" | head -n 40
      failed=$((failed + 1))
    fi
  done
done
echo "$compiled blocks compile, $skipped fragments skipped, $failed failed"
[[ $failed -eq 0 && $compiled -gt 0 ]]
