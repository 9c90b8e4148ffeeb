#!/usr/bin/env bash
# Runs a program of a MinGW build under 64-bit Wine; the win64 preset's
# CMAKE_CROSSCOMPILING_EMULATOR, so ctest, test discovery and manual runs all
# come through here.
#
#   tools/wine-run.sh build/win64/bin/base_tests.exe [ARGS...]
#
# The build folder is the nearest folder above the program that holds
# CMakeCache.txt. Its wineprefix/ is the Wine prefix, made on first use; the
# MinGW runtime DLLs are found through the compiler that CMake recorded there.
# The program's exit code is passed on.
set -euo pipefail

if [[ $# -lt 1 ]]; then
  echo "usage: $0 PROGRAM.exe [ARGS...]" >&2
  exit 2
fi
program=$1
shift

wine=${SA_WINE:-/usr/lib/wine/wine64}
if [[ ! -x $wine ]]; then
  echo "wine-run.sh: $wine not found (install wine64)" >&2
  exit 2
fi

build=$(cd "$(dirname "$program")" && pwd)
until [[ -f $build/CMakeCache.txt ]]; do
  if [[ $build == / ]]; then
    echo "wine-run.sh: no CMakeCache.txt above $program" >&2
    exit 2
  fi
  build=$(dirname "$build")
done

cxx=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "$build"/CMakeFiles/*/CMakeCXXCompiler.cmake | head -n 1)
if [[ -z $cxx ]]; then
  echo "wine-run.sh: no C++ compiler recorded in $build" >&2
  exit 2
fi
winepath=
for dll in libstdc++-6.dll libwinpthread-1.dll libgcc_s_seh-1.dll libgcc_s_dw2-1.dll; do
  file=$("$cxx" -print-file-name="$dll")
  # The compiler echoes a bare name it cannot find.
  [[ $file == */* ]] || continue
  winepath+="${winepath:+;}$(dirname "$file")"
done

export WINEPREFIX=${SA_WINEPREFIX:-$build/wineprefix}
export WINEDEBUG=${SA_WINEDEBUG:--all}
export WINEPATH=$winepath

# One prefix per build folder, made once; parallel test runs wait for it.
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  exec 9>"$build/wineprefix.lock"
  flock 9
  if [[ ! -f $WINEPREFIX/system.reg ]]; then
    WINEDLLOVERRIDES="mscoree,mshtml=" "$wine" wineboot -i </dev/null >/dev/null 2>&1
  fi
  exec 9>&-
fi

# Start the wine server and its services with all streams away from ours:
# otherwise they inherit the caller's output pipe, and ctest waits on them.
"$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true

exec "$wine" "$program" "$@"
