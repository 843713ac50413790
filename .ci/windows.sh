#!/usr/bin/env bash
# The 32-bit Windows console build, cross-compiled with MinGW-w64 and run under Wine:
# the .zip package, the bitmap corpus and the end-to-end tests against DotwrightCMD.exe
# and dotwright.exe.
# usage: .ci/windows.sh HOST-TESTS-DIR   (where the host build put the end-to-end tests)
set -euo pipefail

[[ $# -eq 1 ]] || { echo "usage: $0 HOST-TESTS-DIR" >&2; exit 2; }
tests=$(realpath "$1")
for t in classic_e2e_tests cli_e2e_tests layout_grid_e2e_tests; do
  [[ -x "$tests/$t" ]] || { echo "no end-to-end test binary $t in $1" >&2; exit 1; }
done
cd "$(dirname "$0")/.."
root=$PWD
corpus=${DOTWRIGHT_BMPSUITE:-../shared/bmpsuite}

missing=()
dpkg -s g++-mingw-w64-i686-posix >/dev/null 2>&1 || missing+=(g++-mingw-w64-i686)
for pkg in libz-mingw-w64-dev wine wine32:i386 cmake make python3; do
  dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
done
if ((${#missing[@]})); then
  echo "== installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
fi

jobs=${DOTWRIGHT_JOBS:-$(nproc)}
((jobs > 8)) && jobs=8

echo "== Windows build (MinGW-w64 i686, static)"
cmake --preset windows -DDOTWRIGHT_WERROR=ON
cmake --build --preset windows -j"$jobs"
exe=$root/build-windows/src/DotwrightCMD.exe
command=$root/build-windows/src/dotwright.exe
# Nothing but system DLLs: each .exe must run alone.
for program in "$exe" "$command"; do
  dlls=$(i686-w64-mingw32-objdump -p "$program" | awk '/DLL Name:/ {print $3}')
  echo "$(basename "$program") imports: $(echo $dlls)"
  if grep -viqE '^(kernel32|msvcrt|user32|advapi32|shell32|ntdll|ole32|windowscodecs)\.dll$' <<<"$dlls"; then
    echo "$(basename "$program") needs DLLs that do not come with Windows" >&2
    exit 1
  fi
done

# ASLR and DEP: the PE header's DLL characteristics, and the relocations that let the
# loader move the image (a 32-bit image has no high-entropy flag to set).
for program in "$exe" "$command"; do
  header=$(i686-w64-mingw32-objdump -p "$program")
  # The flags' names follow the value, one a line, indented by tabs.
  flags=$(awk '/^DllCharacteristics/ {f = 1; next} f && /^\t/ {print $1; next} {f = 0}' <<<"$header")
  echo "$(basename "$program") $(grep '^DllCharacteristics' <<<"$header" | tr -s '\t ' ' '):" $flags
  for flag in DYNAMIC_BASE NX_COMPAT; do
    grep -qx "$flag" <<<"$flags" || { echo "$(basename "$program") lacks $flag" >&2; exit 1; }
  done
  i686-w64-mingw32-objdump -h "$program" | grep -q ' \.reloc ' || { echo "$(basename "$program") has no relocations" >&2; exit 1; }
done

echo "== Windows package (${SECONDS}s)"
(cd build-windows && rm -f ./*.zip ./SHA256SUMS && cpack -G ZIP >/dev/null)
version=$(sed -nE 's/^project\(Dotwright VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
# The web page, where the build made it (with Emscripten; CI insists on it).
page=build-windows/web-page/web/dotwright.html
if [[ ! -f $page && ${DOTWRIGHT_WEB_PAGE:-} == ON ]]; then
  echo "the Windows build made no web page ($page)" >&2
  exit 1
fi
python3 - "build-windows/dotwright-$version-win32.zip" "dotwright-$version-win32" "$page" <<'EOF'
import hashlib, os, sys, zipfile
path, top, page = sys.argv[1], sys.argv[2], sys.argv[3]
archive = zipfile.ZipFile(path)
names = [n for n in archive.namelist() if not n.endswith("/")]
files = ["dotwright.exe", "DotwrightCMD.exe", "Dotwright.ini", "README.md", "LICENSE"]
files += ["web/dotwright.html"] if os.path.exists(page) else []
expected = sorted(f"{top}/{name}" for name in files + ["SHA256SUMS"])
print(path + ":", ", ".join(n[len(top) + 1:] for n in names))
if names != expected:
    sys.exit(f"{path} holds {names}, expected {expected} in this order")
# SHA256SUMS lists every other file with its hash.
sums = archive.read(f"{top}/SHA256SUMS").decode()
wanted = "".join(f"{hashlib.sha256(archive.read(f'{top}/{n}')).hexdigest()}  {n}\n" for n in sorted(files))
if sums != wanted:
    sys.exit(f"{path}: SHA256SUMS is\n{sums}expected\n{wanted}")
EOF
(cd build-windows && sha256sum --quiet -c SHA256SUMS) || { echo "SHA256SUMS beside the .zip" >&2; exit 1; }

echo "== Wine prefix (${SECONDS}s)"
# A throwaway prefix, no display, no prompts for Mono or Gecko, English system texts.
WINEPREFIX=$(mktemp -d /tmp/dotwright-wine.XXXXXX)
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
# One server for every run: starting it per run costs seconds and races with its
# shutdown. It and the services it starts must not hold the callers' pipes open.
wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >"$WINEPREFIX/wineboot.log" 2>&1 || { cat "$WINEPREFIX/wineboot.log"; exit 1; }

if [[ -x "$corpus/check" ]]; then
  echo "== bitmap corpus under Wine (${SECONDS}s)"
  python3 "$corpus/check" --runner wine --settings "$exe"
  echo "== dotwright.exe --format classic against DotwrightCMD.exe under Wine (${SECONDS}s)"
  python3 .ci/compare_classic.py --runner wine "$command" "$exe" "$corpus" $([[ -d ${corpus%/*}/realworld ]] && echo "${corpus%/*}/realworld")
elif [[ "${DOTWRIGHT_WAIVE_CORPUS:-}" == 1 ]]; then
  echo "== bitmap corpus not found at $corpus: waived by DOTWRIGHT_WAIVE_CORPUS=1"
else
  echo "bitmap corpus not found at $corpus (set DOTWRIGHT_WAIVE_CORPUS=1 to run without it)" >&2
  exit 1
fi

echo "== end-to-end tests under Wine (${SECONDS}s)"
DOTWRIGHT_EXE=$exe DOTWRIGHT_RUNNER=wine "$tests/classic_e2e_tests"
DOTWRIGHT_EXE=$exe DOTWRIGHT_COMMAND=$command DOTWRIGHT_RUNNER=wine "$tests/cli_e2e_tests"
# Its subset of shapes: under Wine a run takes tens of milliseconds.
DOTWRIGHT_EXE=$exe DOTWRIGHT_COMMAND=$command DOTWRIGHT_RUNNER=wine "$tests/layout_grid_e2e_tests"
echo "== the .zip's programs under Wine (${SECONDS}s)"
unzipped=$WINEPREFIX/unzipped
python3 -m zipfile -e "build-windows/dotwright-$version-win32.zip" "$unzipped"
top=$unzipped/dotwright-$version-win32
[[ $(wine "$top/dotwright.exe" --version </dev/null | tr -d '\r') == "dotwright $version" ]] || { echo "dotwright.exe --version" >&2; exit 1; }
# The example Dotwright.ini beside DotwrightCMD.exe is read, and gives the defaults.
wine "$top/DotwrightCMD.exe" examples/logo.bmp "$unzipped/with-ini.c" </dev/null >/dev/null
sed -i 's/^Vertical=0/Vertical=1/' "$top/Dotwright.ini"
wine "$top/DotwrightCMD.exe" examples/logo.bmp "$unzipped/vertical.c" </dev/null >/dev/null
if cmp -s "$unzipped/with-ini.c" "$unzipped/vertical.c"; then echo "the zip's Dotwright.ini is not read" >&2; exit 1; fi
rm "$top/Dotwright.ini"
wine "$top/DotwrightCMD.exe" examples/logo.bmp "$unzipped/without.c" </dev/null >/dev/null
cmp "$unzipped/with-ini.c" "$unzipped/without.c"
echo "== Windows checks passed (${SECONDS}s)"
