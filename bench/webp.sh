#!/usr/bin/env bash
# WebP: dotwright with its default threshold on a photo-like SIZE x SIZE picture saved
# lossy and lossless by Pillow (libwebp), timed side by side with another build in one
# hyperfine run (alternating blocks), and each run's peak resident memory from GNU time,
# less that of a run on a 1 x 1 WebP, in bytes a pixel.
#
# usage: bench/webp.sh [--size N] [--runs N] [--baseline DIR]   (DIR holds a dotwright)
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_options --size 4096 "$@"
bench_need hyperfine /usr/bin/python3 /usr/bin/time
bench_build dotwright
bench_folder webp
# A smooth picture with grain, as a photo: gradients, waves and noise.
/usr/bin/python3 - "$tmp" "$size" <<'PY'
import sys, random
from PIL import Image, ImageFilter
out, n = sys.argv[1], int(sys.argv[2])
random.seed(7)
small = Image.new('RGB', (n // 16, n // 16))
px = small.load()
for y in range(n // 16):
    for x in range(n // 16):
        px[x, y] = (x * 255 * 16 // n, y * 255 * 16 // n, random.randrange(256))
im = small.resize((n, n), Image.BICUBIC).filter(ImageFilter.GaussianBlur(3))
noise = Image.effect_noise((n, n), 24).convert('RGB')
im = Image.blend(im, noise, 0.15)
im.save(f'{out}/photo-lossy.webp', quality=80)
im.save(f'{out}/photo-lossless.webp', lossless=True, quality=50, method=1)
Image.new('RGB', (1, 1)).save(f'{out}/dot.webp', lossless=True)
PY
builds=("$dw")
names=(now)
if [[ -n $baseline ]]; then builds+=("$baseline/dotwright"); names+=(before); fi
pictures=(photo-lossy photo-lossless)
commands=()
for p in "${pictures[@]}"; do for b in "${builds[@]}"; do commands+=("$b -f raw $tmp/$p.webp -o $tmp/out.raw"); done; done
hyperfine -N --style none --warmup 1 --runs "$runs" --export-json "$tmp/t.json" "${commands[@]}" "${commands[@]}" >/dev/null 2>&1
mapfile -t medians < <(bench_medians "$tmp/t.json")
peak() { /usr/bin/time -f %M -o "$tmp/peak" "$@" >/dev/null 2>&1; cat "$tmp/peak"; }
echo "Picture: $size x $size, photo-like; hyperfine medians of $((2 * runs)) runs each, in alternating blocks;"
echo "peak resident memory (GNU time) less a run on a 1 x 1 WebP."
echo
echo "| Picture | file | build | median | peak above a 1 x 1 | bytes a pixel |"
echo "|---|---|---|---|---|---|"
i=0
for p in "${pictures[@]}"; do
  for k in "${!builds[@]}"; do
    b=${builds[$k]}
    base=$(peak "$b" -f raw "$tmp/dot.webp" -o "$tmp/out.raw")
    top=$(peak "$b" -f raw "$tmp/$p.webp" -o "$tmp/out.raw")
    awk -v p="$p" -v f="$(stat -c %s "$tmp/$p.webp")" -v n="${names[$k]}" -v m="${medians[$i]}" -v t="$top" -v d="$base" -v s="$size" \
      'BEGIN { printf "| %s | %.1f MiB | %s | %.0f ms | %.1f MiB | %.2f |\n", p, f / 1048576, n, m, (t - d) / 1024, (t - d) * 1024 / (s * s) }'
    i=$((i + 1))
  done
done
