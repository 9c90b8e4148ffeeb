#!/usr/bin/env bash
# Checks the export tables of the project's libraries against the expected
# lists in tools/exports/.
#
#   tools/check-exports.sh [--update] TOOLCHAIN LIBRARY=FILE...
#
# TOOLCHAIN is linux, win64 or win32; each LIBRARY=FILE names a built library
# (the CMake target and its file). The ctest test "exports" passes them all.
# Tools: $NM and $READELF (Linux), $OBJDUMP (Windows); defaults by toolchain.
#
# A list tools/exports/LIBRARY.TOOLCHAIN.txt has two sections:
#   [plain]  the names that are not C++-mangled (extern "C"): exactly these
#   [c++]    mangled C++ names that must be among the exports (more may be)
# Blank lines and lines starting with # are ignored. A list whose library was
# not built is skipped. A library without a list gets the general checks only:
#   linux  no STB_GNU_UNIQUE symbol (dlclose must unload), no name of the
#          standard library (the version script took effect)
#   win32  no decorated stdcall name (Bind@8)
# --update writes each built library's current exports into its list.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
lists=${SA_EXPORT_LISTS:-$here/exports}

update=0
if [[ ${1:-} == --update ]]; then
  update=1
  shift
fi
if [[ $# -lt 1 ]]; then
  echo "usage: $0 [--update] linux|win64|win32 LIBRARY=FILE..." >&2
  exit 2
fi
toolchain=$1
shift
case $toolchain in
  linux) : "${NM:=nm}" "${READELF:=readelf}" ;;
  win64) : "${OBJDUMP:=x86_64-w64-mingw32-objdump}" ;;
  win32) : "${OBJDUMP:=i686-w64-mingw32-objdump}" ;;
  *) echo "unknown toolchain: $toolchain" >&2; exit 2 ;;
esac

# Prints the exported names of a library, one a line, sorted.
exports_of() {
  if [[ $toolchain == linux ]]; then
    "$NM" -D --defined-only "$1" | awk '{ print $NF }' | sort -u
  else
    "$OBJDUMP" -p "$1" |
      awk '/^\[Ordinal\/Name Pointer\] Table/ { table = 1; next }
           table && /^[ \t]*$/ { table = 0 }
           table { print $NF }' | sort -u
  fi
}

# Prints one section ("plain" or "c++") of a list, sorted.
section_of() {
  awk -v want="[$2]" '/^[ \t]*(#|$)/ { next }
                      /^\[/ { current = $1; next }
                      current == want { print $1 }' "$1" | sort -u
}

is_cxx() { grep -E '^_Z'; }
is_plain() { grep -Ev '^_Z' || true; }

failures=0
fail() {
  echo "  FAIL: $*" | head -n 25
  failures=$((failures + 1))
}

declare -A built=()
for arg in "$@"; do
  library=${arg%%=*}
  file=${arg#*=}
  built[$library]=1
  echo "$library ($(basename "$file"))"
  before=$failures
  if [[ ! -f $file ]]; then
    fail "$file not found"
    continue
  fi
  names=$(exports_of "$file")
  plain=$(is_plain <<<"$names")
  cxx=$(is_cxx <<<"$names" || true)
  list=$lists/$library.$toolchain.txt

  if [[ $update == 1 ]]; then
    {
      echo "# Exports of $library ($toolchain); tools/check-exports.sh explains the sections."
      echo "[plain]"
      [[ -n $plain ]] && echo "$plain"
      echo "[c++]"
      [[ -n $cxx ]] && echo "$cxx"
    } >"$list"
    echo "  written: $list"
    continue
  fi

  case $toolchain in
    linux)
      unique=$("$READELF" -W --dyn-syms "$file" | grep -w UNIQUE || true)
      [[ -z $unique ]] || fail "STB_GNU_UNIQUE symbols keep dlclose from unloading it:"$'\n'"$unique"
      standard=$(c++filt <<<"$cxx" | grep -E '^((typeinfo|typeinfo name|vtable|VTT|guard variable) for )?(std|__gnu_cxx)::' || true)
      [[ -z $standard ]] || fail "exports names of the standard library:"$'\n'"$standard"
      ;;
    win32)
      decorated=$(grep -E '@[0-9]+$' <<<"$names" || true)
      [[ -z $decorated ]] || fail "decorated stdcall names:"$'\n'"$decorated"
      ;;
  esac

  if [[ ! -f $list ]]; then
    echo "  no list $(basename "$list"): general checks only; exports $(wc -l <<<"$names") names"
    continue
  fi
  expected_plain=$(section_of "$list" plain)
  missing=$(comm -23 <(echo "$expected_plain") <(echo "$plain") | sed '/^$/d')
  extra=$(comm -13 <(echo "$expected_plain") <(echo "$plain") | sed '/^$/d')
  [[ -z $missing ]] || fail "plain exports missing:"$'\n'"$missing"
  [[ -z $extra ]] || fail "plain exports not in the list:"$'\n'"$extra"
  missing=$(comm -23 <(section_of "$list" c++) <(echo "$cxx") | sed '/^$/d')
  [[ -z $missing ]] || fail "C++ exports missing:"$'\n'"$(c++filt <<<"$missing")"
  [[ $failures -gt $before ]] || echo "  matches $(basename "$list")"
done

if [[ $update == 0 ]]; then
  for list in "$lists"/*."$toolchain".txt; do
    [[ -e $list ]] || continue
    library=$(basename "$list" ".$toolchain.txt")
    [[ -n ${built[$library]:-} ]] || echo "$library: not built, $(basename "$list") skipped"
  done
fi

if [[ $failures -gt 0 ]]; then
  echo "exports ($toolchain): $failures failure(s)"
  exit 1
fi
echo "exports ($toolchain): all checks passed"
