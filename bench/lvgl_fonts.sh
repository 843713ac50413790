#!/usr/bin/env bash
# dotwright font to LVGL beside LVGL's own converter, lv_font_conv (from npm, the
# version pinned below, installed in a throwaway folder outside the sources), in one
# hyperfine run: DejaVu Sans at 16 px, 0x20-0x7E and Latin-1, and all of DejaVu Sans
# (every glyph up to U+FFFF) at 24 px, 4 bits a pixel; then the fonts' sizes for the
# same glyphs, bits and kerning: the C texts compiled against LVGL 9.2's headers (the
# bytes of their objects), plain and compressed, and the binary fonts.
#   bench/lvgl_fonts.sh [--runs N]
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_options "$@"
bench_need hyperfine node npm gcc size python3
lv_font_conv_version=1.5.3
third=${DOTWRIGHT_THIRDPARTY:-$root/../shared/thirdparty}
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
[ -f "$font" ] || { echo "$font is missing: apt-get install fonts-dejavu-core" >&2; exit 1; }
[ -f "$third/lvgl-9.2.2/lv_conf_template.h" ] || { echo "LVGL 9.2.2 is not in $third: set DOTWRIGHT_THIRDPARTY" >&2; exit 1; }
bench_build dotwright
bench_folder lvgl-fonts
cd "$tmp"
npm install --silent --no-audit --no-fund --prefix lvfc "lv_font_conv@$lv_font_conv_version" >/dev/null
lvfc=$tmp/lvfc/node_modules/.bin/lv_font_conv
# Every code DejaVu Sans has up to U+FFFF, as ranges, from dotwright's own glyph table.
"$dw" font -f c --size 24 "$font" -r 0-0xFFFF --skip-missing -n all | grep -o '^    {0x[0-9A-F]*' | sed 's/    {//' |
  python3 -c '
import sys
runs = []
for c in (int(t, 16) for t in sys.stdin.read().split()):
    if runs and runs[-1][1] + 1 == c:
        runs[-1][1] = c
    else:
        runs.append([c, c])
print(",".join(f"0x{a:X}" if a == b else f"0x{a:X}-0x{b:X}" for a, b in runs))' >all.ranges
all=$(cat all.ranges)
latin=0x20-0x7E,0xA0-0xFF
echo "$(tr ',' '\n' <all.ranges | wc -l) ranges, lv_font_conv $lv_font_conv_version"
hyperfine --runs "$runs" --warmup 1 --export-json lvgl.json \
  -n 'dotwright 16 px Latin-1' "$dw font -f lvgl --bpp 4 --size 16 $font -r $latin -n f -o dw16.c" \
  -n 'lv_font_conv 16 px Latin-1' "$lvfc --font $font -r $latin --size 16 --bpp 4 --format lvgl --no-compress --lv-font-name f -o lv16.c" \
  -n 'dotwright 24 px all' "$dw font -f lvgl --bpp 4 --size 24 $font -r $all -n f -o dw24.c" \
  -n 'lv_font_conv 24 px all' "$lvfc --font $font -r $all --size 24 --bpp 4 --format lvgl --no-compress --lv-font-name f -o lv24.c"
bench_medians lvgl.json

# The sizes, kerning left out on both sides (lv_font_conv finds none in DejaVu Sans).
mkdir -p conf include
sed -e 's|#if 0 /\*Set it to "1" to enable content\*/|#if 1|' -e 's|#define LV_USE_FONT_COMPRESSED 0|#define LV_USE_FONT_COMPRESSED 1|' "$third/lvgl-9.2.2/lv_conf_template.h" >conf/lv_conf.h
ln -sfn "$third/lvgl-9.2.2" include/lvgl
bytes() {  # file.c: the object's text, data and bss
  gcc -Os -w -c -DLV_CONF_INCLUDE_SIMPLE -Iconf -Iinclude "$1" -o "${1%.c}.o"
  size "${1%.c}.o" | awk 'NR == 2 {print $1 + $2 + $3}'
}
for case in "16 $latin" "24 $all"; do
  read -r px ranges <<<"$case"
  "$dw" font -f lvgl --bpp 4 --size "$px" --no-kerning "$font" -r "$ranges" -n f -o "dwp$px.c"
  "$dw" font -f lvgl --bpp 4 --size "$px" --no-kerning --compress rle "$font" -r "$ranges" -n f -o "dwz$px.c"
  "$dw" font -f lvgl-bin --bpp 4 --size "$px" --no-kerning "$font" -r "$ranges" -o "dw$px.bin"
  "$lvfc" --font "$font" -r "$ranges" --size "$px" --bpp 4 --format lvgl --no-compress --no-kerning --lv-font-name f -o "lvp$px.c" >/dev/null
  "$lvfc" --font "$font" -r "$ranges" --size "$px" --bpp 4 --format lvgl --no-kerning --lv-font-name f -o "lvz$px.c" >/dev/null
  "$lvfc" --font "$font" -r "$ranges" --size "$px" --bpp 4 --format bin --no-compress --no-kerning -o "lv$px.bin" >/dev/null
  echo "$px px plain: dotwright $(bytes "dwp$px.c"), lv_font_conv $(bytes "lvp$px.c") bytes"
  echo "$px px compressed: dotwright $(bytes "dwz$px.c"), lv_font_conv $(bytes "lvz$px.c") bytes"
  echo "$px px binary: dotwright $(stat -c %s "dw$px.bin"), lv_font_conv $(stat -c %s "lv$px.bin") bytes"
done
