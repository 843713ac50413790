#!/usr/bin/env bash
# Install and packages: `cmake --install` into a prefix and the exact files it puts
# there, the man pages, the example Dotwright.ini, the programs' hardening, the .deb
# and .tar.gz with their file lists, dependencies and SHA256SUMS, lintian on the .deb,
# the .deb installed with dpkg and removed again; then
# examples/firmware against the installed package with Make and Ninja (a touched
# picture runs only its conversion, its C file and the link), from the source tree
# with add_subdirectory, and cross-built for a Cortex-M0.
# usage: .ci/package.sh BUILD-DIR   (a Release build of this tree, man page included)
set -euo pipefail

[[ $# -eq 1 ]] || { echo "usage: $0 BUILD-DIR" >&2; exit 2; }

# dpkg-dev finds the .deb's dependencies, man-db the installed pages, lintian checks
# the .deb and devscripts' hardening-check the programs; the firmware example builds
# with Ninja and, for the Cortex-M0, gcc-arm-none-eabi (without the C library it
# recommends: the firmware brings its own start-up code).
missing=()
for pkg in dpkg-dev man-db lintian devscripts ninja-build cmake make gcc gcc-arm-none-eabi; do
  dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
done
if ((${#missing[@]})); then
  echo "== installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
build=$(realpath "$1")
cd "$(dirname "$0")/.."
root=$PWD
tmp=$(mktemp -d /tmp/dotwright-package.XXXXXX)
installed=
# A failed check does not leave the package installed.
trap '[[ -z $installed ]] || dpkg -r dotwright >/dev/null; rm -rf "$tmp"' EXIT
version=$("$build/src/dotwright" --version | awk '{print $2}')
fail() { echo "package check failed: $*" >&2; exit 1; }

# Compares a list on standard input with the arguments, one a line, both sorted.
same_list() {  # what expected...
  local what=$1
  shift
  if ! diff -u <(printf '%s\n' "$@" | sort) <(sort) >"$tmp/diff"; then
    cat "$tmp/diff" >&2
    fail "$what"
  fi
}

common=(bin/DotwrightCMD bin/dotwright
  lib/cmake/Dotwright/DotwrightConfig.cmake lib/cmake/Dotwright/DotwrightConfigVersion.cmake
  lib/cmake/Dotwright/DotwrightImages.cmake lib/cmake/Dotwright/DotwrightTargets-release.cmake
  lib/cmake/Dotwright/DotwrightTargets.cmake
  share/doc/dotwright/README.md share/man/man1/DotwrightCMD.1.gz share/man/man1/dotwright.1.gz)
common+=(lib/cmake/Dotwright/DotwrightFormats.cmake)
# The web page, where the build made it (with Emscripten; CI insists on it).
page=$build/web-page/web/dotwright.html
if [[ -f $page ]]; then
  common+=(share/dotwright/web/dotwright.html)
elif [[ ${DOTWRIGHT_WEB_PAGE:-} == ON ]]; then
  fail "the build made no web page ($page)"
fi
# The licence as LICENSE, or in the .deb as Debian's copyright file with a changelog.
files=("${common[@]}" share/doc/dotwright/LICENSE)
deb_files=("${common[@]}" share/doc/dotwright/copyright share/doc/dotwright/changelog.gz)

echo "== the programs carry their C++ runtime"
for program in "$build/src/dotwright" "$build/src/DotwrightCMD"; do
  needed=$(readelf -d "$program" | awk '/NEEDED/ {gsub(/[][]/, "", $5); print $5}')
  echo "$(basename "$program") needs: $(echo $needed)"
  if grep -qE '^lib(stdc\+\+|gcc_s)' <<<"$needed"; then fail "$(basename "$program") needs the shared C++ runtime"; fi
  # Fonts' libraries are opened by font runs alone: no program starts with them.
  if grep -qE '^lib(freetype|harfbuzz|glib|graphite2|png16|brotli)' <<<"$needed"; then fail "$(basename "$program") links a font library"; fi
done

echo "== cmake --install"
prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
(cd "$prefix" && find . ! -type d | sed 's|^\./||') | same_list "installed files" "${files[@]}"
[[ $("$prefix/bin/dotwright" --version) == "dotwright $version" ]] || fail "installed dotwright --version"
if [[ -f $page ]]; then
  cmp "$page" "$prefix/share/dotwright/web/dotwright.html" || fail "the installed web page is not the built one"
fi
for man_page in dotwright DotwrightCMD; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$prefix/share/man/man1/$man_page.1.gz" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "man page $man_page: $warnings"
done
MANPATH=$prefix/share/man man -w dotwright DotwrightCMD

echo "== Dotwright.ini beside the installed DotwrightCMD"
ini=$root/packaging/Dotwright.ini
convert() {  # settings-text output
  if [[ -n $1 ]]; then printf '%s' "$1" >"$prefix/bin/Dotwright.ini"; else rm -f "$prefix/bin/Dotwright.ini"; fi
  "$prefix/bin/DotwrightCMD" "$root/examples/logo.bmp" "$2" </dev/null >/dev/null
}
convert "" "$tmp/defaults.c"
convert "$(cat "$ini")" "$tmp/example.c"
cmp "$tmp/defaults.c" "$tmp/example.c" || fail "the example Dotwright.ini does not give the defaults"
# Each key is read: another value changes the text.
keys=$(grep -v '^;' "$ini" | grep = | cut -d= -f1 | tr -d '\r' | tr '\n' ' ')
[[ $keys == "PixelsPerByte Vertical IncludeSize LittleEndian BigEndian " ]] || fail "keys of Dotwright.ini: $keys"
previous=$tmp/defaults.c
settings=$(cat "$ini")
for change in PixelsPerByte=8/PixelsPerByte=4 Vertical=0/Vertical=1 IncludeSize=0/IncludeSize=1 \
  LittleEndian=0/LittleEndian=1 BigEndian=0/BigEndian=1; do
  settings=${settings/${change%/*}/${change#*/}}
  convert "$settings" "$tmp/changed.c"
  cmp -s "$previous" "$tmp/changed.c" && fail "Dotwright.ini: ${change#*/} changes nothing"
  cp "$tmp/changed.c" "$tmp/previous.c"
  previous=$tmp/previous.c
done
# One comment line before each key.
awk '/^[A-Za-z]+=/ && prev !~ /^;/ {bad = 1} {prev = $0} END {exit bad}' "$ini" || fail "a key of Dotwright.ini without its comment"
rm -f "$prefix/bin/Dotwright.ini"

echo "== hardening of the programs"
# On an x86 system whose C library start files lack the control-flow marks (Debian 12)
# the linker leaves them off every program, whatever its own code carries.
cet=
if [[ $(uname -m) == x86_64 ]]; then
  if readelf -n "$(gcc -print-file-name=crti.o)" | grep -q 'x86 feature: IBT, SHSTK'; then
    cet=full
  else
    cet=objects
  fi
fi
for program in "$build/src/dotwright" "$build/src/DotwrightCMD"; do
  skip=()
  [[ $cet == objects ]] && skip+=(--nocfprotection)
  # DotwrightCMD passes no buffer of a size known at compile time to the C library,
  # so nothing of it is fortified to find; its sources are built fortified (below).
  [[ $program == */DotwrightCMD ]] && skip+=(--nofortify)
  hardening-check "${skip[@]}" "$program" || fail "hardening-check $(basename "$program")"
done
flags=$(cat "$build"/src/CMakeFiles/{dotwright_core,dotwright_classic,DotwrightCMD}.dir/flags.make)
for flag in -fPIE -D_FORTIFY_SOURCE=2 -fstack-protector-strong -fcf-protection; do
  [[ $(grep -c -- "$flag" <<<"$flags") == 3 ]] || fail "DotwrightCMD's sources are not all built with $flag"
done
# -fPIC's interposable calls are not inlined: 2 % more instructions for RLE8 bitmaps.
if grep -q -- -fPIC <<<"$flags"; then fail "DotwrightCMD's sources are built with -fPIC"; fi
if [[ $cet == objects ]]; then
  # Every object of this project and of the C++ runtime carries them: only the
  # C library's start files and static parts are missing from the linker's report.
  for program in dotwright DotwrightCMD; do
    link=$(sed 's/ -o [^ ]*/ -o \/dev\/null/' "$build/src/CMakeFiles/$program.dir/link.txt")
    missing=$(cd "$build/src" && $link -Wl,-z,cet-report=warning 2>&1 | sed -nE 's|^.*ld: ([^:]*): warning: missing IBT and SHSTK properties$|\1|p' |
      xargs -rn1 basename | sort | paste -sd' ')
    echo "$program: objects without control-flow marks: $missing"
    # The C library's own: its start files and the static part of its shared library.
    others=$(tr ' ' '\n' <<<"$missing" | grep -vxE 'Scrt1\.o|crti\.o|crtn\.o|libc_nonshared\.a\(.*\)' | paste -sd' ' || true)
    [[ -z $others ]] || fail "$program: objects without control-flow marks: $others"
  done
fi

echo "== packages (cpack)"
(cd "$build" && rm -f ./*.deb ./*.tar.gz ./SHA256SUMS && cpack -G "DEB;TGZ" >/dev/null)
deb_name=dotwright_${version}_$(dpkg --print-architecture).deb
tgz_name=dotwright-$version-Linux-$(uname -m).tar.gz
deb=$build/$deb_name
tgz=$build/$tgz_name
top=dotwright-$version-Linux-$(uname -m)
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | same_list ".deb files" "${deb_files[@]}"
tar tzf "$tgz" | grep -v '/$' | sed "s|^$top/||" | same_list ".tar.gz files" "${files[@]}" SHA256SUMS
# The archive's members in sorted order, owned by root, dated with the sources.
tar tzf "$tgz" | LC_ALL=C sort -c || fail ".tar.gz members are not sorted"
epoch=$(sed -nE 's/^set\(CPACK_DOTWRIGHT_SOURCE_DATE_EPOCH "([0-9]+)"\)$/\1/p' "$build/CPackConfig.cmake")
[[ -n ${SOURCE_DATE_EPOCH:-} ]] && epoch=$SOURCE_DATE_EPOCH
[[ -n $epoch ]] || fail "no date of the sources in CPackConfig.cmake"
tar tvzf "$tgz" --numeric-owner --full-time | awk -v d="$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')" \
  '$2 != "0/0" || $4 " " $5 != d {print; bad = 1} END {exit bad}' || fail ".tar.gz members not 0/0 at the sources' date"
dpkg-deb --fsys-tarfile "$deb" | tar tv --numeric-owner --full-time | awk -v d="$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')" \
  '$2 != "0/0" || $4 " " $5 != d {print; bad = 1} END {exit bad}' || fail ".deb files not 0/0 at the sources' date"
# SHA256SUMS inside the archive checks its files, and SHA256SUMS beside both packages.
mkdir "$tmp/unpacked"
tar xzf "$tgz" -C "$tmp/unpacked"
(cd "$tmp/unpacked/$top" && sha256sum --quiet -c SHA256SUMS) || fail "the .tar.gz's SHA256SUMS"
(cd "$tmp/unpacked/$top" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | sort) |
  diff - <(awk '{print $2}' "$tmp/unpacked/$top/SHA256SUMS") || fail "the .tar.gz's SHA256SUMS does not list every file"
awk '{print $2}' "$build/SHA256SUMS" | same_list "SHA256SUMS beside the packages" "$deb_name" "$tgz_name"
(cd "$build" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS beside the packages"

echo "== lintian"
# Informational tags stay only where they are deliberate (README, Packages).
lintian --display-info --pedantic --tag-display-limit 0 "$deb" >"$tmp/lintian.txt" 2>&1 || true
cat "$tmp/lintian.txt"
grep -qE '^(E|W): ' "$tmp/lintian.txt" && fail "lintian reports errors or warnings"
# The web page is a program in HTML, kept where the task and the install put it, which
# lintian takes for documentation.
page_tags=()
[[ -f $page ]] && page_tags=("package-contains-documentation-outside-usr-share-doc [usr/share/dotwright/web/dotwright.html]")
grep -E '^[A-Z]: ' "$tmp/lintian.txt" | grep -v '^N: ' | sed -E 's/^[A-Z]: dotwright: //' | sort |
  same_list "lintian's informational tags" \
  "hardening-no-fortify-functions [usr/bin/DotwrightCMD]" \
  "spelling-error-in-binary Successfull Successful [usr/bin/DotwrightCMD]" \
  "spelling-error-in-binary mor more [usr/bin/dotwright]" \
  "spelling-error-in-binary ofthe of the [usr/bin/dotwright]" "${page_tags[@]}"
# Depends names the packages of the libraries the programs link or font runs open
# (FreeType and HarfBuzz), and nothing else.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# The libraries each program names itself (its NEEDED entries), where ldd finds them:
# what those pull in is their packages' own dependency.
libraries=$(for program in "$build/src/dotwright" "$build/src/DotwrightCMD"; do
  needed=$(objdump -p "$program" | awk '$1 == "NEEDED" {print $2}')
  ldd "$program" | awk -v needed="$needed" 'BEGIN {n = split(needed, names, "\n"); for (i = 1; i <= n; ++i) want[names[i]] = 1}
    $2 == "=>" && ($1 in want) {print $3}'
done | sort -u)
opened=$(for file in libfreetype.so.6 libharfbuzz.so.0; do
  dpkg-query -S "*/$file" | grep "^[^:]*:$(dpkg --print-architecture):" | cut -d' ' -f2
done)
owners=$(for library in $libraries $opened; do dpkg -S "$library" 2>/dev/null || dpkg -S "$(realpath "$library")"; done |
  cut -d: -f1 | sort -u)
tr ',' '\n' <<<"$depends" | sed 's/ *(.*//; s/^ *//' | same_list "Depends of the .deb" $owners

echo "== dpkg -i, then dpkg -r"
dpkg -i "$deb" >/dev/null
installed=1
[[ $(dotwright --version) == "dotwright $version" ]] || fail "dotwright --version from the .deb"
[[ $(command -v dotwright) == /usr/bin/dotwright ]] || fail "dotwright is not /usr/bin/dotwright"
[[ $(man -w dotwright) == /usr/share/man/man1/dotwright.1.gz ]] || fail "man -w dotwright: $(man -w dotwright)"
[[ $(man -w DotwrightCMD) == /usr/share/man/man1/DotwrightCMD.1.gz ]] || fail "man -w DotwrightCMD"
dpkg -r dotwright >/dev/null
installed=
[[ ! -e /usr/bin/dotwright && ! -e /usr/lib/cmake/Dotwright ]] || fail "dpkg -r left files"

echo "== examples/firmware against the installed package"
example=$tmp/firmware
cp -r "$root/examples/firmware" "$example"
# The commands a build ran, as the build tool shows them: conversions, compilations, links.
commands() {  # log
  grep -E '/dotwright |/cc ' "$1" |
    sed -E 's|.*/dotwright .* -- ([^ ]*).*|convert \1|; s|.* -c ([^ ]*).*|compile \1|; s|.* -o ([^ ]*).*|link \1|' |
    sed "s|$example/||; s|$tmp/[^/]*/||"
}
for generator in "Unix Makefiles" Ninja; do
  dir=$tmp/host-${generator// /}
  echo "-- $generator"
  cmake -S "$example" -B "$dir" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$dir" >/dev/null
  "$dir/show_pictures" >"$tmp/drawn.txt"
  tail -1 "$tmp/drawn.txt"
  grep -qF "$prefix/bin/dotwright" "$dir"/CMakeFiles/*.dir/build.make "$dir"/build.ninja 2>/dev/null ||
    fail "$generator: the build does not run the installed dotwright"
  sleep 1.1
  touch "$example/pictures/battery.bmp"
  if [[ $generator == Ninja ]]; then
    ninja -C "$dir" -v -d explain >"$tmp/rebuild.log" 2>&1
  else
    make -C "$dir" VERBOSE=1 >"$tmp/rebuild.log" 2>&1
  fi
  commands "$tmp/rebuild.log" >"$tmp/ran.txt"
  echo "a touched battery.bmp ran: $(paste -sd, "$tmp/ran.txt" | sed 's/,/, /g')"
  same_list "$generator: what a touched battery.bmp ran" <"$tmp/ran.txt" \
    "convert pictures/battery.bmp" "compile dotwright/show_pictures/battery.c" "link show_pictures"
  "$dir/show_pictures" >/dev/null
done

echo "== examples/firmware with Dotwright's source tree (add_subdirectory)"
cmake -S "$example" -B "$tmp/source-tree" -G Ninja -DDOTWRIGHT_SOURCE_DIR="$root" >/dev/null
cmake --build "$tmp/source-tree" -j"${DOTWRIGHT_JOBS:-$(nproc)}" >/dev/null
"$tmp/source-tree/show_pictures" | tail -1
grep -qF "$tmp/source-tree/dotwright/src/dotwright " "$tmp/source-tree/build.ninja" ||
  fail "the source-tree build does not run the dotwright it builds"

echo "== examples/firmware cross-built for a Cortex-M0"
toolchain=$example/cortex-m0.cmake
check_firmware() {  # build-dir
  local elf=$1/firmware.elf
  arm-none-eabi-readelf -A "$elf" | grep -q 'Tag_CPU_arch: v6S-M' || fail "$elf is not built for a Cortex-M0"
  # Both arrays are in flash, as large as the headers declare them.
  for array in wifi battery; do
    declared=$(sed -nE "s/^extern const unsigned char $array\[([0-9]+)\];/\1/p" "$1/dotwright/firmware/$array.h")
    read -r address size <<<"$(arm-none-eabi-nm -S "$elf" | awk -v a="$array" '$4 == a {print $1, $2}')"
    [[ -n $size ]] || fail "$array is not in the firmware"
    ((16#$size == declared && 16#$address < 0x10000)) || fail "$array: $size bytes at $address, declared $declared"
  done
  echo "$(basename "$1"): $(arm-none-eabi-size "$elf" | tail -1 | awk '{print $1 " bytes of flash"}'), wifi and battery in it"
}
cmake -S "$example" -B "$tmp/arm" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$tmp/arm" >/dev/null
check_firmware "$tmp/arm"
# From the source tree: the converter must come from the build machine.
if cmake -S "$example" -B "$tmp/arm-source-none" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DDOTWRIGHT_SOURCE_DIR="$root" -DCMAKE_DISABLE_FIND_PACKAGE_Dotwright=TRUE >"$tmp/none.log" 2>&1; then
  fail "a cross build with no converter configured"
fi
grep -qxF "   dotwright_add_images(firmware): a cross build takes dotwright from the build machine, and none was found: install Dotwright and call find_package(Dotwright), or set DOTWRIGHT_EXECUTABLE to its full path" "$tmp/none.log" ||
  { cat "$tmp/none.log"; fail "the cross build without a converter does not say so"; }
cmake -S "$example" -B "$tmp/arm-source" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DDOTWRIGHT_SOURCE_DIR="$root" \
  -DDOTWRIGHT_EXECUTABLE="$prefix/bin/dotwright" >/dev/null
cmake --build "$tmp/arm-source" >/dev/null
check_firmware "$tmp/arm-source"
# Nothing of this project is built with the target's toolchain.
if ninja -C "$tmp/arm-source" -t targets all | grep -E '^(DotwrightCMD|dotwright|libdotwright_(core|classic|cli)\.a|.*/src/.*\.obj):'; then
  fail "the cross build adds this project's programs or library"
fi
echo "== package checks passed"
