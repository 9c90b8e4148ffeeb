#!/usr/bin/env bash
# Builds the packages and checks them as a host would meet them.
#
#   tools/check-package.sh           Linux: the .deb packages and the .tar.gz
#   tools/check-package.sh win64     also the win64 .zip, its consumer under Wine
#
# Linux, in build/package/:
#   - a Release build (tests and examples off), packed by cpack: the runtime and
#     -dev .deb packages and the .tar.gz;
#   - the .deb control data: the runtime package depends on libexpat1 and the
#     C++ runtime, the -dev package on the runtime package of its version; the
#     runtime package holds no header and no development link;
#   - both .deb unpacked (dpkg -x) into a fresh folder, and the consumer
#     (tests/consumer) built and run against it with find_package, with
#     pkg-config and with components, and every header compiled on its own;
#   - the API reference over the headers of the -dev package, every public
#     member documented (tools/make-api-docs.sh);
#   - the .tar.gz unpacked elsewhere, the consumer built against it (a moved
#     prefix);
#   - Debug and Release installed into one prefix: a Debug consumer links the
#     libraries with the postfix d, a Release one those without.
# win64, in build/package/ too: a Release build packed as a .zip, unpacked, and
# the consumer built with the toolchain file the zip holds and run under Wine.
# Fails on the first failed step.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

windows=0
for arg in "$@"; do
  case $arg in
    win64) windows=1 ;;
    *) echo "usage: $0 [win64]" >&2; exit 2 ;;
  esac
done
groups=(package)
[[ $windows -eq 1 ]] && groups+=(windows)
tools/install-deps.sh "${groups[@]}"
jobs=${SA_JOBS:-$(nproc)}
out=$root/build/package
rm -rf "$out"
mkdir -p "$out"

quiet() {
  local log=$out/last.log
  if ! "$@" >"$log" 2>&1; then
    echo "failed: $*" >&2
    tail -n 60 "$log" >&2
    return 1
  fi
}

