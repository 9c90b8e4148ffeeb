#!/usr/bin/env bash
# Fetches expat's source package from Debian's archive and unpacks it, with
# Debian's patches applied, for the Windows cross build (Debian ships no MinGW
# expat). The build itself downloads nothing; run this once before configuring
# a win preset.
#
#   tools/fetch-expat-source.sh [CACHE_DIR]     (default: build/_deps)
#
# Leaves the sources in CACHE_DIR/expat-src, which the win presets pass as
# SA_EXPAT_SOURCE_DIR. A second run with the sources in place does nothing.
# Needs apt-get and dpkg-source (package dpkg-dev); no root rights.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache=${1:-$root/build/_deps}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
dest=$cache/expat-src

if [[ -f $dest/.sa-fetched ]]; then
  echo "expat sources: $dest ($(cat "$dest/.sa-fetched"))"
  exit 0
fi

suite=${SA_DEBIAN_SUITE:-bookworm}
work=$cache/expat-apt
rm -rf "$work"
mkdir -p "$work/lists/partial" "$work/download"
# A private source list and package index: the machine's apt setup stays as it is.
cat >"$work/sources.list" <<LIST
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $suite main
LIST
apt_opts=(
  -o "Dir::Etc::SourceList=$work/sources.list"
  -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$work/lists"
  -o APT::Sandbox::User=root
  -qq
)
apt-get "${apt_opts[@]}" update
(cd "$work/download" && apt-get "${apt_opts[@]}" source --download-only expat)

dsc=$(ls "$work/download"/expat_*.dsc)
rm -rf "$dest"
dpkg-source --no-check --no-copy -x "$dsc" "$dest" >/dev/null
basename "$dsc" .dsc >"$dest/.sa-fetched"
rm -rf "$work"
echo "expat sources: $dest ($(cat "$dest/.sa-fetched"))"
