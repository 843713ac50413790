#!/usr/bin/env bash
# Tall one-pixel-wide pictures against wide ones of as many pixels: a 1 x 2 S^2 and a
# 2 S x S grey PNG (8 bits, filter 0) and a 1 x 2 S^2 8-bit bitmap, each row by row
# and with --vertical, as C and as DotwrightCMD's text, to a file, in one hyperfine
# run. With --long, also the 1 x (2^31 - 1) PNG with --vertical to /dev/null, once,
# with its peak memory. With --baseline DIR, the dotwright in DIR runs beside this one.
#
# usage: bench/tall.sh [--size S] [--runs N] [--baseline DIR] [--long]
set -euo pipefail
source "$(dirname "$0")/common.sh"
long=0
args=()
for a in "$@"; do [[ $a == --long ]] && long=1 || args+=("$a"); done
[[ " ${args[*]-} " == *" --runs "* ]] || args+=(--runs 3)
bench_options "${args[@]}"
bench_need hyperfine python3
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is missing (apt-get install time)" >&2; exit 1; }
bench_build dotwright
tmp=$(mktemp -d "${TMPDIR:-/tmp}/dotwright-tall.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
pixels=$((2 * size * size))
python3 - "$tmp" "$size" "$long" <<'PY'
import struct, sys, zlib
out, side, long = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1"
period = 1 << 13  # the grey pattern repeats within deflate's window
pattern = bytes(((i * 37) ^ (i >> 8)) & 255 for i in range(period))

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

def png(path, width, height):
    # Pixel i in raster order has pattern[i % period]; every row has filter 0.
    z = zlib.compressobj(6)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)))
        if width == 1:
            unit = bytes(b for p in pattern for b in (0, p))
            for y in range(0, height, period):
                f.write(chunk(b"IDAT", z.compress(unit[:2 * min(period, height - y)])))
        else:
            row = (pattern * (width // period + 1))[:width]  # width is a multiple of the period
            block = (b"\0" + row) * 64
            for y in range(0, height, 64):
                f.write(chunk(b"IDAT", z.compress(block[:(1 + width) * min(64, height - y)])))
        f.write(chunk(b"IDAT", z.flush()) + chunk(b"IEND", b""))

def bmp(path, height):
    # Bottom-up rows of one palette index padded to 4 bytes; the same pixels as the PNG.
    rows = b"".join(bytes((p, 0, 0, 0)) for p in reversed(pattern))
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 14 + 40 + 1024 + 4 * height, 0, 0, 14 + 40 + 1024))
        f.write(struct.pack("<IiiHHIIiiII", 40, 1, height, 1, 8, 0, 4 * height, 2835, 2835, 256, 0))
        f.write(b"".join(bytes((v, v, v, 0)) for v in range(256)))
        for y in range(0, height, period): f.write(rows)

png(f"{out}/tall.png", 1, 2 * side * side)
png(f"{out}/wide.png", 2 * side, side)
bmp(f"{out}/tall.bmp", 2 * side * side)
if long: png(f"{out}/tall31.png", 1, 2**31 - 1)
PY
builds=("$dw")
names=("this build")
[[ -z $baseline ]] || { builds+=("$baseline/dotwright"); names+=("baseline"); }
pictures=(tall.png wide.png tall.bmp)
layouts=("" "--vertical")
formats=(c classic)
commands=()
# Each command beside the same command of the other build, so that a change in the
# machine's load shows in both.
for p in "${pictures[@]}"; do
  for l in "${layouts[@]}"; do
    for f in "${formats[@]}"; do
      for b in "${builds[@]}"; do commands+=("$b $(bench_unlimited "$b") $tmp/$p $l -f $f -o $tmp/out.txt"); done
    done
  done
done
hyperfine -N --style none --warmup 1 --runs "$runs" --export-json "$tmp/t.json" "${commands[@]}" >/dev/null 2>&1
mapfile -t medians < <(bench_medians "$tmp/t.json")
echo "1 x $pixels and $((2 * size)) x $size pixels; hyperfine medians of $runs runs; / wide: the same build, layout and format on the wide PNG."
echo
header="| Picture | Layout | Format | text |"
rule="|---|---|---|---|"
for n in "${names[@]}"; do header+=" $n | / wide |"; rule+="---|---|"; done
echo "$header"
echo "$rule"
nb=${#builds[@]}
per=$((${#layouts[@]} * ${#formats[@]}))  # commands of one picture and build
i=0
for p in "${pictures[@]}"; do
  for l in "${layouts[@]}"; do
    for f in "${formats[@]}"; do
      "$dw" $(bench_unlimited "$dw") "$tmp/$p" $l -f "$f" -o "$tmp/out.txt" 2>/dev/null
      line="| $p | ${l:-rows} | $f | $(awk -v s="$(stat -c %s "$tmp/out.txt")" 'BEGIN { printf "%.0f MiB", s / 1048576 }') |"
      for ((k = 0; k < nb; k++)); do
        m=${medians[$((i * nb + k))]}
        w=${medians[$(((per + i % per) * nb + k))]}
        line+=$(awk -v m="$m" -v w="$w" 'BEGIN { printf " %.0f ms | %.2f |", m, m / w }')
      done
      echo "$line"
      i=$((i + 1))
    done
  done
done
if ((long)); then
  echo
  echo "1 x 2147483647 PNG ($(stat -c %s "$tmp/tall31.png") bytes), --vertical -o /dev/null, one run:"
  echo
  for ((k = 0; k < ${#builds[@]}; k++)); do
    measure=$( { /usr/bin/time -f "%e %M" "${builds[$k]}" $(bench_unlimited "${builds[$k]}") "$tmp/tall31.png" --vertical -o /dev/null 2>&1 >/dev/null; } | tail -1)
    awk -v n="${names[$k]}" -v m="$measure" 'BEGIN { split(m, f, " "); printf "- %s: %.1f s, peak %.0f MiB\n", n, f[1], f[2] / 1024 }'
  done
fi
