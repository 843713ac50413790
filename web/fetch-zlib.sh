#!/bin/sh
# Debian's zlib sources, for the web page's PNG reader: fetched and unpacked into DIR
# (once; a DIR that holds them already is kept). apt checks the files against the
# archive's signed indexes, and dpkg-source against the .dsc's checksums.
#   web/fetch-zlib.sh DIR    then configure with DOTWRIGHT_ZLIB_SOURCES=DIR
set -eu
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
dir=$1
if [ -f "$dir/zlib.h" ] && [ -f "$dir/inflate.c" ]; then
  exit 0
fi
# apt-get source needs the archive's source lines beside its binary ones.
if ! apt-get source --print-uris -qq zlib >/dev/null 2>&1; then
  list=/etc/apt/sources.list.d/dotwright-deb-src.sources
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$list"
  elif [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"${list%.sources}.list"
  else
    echo "$0: no apt sources to add source lines to" >&2
    exit 1
  fi
  apt-get update -qq
fi
command -v dpkg-source >/dev/null || apt-get install -y -qq dpkg-dev
work=$(mktemp -d)
chmod 755 "$work"  # apt hands the download to its own user
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get source -qq zlib)
unpacked=$(find "$work" -mindepth 2 -maxdepth 2 -name zlib.h -printf '%h\n' | head -n 1)
[ -n "$unpacked" ] || { echo "$0: apt-get source zlib gave no zlib.h" >&2; exit 1; }
mkdir -p "$(dirname "$dir")"
rm -rf "$dir"
mv "$unpacked" "$dir"
