#!/usr/bin/env bash
# Fetches source packages from Debian's archive and unpacks them, with Debian's
# patches applied, for the Windows cross build: expat (Debian ships no MinGW
# expat) and curl (Debian ships no MinGW libcurl; cmake/Curl.cmake builds it
# with Schannel). The build itself downloads nothing; run this once before
# configuring a win preset.
#
#   tools/fetch-windows-sources.sh [CACHE_DIR]     (default: build/_deps)
#
# Leaves the sources in CACHE_DIR/expat-src and CACHE_DIR/curl-src, which the
# win presets pass as SA_EXPAT_SOURCE_DIR and SA_CURL_SOURCE_DIR. curl's
# licence is curl-src/COPYING.
# A second run with the sources in place does nothing.
# Needs apt-get and dpkg-source (package dpkg-dev); no root rights.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache=${1:-$root/build/_deps}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
suite=${SA_DEBIAN_SUITE:-bookworm}

# fetch PACKAGE: the unpacked source package in CACHE_DIR/PACKAGE-src.
fetch() {
  local package=$1
  local dest=$cache/$package-src
  if [[ -f $dest/.sa-fetched ]]; then
    echo "$package sources: $dest ($(cat "$dest/.sa-fetched"))"
    return 0
  fi

  local work=$cache/$package-apt
  rm -rf "$work"
  mkdir -p "$work/lists/partial" "$work/download"
  # A private source list and package index: the machine's apt setup stays as it is.
  cat >"$work/sources.list" <<LIST
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $suite main
LIST
  local apt_opts=(
    -o "Dir::Etc::SourceList=$work/sources.list"
    -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State::Lists=$work/lists"
    -o APT::Sandbox::User=root
    -qq
  )
  apt-get "${apt_opts[@]}" update
  (cd "$work/download" && apt-get "${apt_opts[@]}" source --download-only "$package")

  local dsc
  dsc=$(ls "$work/download"/"$package"_*.dsc)
  rm -rf "$dest"
  dpkg-source --no-check --no-copy -x "$dsc" "$dest" >/dev/null
  basename "$dsc" .dsc >"$dest/.sa-fetched"
  rm -rf "$work"
  echo "$package sources: $dest ($(cat "$dest/.sa-fetched"))"
}

fetch expat
fetch curl
