#!/usr/bin/env bash
# The dotwright command on large pictures, timed side by side with hyperfine:
#   - the ink rules on one 24-bit 8192 x 8192 bitmap: a threshold and each dither
#     against exact black (the classic rule), as ratios;
#   - a 2048 x 2048 PNG with a threshold against ImageMagick's
#     `convert IN.png -threshold 50% OUT.xbm`.
# usage: bench/command.sh [--size N] [--runs N]
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_options "$@"
bench_need hyperfine python3
[[ -x /usr/bin/convert ]] || { echo "needs ImageMagick (apt-get install imagemagick)" >&2; exit 1; }
/usr/bin/python3 -c "import PIL" 2>/dev/null || { echo "needs Pillow (apt-get install python3-pil)" >&2; exit 1; }
bench_build dotwright
bench_folder command 2048
# The PNG: the 2048 x 2048 24-bit test picture, written by Pillow.
/usr/bin/python3 -c "from PIL import Image; Image.open('$tmp/pic2048_24.bmp').save('$tmp/pic2048.png')"

summary() {  # json: the median of each distinct command and its ratio to the first
  python3 - "$1" <<'PY'
import json, os, statistics, sys
pooled = {}
for r in json.load(open(sys.argv[1]))["results"]:
    pooled.setdefault(r["command"], []).extend(r["times"])
base = None
for command, times in pooled.items():
    m = statistics.median(times)
    base = base or m
    shown = " ".join(os.path.basename(word) for word in command.split())
    print(f"| `{shown}` | {m * 1000:.0f} ms | {m / base:.2f} |")
PY
}

pic=$tmp/pic${size}_24.bmp
echo "Ink rules, ${size} x ${size} 24-bit bitmap ($(($(stat -c %s "$pic") / 1048576)) MiB), hyperfine medians of $((2 * runs)) runs in alternating blocks:"
echo
echo "| command | time | / exact black |"
echo "|---|---|---|"
cmds=("$dw --exact-black $pic -o $tmp/a.c" "$dw $pic -o $tmp/a.c" "$dw --dither floyd-steinberg $pic -o $tmp/a.c"
      "$dw --dither atkinson $pic -o $tmp/a.c" "$dw --dither bayer $pic -o $tmp/a.c")
hyperfine -N --style none --warmup 1 --runs "$runs" --export-json "$tmp/rules.json" "${cmds[@]}" "${cmds[@]}" >/dev/null
summary "$tmp/rules.json"
echo
echo "2048 x 2048 PNG with a threshold, against ImageMagick:"
echo
echo "| command | time | / dotwright |"
echo "|---|---|---|"
png=$tmp/pic2048.png
hyperfine -N --style none --warmup 1 --runs "$runs" --export-json "$tmp/png.json" \
  "$dw -t 128 $png -o $tmp/b.c" "/usr/bin/convert $png -threshold 50% $tmp/b.xbm" \
  "$dw -t 128 $png -o $tmp/b.c" "/usr/bin/convert $png -threshold 50% $tmp/b.xbm" >/dev/null
summary "$tmp/png.json"
