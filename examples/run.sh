#!/usr/bin/env bash
# Builds the sample host with the release preset and runs its scripted session.
# On a fresh Debian machine, run as root, it first installs what the build needs;
# it installs nothing when the packages are there or when not run as root.
#
#   bash examples/run.sh [samplehost options]     (--help lists them)
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ libexpat1-dev googletest libbenchmark-dev)  # the release preset builds tests and benchmarks too
missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  [[ $status == installed ]] || missing+=("$package")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  if [[ $(id -u) -eq 0 ]]; then
    echo "run.sh: installing ${missing[*]}"
    apt_opts=(-o DPkg::Lock::Timeout=120 -qq)
    DEBIAN_FRONTEND=noninteractive apt-get "${apt_opts[@]}" update
    DEBIAN_FRONTEND=noninteractive apt-get "${apt_opts[@]}" install -y "${missing[@]}"
  else
    echo "run.sh: not root, so not installing: ${missing[*]}" >&2
  fi
fi

cmake --preset release
cmake --build --preset release --target samplehost
exec build/release/bin/samplehost "$@"
