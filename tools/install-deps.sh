#!/usr/bin/env bash
# Installs the Debian packages a build needs; does nothing when they are all
# there already.
#
#   tools/install-deps.sh linux      Linux builds and tests (all Linux presets)
#   tools/install-deps.sh sample     the sample host and service alone (examples/run.sh):
#                                    the Linux packages but those of tests and benchmarks
#   tools/install-deps.sh windows    the MinGW cross builds and Wine as well
#   tools/install-deps.sh fuzz       clang and its sanitizer and libFuzzer runtimes as well
#   tools/install-deps.sh package    the packaging checks as well: dpkg-dev and file
#                                    (cpack's .deb dependencies), doxygen, abigail-tools
#
# Installing needs root or sudo; Debian 12's archive is the only source.
set -euo pipefail

linux=(cmake ninja-build g++ binutils googletest libgtest-dev libgmock-dev libexpat1-dev libbenchmark-dev libxml2-dev libgrpc++-dev libprotobuf-dev protobuf-compiler protobuf-compiler-grpc libcurl4-openssl-dev libssl-dev openssl libmicrohttpd-dev libgnutls28-dev zlib1g-dev nginx-light pkgconf clang-format locales)
fuzz=(clang libclang-rt-dev)
packaging=(dpkg-dev file doxygen abigail-tools)
# What only the tests, benchmarks and checks need; the sample leaves them out.
tests_only=(googletest libgtest-dev libgmock-dev libbenchmark-dev libxml2-dev libgrpc++-dev libprotobuf-dev protobuf-compiler protobuf-compiler-grpc clang-format locales)
sample=()
for package in "${linux[@]}"; do
  [[ " ${tests_only[*]} " == *" $package "* ]] || sample+=("$package")
done
windows=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64 wine64 dpkg-dev)

packages=()
for group in "${@:-linux}"; do
  case $group in
    linux) packages+=("${linux[@]}") ;;
    sample) packages+=("${sample[@]}") ;;
    windows) packages+=("${linux[@]}" "${windows[@]}") ;;
    fuzz) packages+=("${linux[@]}" "${fuzz[@]}") ;;
    package) packages+=("${linux[@]}" "${packaging[@]}") ;;
    *) echo "usage: $0 [linux] [sample] [windows] [fuzz] [package]" >&2; exit 2 ;;
  esac
done

# A locale with a decimal comma, for the tests that conversions ignore the locale
# (they are skipped without it).
generate_locale() {
  [[ " ${packages[*]} " == *" locales "* ]] || return 0
  locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && return 0
  local run=()
  [[ $(id -u) -eq 0 ]] || run=(sudo)
  echo "locale: generating de_DE.UTF-8"
  "${run[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "locale: cannot generate de_DE.UTF-8" >&2
}

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  [[ $status == installed ]] || missing+=("$package")
done
if [[ ${#missing[@]} -eq 0 ]]; then
  echo "packages: all installed"
  generate_locale
  exit 0
fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "install as root: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
echo "packages: installing ${missing[*]}"
apt_opts=(-o DPkg::Lock::Timeout=120 -qq)
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${apt_opts[@]}" update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${apt_opts[@]}" install -y "${missing[@]}"
generate_locale
