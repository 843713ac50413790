#!/usr/bin/env bash
# The three speed ratios of large pictures, side by side in one hyperfine run in
# alternating blocks, and the peak memory of error diffusion against the threshold:
#   PNG input: dotwright on an 8-bit RGB PNG / a bare zlib inflate of its image data
#     (bench/inflate.cpp, zlib's defaults, its checksum included);
#   exact black: dotwright -f classic --exact-black on the 24-bit bitmap / the floor
#     (bench/floor.cpp: read the file, test for black, pack, write the same text),
#     and / `cat` of the bitmap plus `cp` of the text, reading and writing alone;
#   Floyd-Steinberg: --dither floyd-steinberg / --threshold 128 on the same file
#     (the 24-bit bitmap, stored bottom-up, and the PNG).
# With --baseline DIR, the dotwright in DIR (another build) is timed beside this one.
# Peak memory (maximum resident set, /usr/bin/time) at 1024 to N pixels square, with
# fitting to 128 x 64 beside them (it streams: its memory must not grow with the picture).
#
# usage: bench/speed.sh [--size N] [--runs N] [--baseline DIR]
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_options "$@"
bench_need hyperfine python3 convert
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is missing (apt-get install time)" >&2; exit 1; }
bench_build dotwright dotwright_floor dotwright_inflate
sizes=()
for ((s = 1024; s < size; s *= 2)); do sizes+=("$s"); done
bench_folder speed "${sizes[@]}"
floor=$build/bench/dotwright_floor
inflate=$build/bench/dotwright_inflate
for s in "${sizes[@]}" "$size"; do convert "$tmp/pic${s}_24.bmp" "PNG24:$tmp/pic${s}.png"; done
bmp=$tmp/pic${size}_24.bmp
png=$tmp/pic${size}.png
out=$tmp/out.c

# The pairs whose ratios are asked for, the first of each over the second, for each build.
builds=("$dw")
[[ -z $baseline ]] || builds+=("$baseline/dotwright")
pairs=()
for b in "${builds[@]}"; do
  pairs+=("$b --threshold 128 $png -o $out" "$inflate $png"
          "$b -f classic --exact-black $bmp -o $out" "$floor $bmp $out"
          "$b --dither floyd-steinberg $bmp -o $out" "$b --threshold 128 $bmp -o $out"
          "$b --dither floyd-steinberg $png -o $out" "$b --threshold 128 $png -o $out")
done
# Reading the bitmap and writing its text alone, summed.
extras=("cat $bmp" "cp $tmp/tool.c $tmp/copy.c")
# Each command once, in the order first named.
mapfile -t commands < <(printf '%s\n' "${pairs[@]}" "${extras[@]}" | awk '!seen[$0]++')
# The classic text is the floor's, byte for byte.
"$dw" -f classic --exact-black "$bmp" -o "$tmp/tool.c"
"$floor" "$bmp" "$tmp/floor.c"
cmp -s "$tmp/tool.c" "$tmp/floor.c" || { echo "dotwright -f classic and the floor differ" >&2; exit 1; }

hyperfine -N --style none --warmup 1 --runs "$runs" --export-json "$tmp/t.json" "${commands[@]}" "${commands[@]}" \
  >/dev/null 2>&1
echo "Pictures: $size x $size; hyperfine medians of $((2 * runs)) runs each, in alternating blocks."
echo
python3 - "$tmp/t.json" "${#builds[@]}" "${extras[@]}" "${pairs[@]}" <<'PY'
import json, statistics, sys
pooled = {}
for r in json.load(open(sys.argv[1]))["results"]:
    pooled.setdefault(r["command"], []).extend(r["times"])
median = {c: statistics.median(t) * 1000 for c, t in pooled.items()}
builds, (cat, cp), pairs = int(sys.argv[2]), sys.argv[3:5], sys.argv[5:]
names = ["PNG / bare inflate", "exact black, 24-bit BMP / floor", "Floyd-Steinberg / threshold, 24-bit BMP",
         "Floyd-Steinberg / threshold, PNG"]
targets = ["1.15", "1.2", "1.15", "1.15"]
print("| Ratio | target | this build |" + (" baseline |" if builds > 1 else ""))
print("|---|---|---|" + ("---|" if builds > 1 else ""))
for i, name in enumerate(names):
    line = f"| {name} | {targets[i]} |"
    for k in range(builds):
        a, b = median[pairs[8 * k + 2 * i]], median[pairs[8 * k + 2 * i + 1]]
        line += f" {a:.0f} / {b:.0f} ms = {a / b:.2f} |"
    print(line)
    if i == 1:
        line = "| exact black, 24-bit BMP / (cat + cp) | 1.2 |"
        floor = median[cat] + median[cp]
        for k in range(builds):
            a = median[pairs[8 * k + 2]]
            line += f" {a:.0f} / ({median[cat]:.0f} + {median[cp]:.0f}) ms = {a / floor:.2f} |"
        print(line)
PY

peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null </dev/null | tail -1; }
echo
echo "Peak memory (MiB) of this build's dotwright:"
echo
echo "| Size | threshold, BMP | Floyd-Steinberg, BMP | threshold, PNG | Floyd-Steinberg, PNG | Floyd-Steinberg, RLE8 (held whole) | fit 128x64, BMP | fit 128x64, PNG |"
echo "|---|---|---|---|---|---|---|---|"
for s in "${sizes[@]}" "$size"; do
  line="| $s |"
  for c in "--threshold 128 $tmp/pic${s}_24.bmp" "--dither floyd-steinberg $tmp/pic${s}_24.bmp" \
           "--threshold 128 $tmp/pic${s}.png" "--dither floyd-steinberg $tmp/pic${s}.png" \
           "--dither floyd-steinberg $tmp/pic${s}_rle8.bmp" \
           "--fit 128x64 $tmp/pic${s}_24.bmp" "--fit 128x64 $tmp/pic${s}.png"; do
    # shellcheck disable=SC2086
    kib=$(peak "$dw" $c -o "$out")
    line+=$(awk -v k="$kib" 'BEGIN { printf " %.1f |", k / 1024 }')
  done
  echo "$line"
done
