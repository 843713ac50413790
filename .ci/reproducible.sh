#!/usr/bin/env bash
# Reproducible packages: the commit checked out, cloned into two folders of different
# names and depths and built one after the other (Linux Release and the Windows cross
# build, each with cpack), gives byte-identical .deb, .tar.gz, .zip and SHA256SUMS,
# with neither folder named in the programs.
# usage: .ci/reproducible.sh   (run after .ci/windows.sh has installed the cross tools)
set -euo pipefail
cd "$(dirname "$0")/.."
[[ -z $(git status --porcelain --untracked-files=no) ]] || echo "== note: uncommitted changes are not part of this check"
commit=$(git rev-parse HEAD)
jobs=${DOTWRIGHT_JOBS:-$(nproc)}
((jobs > 8)) && jobs=8
tmp=$(mktemp -d /tmp/dotwright-reproducible.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "reproducibility check failed: $*" >&2; exit 1; }

# A file's bytes, unpacked where it is a package.
contents() {  # file
  case "$1" in
    *.deb) dpkg-deb --fsys-tarfile "$1" ;;
    *.tar.gz) zcat "$1" ;;
    *.zip) python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); [sys.stdout.buffer.write(z.read(n)) for n in z.namelist()]' "$1" ;;
    *) cat "$1" ;;
  esac
}

# Clones, builds and packs the commit in FOLDER; the packages land in FOLDER/packages.
build() {  # folder
  local src=$1/dotwright
  git clone -q --no-local "$PWD" "$src"
  git -C "$src" checkout -q "$commit"
  cmake -S "$src" -B "$src/build" -DCMAKE_BUILD_TYPE=Release -DDOTWRIGHT_TESTS=OFF >/dev/null
  cmake --build "$src/build" -j"$jobs" >/dev/null
  (cd "$src/build" && cpack -G "DEB;TGZ" >/dev/null)
  (cd "$src" && cmake --preset windows >/dev/null)
  cmake --build "$src/build-windows" -j"$jobs" >/dev/null
  (cd "$src/build-windows" && cpack -G ZIP >/dev/null)
  mkdir "$1/packages"
  cp "$src"/build/*.deb "$src"/build/*.tar.gz "$src/build-windows"/*.zip "$1/packages/"
  cp "$src/build/SHA256SUMS" "$1/packages/SHA256SUMS"
  cp "$src/build-windows/SHA256SUMS" "$1/packages/SHA256SUMS-win32"
  # Neither the clone nor the build folder appears in a program or a package.
  for file in "$src"/build/src/{dotwright,DotwrightCMD} "$src"/build-windows/src/{dotwright,DotwrightCMD}.exe "$1"/packages/*; do
    if contents "$file" | grep -aqF "$1"; then fail "$file names the folder it was built in"; fi
  done
}

echo "== first build of $commit"
mkdir "$tmp/first"
build "$tmp/first"
echo "== second build, elsewhere and later (${SECONDS}s)"
sleep 2
mkdir -p "$tmp/second/in/a/deeper/folder"
build "$tmp/second/in/a/deeper/folder"
second=$tmp/second/in/a/deeper/folder/packages

for package in "$tmp"/first/packages/*; do
  name=$(basename "$package")
  cmp "$package" "$second/$name" || fail "$name differs between the two builds"
  echo "$name: the same $(stat -c %s "$package") bytes, sha256 $(sha256sum "$package" | cut -c1-16)..."
done
[[ $(ls "$tmp/first/packages") == $(ls "$second") ]] || fail "the builds made different packages"
echo "== reproducible packages (${SECONDS}s)"