# consumer MODE STAGE WORK [BUILD_TYPE [PC_MODULE [cross arguments...]]]
consumer() {
  local mode=$1 stage=$2 work=$3 type=${4:-Release} module=${5:-serviceagent}
  shift $(($# < 5 ? $# : 5))
  quiet cmake -DMODE="$mode" -DSOURCE_DIR="$root/tests/consumer" -DSTAGE="$stage" -DWORK_DIR="$work" \
    -DGENERATOR=Ninja -DBUILD_TYPE="$type" -DPC_MODULE="$module" -DCXX_COMPILER=c++ "$@" \
    -P "$root/tests/consumer/run-consumer.cmake"
  echo "  consumer $mode ($type) against ${stage#"$root"/}: ok"
}

# build NAME TYPE [configure arguments...]: the libraries alone.
build() {
  local name=$1 type=$2
  shift 2
  quiet cmake -S . -B "$out/$name" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
    -DSA_BUILD_TESTS=OFF -DSA_BUILD_EXAMPLES=OFF "$@"
  quiet cmake --build "$out/$name" -j "$jobs"
}

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

echo "== Linux packages"
build release Release
(cd "$out/release" && quiet cpack -G "DEB;TGZ" -B "$out/packages")
runtime=$(ls "$out"/packages/libserviceagent[0-9]*_*.deb)
dev=$(ls "$out"/packages/libserviceagent-dev_*.deb)
tarball=$(ls "$out"/packages/serviceagent-*.tar.gz)
for file in "$runtime" "$dev" "$tarball"; do echo "  ${file#"$out"/packages/}"; done

echo "== .deb control data"
runtime_name=$(dpkg-deb -f "$runtime" Package)
version=$(dpkg-deb -f "$runtime" Version)
depends=$(dpkg-deb -f "$runtime" Depends)
echo "  $runtime_name: Depends: $depends"
for needed in libexpat1 libstdc++6 libc6; do
  [[ $depends == *"$needed"* ]] || fail "$runtime_name does not depend on $needed"
done
dev_depends=$(dpkg-deb -f "$dev" Depends)
echo "  $(dpkg-deb -f "$dev" Package): Depends: $dev_depends"
[[ $dev_depends == *"$runtime_name (= $version)"* ]] || fail "the -dev package does not depend on $runtime_name (= $version)"
# The paths a package holds (a link's target left out).
contents() { dpkg-deb -c "$1" | awk '{ print $6 }'; }
if contents "$runtime" | grep -E '\.h$|\.so$|\.pc$|cmake/' >/dev/null; then
  fail "$runtime_name holds development files"
fi
if contents "$dev" | grep -E '\.so\.[0-9]' >/dev/null; then
  fail "the -dev package holds the shared libraries"
fi

echo "== the .deb packages unpacked into a fresh root"
deb_root=$out/deb-root
dpkg -x "$runtime" "$deb_root"
dpkg -x "$dev" "$deb_root"
for mode in find_package pkg_config components headers; do
  consumer "$mode" "$deb_root/usr" "$out/consumer-deb-$mode" Release serviceagent \
    "-DCXX_FLAGS=-Wall -Wextra -Werror"
done

echo "== API reference over the installed headers (any doxygen warning fails)"
tools/make-api-docs.sh "$deb_root/usr/include/serviceagent" "$out/api"

echo "== the .tar.gz unpacked"
tar_root=$out/tar-root
mkdir -p "$tar_root"
tar -xzf "$tarball" -C "$tar_root"
tar_prefix=$(ls -d "$tar_root"/serviceagent-*)
consumer find_package "$tar_prefix" "$out/consumer-tar"

echo "== Debug and Release in one prefix"
both=$out/both
build debug Debug
quiet cmake --install "$out/release" --prefix "$both"
quiet cmake --install "$out/debug" --prefix "$both"
for type in Debug Release; do
  work=$out/consumer-both-$type
  consumer find_package "$both" "$work" "$type"
  expected=libserviceagent.so.1
  [[ $type == Debug ]] && expected=libserviceagentd.so.1
  readelf -d "$work/consumer" | grep -F "[$expected]" >/dev/null ||
    fail "the $type consumer does not link $expected"
  echo "  $type consumer links $expected"
done
consumer pkg_config "$both" "$out/consumer-both-pc-debug" Debug serviceagentd
consumer pkg_config "$both" "$out/consumer-both-pc-release" Release serviceagent

if [[ $windows -eq 1 ]]; then
  echo "== win64 package"
  tools/fetch-windows-sources.sh >/dev/null
  build win64 Release --toolchain cmake/toolchains/mingw-x86_64.cmake \
    -DSA_EXPAT_SOURCE_DIR="$root/build/_deps/expat-src" -DSA_CURL_SOURCE_DIR="$root/build/_deps/curl-src"
  (cd "$out/win64" && quiet cpack -G ZIP -B "$out/packages")
  zip=$(ls "$out"/packages/serviceagent-*-win64.zip)
  echo "  ${zip#"$out"/packages/}"
  zip_root=$out/zip-root
  mkdir -p "$zip_root"
  (cd "$zip_root" && cmake -E tar xf "$zip")
  zip_prefix=$(ls -d "$zip_root"/serviceagent-*)
  for dll in libstdc++-6.dll libwinpthread-1.dll libgcc_s_seh-1.dll serviceagent.dll; do
    [[ -f $zip_prefix/bin/$dll ]] || fail "the zip has no bin/$dll"
  done
  [[ -f $zip_prefix/share/serviceagent/toolchains/mingw-x86_64.cmake ]] || fail "the zip has no toolchain files"
  wineserver=/usr/lib/wine/wineserver64
  [[ -x $wineserver ]] || wineserver=/usr/lib/wine/wineserver
  export SA_WINEPREFIX=$out/wineprefix
  trap 'WINEPREFIX="$SA_WINEPREFIX" "$wineserver" -k 2>/dev/null || true' EXIT
  # The toolchain file the zip installs, as a host outside the tree uses it.
  for mode in find_package pkg_config; do
    consumer "$mode" "$zip_prefix" "$out/consumer-zip-$mode" Release serviceagent \
      -DCXX_COMPILER=x86_64-w64-mingw32-g++-posix \
      -DTOOLCHAIN_FILE="$zip_prefix/share/serviceagent/toolchains/mingw-x86_64.cmake" \
      -DEMULATOR="$root/tools/wine-run.sh"
  done
fi
echo "package: all checks passed"
