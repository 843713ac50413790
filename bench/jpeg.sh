#!/usr/bin/env bash
# JPEG, timed side by side with hyperfine:
#   - files of 20,000 to 160,000 empty APP1 segments before a 64 x 48 picture: the time
#     should grow with the file, as djpeg's does;
#   - a 4000 x 3000 photo-like JPEG to --fit 128x64 --dither floyd-steinberg against
#     Pillow's draft('L') + thumbnail + convert('1'), djpeg -scale 1/8 (the decode
#     alone) and, with --baseline DIR, the dotwright in DIR (another build); then the
#     fitted picture's PSNR against the photo before JPEG, fitted the same way, decoded
#     smaller and whole (a crop of the whole picture before the fit keeps it whole).
# usage: bench/jpeg.sh [--runs N] [--baseline DIR]
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_options "$@"
bench_need hyperfine python3
command -v djpeg >/dev/null || { echo "djpeg is missing (apt-get install libjpeg-turbo-progs)" >&2; exit 1; }
/usr/bin/python3 -c "import PIL, numpy" 2>/dev/null || { echo "needs Pillow and numpy (apt-get install python3-pil python3-numpy)" >&2; exit 1; }
bench_build dotwright make_bench_jpegs
tmp=$(mktemp -d "${TMPDIR:-/tmp}/dotwright-jpeg.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
counts=(20000 40000 80000 160000)
"$build/bench/make_bench_jpegs" "$tmp" 4000 3000 "${counts[@]}"
echo "Load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
echo

echo "Empty APP1 segments, hyperfine medians of $runs runs (this build and djpeg in one run a file):"
echo
header="| segments | file | dotwright | --no-orient | djpeg |"
rule="|---|---|---|---|---|"
[[ -z $baseline ]] || { header+=" baseline (1 run) |"; rule+="---|"; }
echo "$header"
echo "$rule"
for n in "${counts[@]}"; do
  f=$tmp/segments$n.jpg
  hyperfine -N --style none --warmup 1 --runs "$runs" --export-json "$tmp/s.json" \
    "$dw $f -o $tmp/s.c" "$dw --no-orient $f -o $tmp/s.c" "djpeg -outfile $tmp/s.ppm $f" >/dev/null 2>&1
  line="| $n | $(($(stat -c %s "$f") / 1024)) KiB |"
  for m in $(bench_medians "$tmp/s.json"); do line+=" $m ms |"; done
  if [[ -n $baseline ]]; then
    hyperfine -N --style none --runs 1 --export-json "$tmp/b.json" "$baseline/dotwright $f -o $tmp/s.c" >/dev/null 2>&1
    line+=" $(bench_medians "$tmp/b.json") ms |"
  fi
  echo "$line"
done
echo

photo=$tmp/photo.jpg
cat >"$tmp/pillow.py" <<'PY'
import sys
from PIL import Image
im = Image.open(sys.argv[1])
im.draft('L', (128, 64))
im.thumbnail((128, 64))
im.convert('1').save(sys.argv[2])
PY
echo "4000 x 3000 photo ($(($(stat -c %s "$photo") / 1024)) KiB) to 128 x 64 with Floyd-Steinberg, hyperfine medians of $((2 * runs)) runs in alternating blocks:"
echo
echo "| command | time | / dotwright |"
echo "|---|---|---|"
cmds=("$dw --fit 128x64 --dither floyd-steinberg $photo -o $tmp/f.c"
      "/usr/bin/python3 $tmp/pillow.py $photo $tmp/f.png"
      "djpeg -scale 1/8 -outfile $tmp/f.ppm $photo")
names=("dotwright --fit 128x64 --dither floyd-steinberg" "Pillow: draft('L'), thumbnail, convert('1')" "djpeg -scale 1/8")
if [[ -n $baseline ]]; then
  cmds+=("$baseline/dotwright --fit 128x64 --dither floyd-steinberg $photo -o $tmp/f.c")
  names+=("baseline: dotwright --fit 128x64 --dither floyd-steinberg")
fi
hyperfine -N --style none --warmup 2 --runs "$runs" --export-json "$tmp/fit.json" "${cmds[@]}" "${cmds[@]}" >/dev/null 2>&1
mapfile -t medians < <(bench_medians "$tmp/fit.json")
for i in "${!names[@]}"; do
  echo "| ${names[$i]} | ${medians[$i]} ms | $(python3 -c "print(f'{${medians[$i]} / ${medians[0]}:.2f}')") |"
done
"$dw" -v --fit 128x64 --dither floyd-steinberg "$photo" -o "$tmp/f.c" 2>&1 | sed 's/^/    /'
echo

echo "The fitted picture's PSNR against the photo before JPEG, fitted the same way (over the"
echo "128 x 64 display, margins included), decoded smaller and whole:"
echo
echo "| values | decoded smaller | decoded whole | between the two |"
echo "|---|---|---|---|"
for values in "--grey 8" "--colour rgb888"; do
  # shellcheck disable=SC2086  # the values are two words
  "$dw" --fit 128x64 $values -f raw "$photo" -o "$tmp/reduced.raw"
  # shellcheck disable=SC2086
  "$dw" --crop 0,0,4000,3000 --fit 128x64 $values -f raw "$photo" -o "$tmp/whole.raw"
  # shellcheck disable=SC2086
  "$dw" --fit 128x64 $values -f raw "$tmp/photo.ppm" -o "$tmp/truth.raw"
  /usr/bin/python3 - "$tmp" "$values" <<'PY'
import math, sys
import numpy as np
d = sys.argv[1]
r, w, t = (np.fromfile(f"{d}/{n}.raw", dtype=np.uint8).astype(float) for n in ("reduced", "whole", "truth"))
psnr = lambda a, b: 10 * math.log10(255 ** 2 / max(((a - b) ** 2).mean(), 1e-12))
print(f"| `{sys.argv[2]}` | {psnr(r, t):.2f} dB | {psnr(w, t):.2f} dB | {psnr(r, w):.2f} dB |")
PY
done
