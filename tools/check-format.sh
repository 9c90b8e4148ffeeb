#!/usr/bin/env bash
# Checks that the project's C++ files are formatted as .clang-format says.
#
#   tools/check-format.sh            lists the files clang-format would change; fails if any
#   tools/check-format.sh --fix      formats them in place
#   tools/check-format.sh [--fix] FILE...   only these files
#
# The files: *.h and *.cpp below the source root, except build/ and out/.
# Needs clang-format (Debian's clang-format package; tools/install-deps.sh installs it).
set -euo pipefail
cd "$(dirname "$0")/.."

fix=0
if [[ ${1:-} == --fix ]]; then
  fix=1
  shift
fi
clang_format=${CLANG_FORMAT:-clang-format}
command -v "$clang_format" >/dev/null || { echo "check-format.sh: $clang_format not found" >&2; exit 2; }

files=("$@")
if [[ ${#files[@]} -eq 0 ]]; then
  mapfile -t files < <(find . \( -path ./build -o -path ./out -o -path ./.git \) -prune -o \
                         -type f \( -name '*.h' -o -name '*.cpp' \) -print | sed 's|^\./||' | sort)
fi

if [[ $fix -eq 1 ]]; then
  "$clang_format" -i --style=file "${files[@]}"
  exit 0
fi

unformatted=()
for file in "${files[@]}"; do
  if ! "$clang_format" --dry-run --Werror --style=file "$file" >/dev/null 2>&1; then
    unformatted+=("$file")
  fi
done
if [[ ${#unformatted[@]} -gt 0 ]]; then
  printf 'not formatted: %s\n' "${unformatted[@]}"
  echo "${#unformatted[@]} of ${#files[@]} files differ from .clang-format; tools/check-format.sh --fix formats them" >&2
  exit 1
fi
echo "format: ${#files[@]} files as .clang-format says"
