#!/usr/bin/env bash
# The text formats against C: dotwright on the large test picture, one bit of ink,
# written as C, as each display library's text, as XBM and as raw bytes, to a file,
# timed side by side in one hyperfine run in alternating blocks; with each text's size.
# The picture is 2047 x 2047 unless told otherwise: LVGL 8 takes no larger.
#
# usage: bench/formats.sh [--size N] [--runs N]
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_options --size 2047 "$@"
bench_need hyperfine python3
bench_build dotwright
bench_folder formats
pic=$tmp/pic${size}_24.bmp
formats=(c arduino u8g2 u8x8 lvgl lvgl8 micropython rust xbm raw)

commands=()
for f in "${formats[@]}"; do commands+=("$dw --exact-black -f $f $pic -o $tmp/out.$f"); done
hyperfine -N --style none --warmup 1 --runs "$runs" --export-json "$tmp/t.json" "${commands[@]}" "${commands[@]}" \
  >/dev/null 2>&1
mapfile -t medians < <(bench_medians "$tmp/t.json")
echo "Picture: $size x $size, 24 bits a pixel, --exact-black; hyperfine medians of $((2 * runs)) runs each, in alternating blocks."
echo
echo "| Format | median | / c | text |"
echo "|---|---|---|---|"
for i in "${!formats[@]}"; do
  bytes=$(stat -c %s "$tmp/out.${formats[$i]}")
  awk -v f="${formats[$i]}" -v m="${medians[$i]}" -v b="${medians[0]}" -v s="$bytes" \
    'BEGIN { printf "| `%s` | %.0f ms | %.2f | %.1f MiB |\n", f, m, m / b, s / 1048576 }'
done
