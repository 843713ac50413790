#!/usr/bin/env bash
# Many small pictures in one run: 1000 icons of 32 x 32 (RGBA PNG, written by Pillow)
# to -f lvgl --colour rgb565, against the same run with glibc's trimming of the heap
# turned off (what the run would cost if no scratch memory went back to the system and
# came back as page faults), and with --baseline DIR the dotwright of another build,
# all in one hyperfine run in alternating blocks; the texts must be the same bytes.
#
# usage: bench/icons.sh [--runs N] [--baseline DIR]
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_options "$@"
bench_need hyperfine python3 perf
/usr/bin/python3 -c "import PIL" 2>/dev/null || { echo "needs Pillow (apt-get install python3-pil)" >&2; exit 1; }
bench_build dotwright
tmp=$(mktemp -d "${TMPDIR:-/tmp}/dotwright-icons.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
/usr/bin/python3 - "$tmp" <<'PY'
import random, sys
from PIL import Image, ImageDraw
r = random.Random(28)
for i in range(1000):
    im = Image.new("RGBA", (32, 32), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    for _ in range(4):
        c = tuple(r.randrange(256) for _ in range(3)) + (r.choice([255, 255, 128]),)
        x0, y0 = r.randrange(24), r.randrange(24)
        d.ellipse([x0, y0, x0 + r.randrange(4, 16), y0 + r.randrange(4, 16)], fill=c)
    im.save(f"{sys.argv[1]}/icon{i:04d}.png")
PY
icons=("$tmp"/icon*.png)
keep=glibc.malloc.trim_threshold=268435456:glibc.malloc.top_pad=67108864
builds=("$dw")
[[ -z $baseline ]] || builds+=("$baseline/dotwright")
commands=()
for k in "${!builds[@]}"; do
  "${builds[$k]}" -f lvgl --colour rgb565 "${icons[@]}" -o "$tmp/out$k.c"
  commands+=("${builds[$k]} -f lvgl --colour rgb565 ${icons[*]} -o $tmp/out.c"
             "env GLIBC_TUNABLES=$keep ${builds[$k]} -f lvgl --colour rgb565 ${icons[*]} -o $tmp/out.c")
done
((${#builds[@]} == 1)) || cmp "$tmp/out0.c" "$tmp/out1.c" || { echo "the builds differ" >&2; exit 1; }
hyperfine -N --style none --warmup 2 --runs "$runs" --export-json "$tmp/t.json" "${commands[@]}" "${commands[@]}" >/dev/null 2>&1
echo "1000 icons of 32 x 32, -f lvgl --colour rgb565, one run; hyperfine medians of $((2 * runs)) runs each in alternating blocks; load average $(cut -d' ' -f1 /proc/loadavg)."
echo
echo "| Build | run | trim off | run / trim off (target <= 1.25) | page faults |"
echo "|---|---|---|---|---|"
mapfile -t medians < <(bench_medians "$tmp/t.json")
for k in "${!builds[@]}"; do
  faults=$(perf stat -x, -e page-faults "${builds[$k]}" -f lvgl --colour rgb565 "${icons[@]}" -o "$tmp/out.c" 2>&1 >/dev/null | awk -F, '/page-faults/ {print $1}')
  name=$([[ $k == 0 ]] && echo "this build" || echo "baseline")
  python3 -c "import sys; a, b = float(sys.argv[1]), float(sys.argv[2]); print(f'| $name | {a:.0f} ms | {b:.0f} ms | {a / b:.2f} | $faults |')" \
    "${medians[$((2 * k))]}" "${medians[$((2 * k + 1))]}"
done
