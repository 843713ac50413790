#!/usr/bin/env bash
# dotwright font to u8g2 beside otf2bdf + bdfconv (u8g2's own tools, built here from
# DOTWRIGHT_THIRDPARTY's u8g2/tools/font in a folder outside the sources), in one
# hyperfine run: DejaVu Sans at 16 px, 0x20-0x7E and Latin-1, and all of DejaVu Sans
# at 24 px; then the two fonts' sizes for the same glyphs.
#   bench/fonts.sh [--runs N]
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_options "$@"
bench_need hyperfine gcc make
third=${DOTWRIGHT_THIRDPARTY:-$root/../shared/thirdparty}
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
[ -f "$font" ] || { echo "$font is missing: apt-get install fonts-dejavu-core" >&2; exit 1; }
bench_build dotwright
bench_folder fonts
cp -r "$third/u8g2/tools/font/bdfconv" "$third/u8g2/tools/font/otf2bdf" "$tmp/"
make -s -C "$tmp/bdfconv" >/dev/null
gcc -O2 -w -I/usr/include/freetype2 -o "$tmp/otf2bdf/otf2bdf" "$tmp/otf2bdf/otf2bdf.c" "$tmp/otf2bdf/remap.c" -lfreetype
dw=$build/src/dotwright
cd "$tmp"
# otf2bdf ends with status 8 when it has written the font, so its status is not looked at.
# bdfconv maps its glyphs with its own syntax: the same codes as -r.
latin='32-126,160-255'
every=$("$dw" font -f c --size 24 "$font" -r 0-0xFFFF --skip-missing -n all | grep -o '^    {0x[0-9A-F]*' | sed 's/    {//' |
  python3 -c 'import sys; print(",".join(str(int(c, 16)) for c in sys.stdin.read().split()))')
echo "$every" >every.map
hyperfine --runs "$runs" --warmup 2 --export-json fonts.json \
  -n 'dotwright 16 px Latin-1' "$dw font -f u8g2 --size 16 $font -r 0x20-0x7E,0xA0-0xFF -n f -o dw16.h" \
  -n 'otf2bdf + bdfconv 16 px Latin-1' "./otf2bdf/otf2bdf -r 72 -p 16 -l '32_126 160_255' $font -o f16.bdf; ./bdfconv/bdfconv -f 1 -m '$latin' -n f -o bc16.c f16.bdf" \
  -n 'dotwright 24 px all' "$dw font -f u8g2 --size 24 $font -r 0-0xFFFF --skip-missing -n f -o dw24.h" \
  -n 'otf2bdf + bdfconv 24 px all' "./otf2bdf/otf2bdf -r 72 -p 24 $font -o f24.bdf; ./bdfconv/bdfconv -f 1 -M every.map -n f -o bc24.c f24.bdf"
bench_medians fonts.json
# The arrays' lengths, as each text declares them.
for f in dw16.h bc16.c dw24.h bc24.c; do
  printf '%s: %s bytes\n' "$f" "$(grep -o 'f\[[0-9]*\]' "$f" | head -1 | tr -dc 0-9)"
done
