#!/usr/bin/env bash
# LVGL 9's compression on Debian's own pictures: 50 icons (PNG, from /usr/share/icons)
# as ARGB8888 and 10 screens (desktop-base's backgrounds, fitted to 480 x 320) as
# RGB565, each written as an LVGL .bin file uncompressed, with RLE, with LZ4 and with
# --compress auto; then, in one hyperfine run, the icons converted to one LVGL text
# without and with --compress auto, and 500 pictures converted to C and to an asset
# pack in one run each.
#   bench/compress.sh [--runs N]    needs hyperfine and desktop-base
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_options "$@"
bench_need hyperfine
bench_build dotwright
tool=$build/src/dotwright
size=16  # the shared bench pictures are not used here
bench_folder compress
mkdir -p "$tmp/icons" "$tmp/screens" "$tmp/many"

# Every 20th of the 48-pixel and larger PNG icons, in the order of their paths.
mapfile -t icons < <(find /usr/share/icons -name '*.png' -path '*48x48*' | LC_ALL=C sort | awk 'NR % 20 == 1' | head -50)
mapfile -t screens < <(find /usr/share/desktop-base -name '*.png' -path '*grub*' | LC_ALL=C sort | head -10)
((${#icons[@]} == 50)) || { echo "found ${#icons[@]} icons of 48 pixels, not 50" >&2; exit 1; }
((${#screens[@]} == 10)) || { echo "found ${#screens[@]} screens: apt-get install desktop-base" >&2; exit 1; }
for i in "${!icons[@]}"; do cp "${icons[$i]}" "$tmp/icons/icon$i.png"; done
for i in "${!screens[@]}"; do cp "${screens[$i]}" "$tmp/screens/screen$i.png"; done

# The payload of a .bin file: what follows its 12-byte header.
payload() { echo $(($(stat -c %s "$1") - 12)); }
failures=0
report() {  # FOLDER OPTIONS...
  local folder=$1 plain=0 best=0 name
  shift
  for picture in "$tmp/$folder"/*.png; do
    name=$(basename "$picture" .png)
    local sizes=()
    for method in none rle lz4 auto; do
      local extra=()
      [[ $method == none ]] || extra=(--compress "$method")
      "$tool" -f lvgl-bin "$@" "${extra[@]}" -o "$tmp/out.bin" "$picture"
      sizes+=("$(payload "$tmp/out.bin")")
    done
    local least=${sizes[0]}
    for s in "${sizes[@]:0:3}"; do ((s < least)) && least=$s; done
    ((sizes[3] == least)) || { echo "$name: auto ${sizes[3]} is not the smallest ($least)"; failures=$((failures + 1)); }
    plain=$((plain + sizes[0])) best=$((best + sizes[3]))
  done
  echo "$folder: $plain bytes uncompressed, $best with --compress auto: $(awk "BEGIN {printf \"%.2f\", $plain / $best}") x smaller"
}
report icons --colour argb8888
report screens --colour rgb565 --fit 480x320
((failures == 0)) || { echo "auto missed the smallest $failures times" >&2; exit 1; }

# 500 pictures: the icons and screens again and again, each under a name of its own.
for i in $(seq 0 499); do
  if ((i % 50 < 45)); then cp "$tmp/icons/icon$((i % 50)).png" "$tmp/many/p$i.png"
  else cp "$tmp/screens/screen$((i % 10)).png" "$tmp/many/p$i.png"; fi
done
cd "$tmp"
hyperfine --runs "$runs" --warmup 1 --export-json "$tmp/times.json" \
  "$tool -f lvgl --colour argb8888 -o icons.c icons/*.png" \
  "$tool -f lvgl --colour argb8888 --compress auto -o icons.c icons/*.png" \
  "$tool --colour rgb565 --fit 480x320 -o many.c many/*.png" \
  "$tool -f pack --colour rgb565 --fit 480x320 --header many.h -o many.bin many/*.png" >/dev/null
mapfile -t ms < <(bench_medians "$tmp/times.json")
echo "icons to LVGL text: ${ms[0]} ms, with --compress auto ${ms[1]} ms: $(awk "BEGIN {printf \"%.2f\", ${ms[1]} / ${ms[0]}}") x"
echo "500 pictures to C: ${ms[2]} ms, to a pack: ${ms[3]} ms: $(awk "BEGIN {printf \"%.2f\", ${ms[3]} / ${ms[2]}}") x"
