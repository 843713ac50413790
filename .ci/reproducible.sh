#!/usr/bin/env bash
# Reproducible packages: the commit checked out, built twice in folders of different
# names and depths one after the other (Linux Release and the Windows cross build,
# each with cpack), gives byte-identical .deb, .tar.gz, .zip and SHA256SUMS, with
# neither folder named in the programs or the packages.
# usage: .ci/reproducible.sh [LINUX-BUILD WINDOWS-BUILD]
#   (run after .ci/windows.sh has installed the cross tools)
#   Without arguments both builds are fresh clones. With them, the first build is this
#   tree's own two build folders (as .ci/run leaves them; the tree must have no
#   uncommitted changes), configured again for the commit's date, brought up to date
#   and packed again; the second is a fresh clone. CI saves one build that way.
set -euo pipefail
[[ $# -eq 0 || $# -eq 2 ]] || { echo "usage: $0 [LINUX-BUILD WINDOWS-BUILD]" >&2; exit 2; }
own=()
(($#)) && own=("$(realpath "$1")" "$(realpath "$2")")
cd "$(dirname "$0")/.."
clean=
[[ -z $(git status --porcelain --untracked-files=no) ]] && clean=1
[[ -n $clean || ${#own[@]} -gt 0 ]] || echo "== note: uncommitted changes are left out of this check"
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

# Packs the builds LINUX and WINDOWS into PACKAGES, and checks that neither FOLDER nor
# a build folder appears in a program or a package.
pack() {  # folder linux windows packages
  (cd "$2" && rm -f ./*.deb ./*.tar.gz ./SHA256SUMS && cpack -G "DEB;TGZ" >/dev/null)
  (cd "$3" && rm -f ./*.zip ./SHA256SUMS && cpack -G ZIP >/dev/null)
  mkdir "$4"
  cp "$2"/*.deb "$2"/*.tar.gz "$3"/*.zip "$4/"
  cp "$2/SHA256SUMS" "$4/SHA256SUMS"
  cp "$3/SHA256SUMS" "$4/SHA256SUMS-win32"
  local file folder
  for file in "$2"/src/{dotwright,DotwrightCMD} "$3"/src/{dotwright,DotwrightCMD}.exe "$4"/*; do
    for folder in "$1" "$2" "$3"; do
      if contents "$file" | grep -aqF "$folder"; then fail "$file names the folder $folder"; fi
    done
  done
}

# Clones, builds and packs the commit in FOLDER; the packages land in FOLDER/packages.
build() {  # folder
  local src=$1/dotwright
  git clone -q --no-local "$PWD" "$src"
  git -C "$src" checkout -q "$commit"
  cmake -S "$src" -B "$src/build" -DCMAKE_BUILD_TYPE=Release -DDOTWRIGHT_TESTS=OFF >/dev/null
  cmake --build "$src/build" -j"$jobs" >/dev/null
  (cd "$src" && cmake --preset windows >/dev/null)
  cmake --build "$src/build-windows" -j"$jobs" >/dev/null
  pack "$1" "$src/build" "$src/build-windows" "$1/packages"
}

# This tree's own builds: of the commit only when nothing is changed, and of this tree.
build_own() {  # packages
  [[ -n $clean ]] || fail "the tree has uncommitted changes, so its builds are not of commit $commit"
  local b
  for b in "${own[@]}"; do
    [[ $(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$b/CMakeCache.txt" 2>/dev/null) == "$PWD" ]] ||
      fail "$b is not a build of $PWD"
    # Configured again: the commit's date is read at configure time.
    cmake "$b" >/dev/null
    cmake --build "$b" -j"$jobs" >/dev/null
  done
  pack "$PWD" "${own[0]}" "${own[1]}" "$1"
}

mkdir "$tmp/first"
if ((${#own[@]})); then
  echo "== first build of $commit: ${own[*]}"
  build_own "$tmp/first/packages"
else
  echo "== first build of $commit"
  build "$tmp/first"
fi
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
