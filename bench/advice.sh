#!/usr/bin/env bash
# --exact-black with and without pure black in the picture: dotwright on the 24-bit
# bitmap and on the same picture lifted off black (ImageMagick's -evaluate max 1%),
# whose run warns with the advice, against `cat` of the bitmap plus `cp` of the text,
# reading and writing alone; with --baseline DIR the dotwright of another build beside
# it, all in one hyperfine run in alternating blocks. Both builds write the same bytes
# and say the same.
#
# usage: bench/advice.sh [--size N] [--runs N] [--baseline DIR]
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_options "$@"
bench_need hyperfine python3 convert
bench_build dotwright
bench_folder advice
ink=$tmp/pic${size}_24.bmp
none=$tmp/none${size}_24.bmp
convert "$ink" -evaluate max 1% -type TrueColor "BMP3:$none"
builds=("$dw")
[[ -z $baseline ]] || builds+=("$baseline/dotwright")
commands=()
for pic in "$ink" "$none"; do
  for k in "${!builds[@]}"; do
    "${builds[$k]}" --exact-black "$pic" -o "$tmp/out$k.c" 2>"$tmp/err$k.txt"
    commands+=("${builds[$k]} --exact-black $pic -o $tmp/out.c")
  done
  if ((${#builds[@]} > 1)); then
    cmp -s "$tmp/out0.c" "$tmp/out1.c" && cmp -s "$tmp/err0.txt" "$tmp/err1.txt" ||
      { echo "the builds differ on $pic" >&2; exit 1; }
  fi
done
commands+=("cat $ink" "cp $tmp/out0.c $tmp/copy.c")
hyperfine -N --style none --warmup 1 --runs "$runs" --export-json "$tmp/t.json" "${commands[@]}" "${commands[@]}" \
  >/dev/null 2>&1
echo "Pictures: $size x $size 24-bit bitmaps; hyperfine medians of $((2 * runs)) runs each, in alternating blocks; load average $(cut -d' ' -f1 /proc/loadavg)."
echo
mapfile -t m < <(bench_medians "$tmp/t.json")
python3 - "${#builds[@]}" "${m[@]}" <<'PY'
import sys
builds, m = int(sys.argv[1]), [float(v) for v in sys.argv[2:]]
cat, cp = m[-2], m[-1]
print("| --exact-black | this build / (cat + cp) (target <= 1.3) |" + (" baseline / (cat + cp) |" if builds > 1 else ""))
print("|---|---|" + ("---|" if builds > 1 else ""))
for i, name in enumerate(["with pure black", "without (the advice)"]):
    line = f"| {name} |"
    for k in range(builds):
        t = m[builds * i + k]
        line += f" {t:.0f} / ({cat:.0f} + {cp:.0f}) ms = {t / (cat + cp):.2f} |"
    print(line)
PY
