#!/usr/bin/env bash
# Peak memory (maximum resident set) and wall time of --frames on an animation whose
# later frames are composed on a canvas: 8 frames on an S x S screen, the first a whole
# S x S picture, then rectangles of S/2 x S/2 with every disposal (3 saves what it
# covers) and transparency. Three times: on a table of 4 colours (the canvas holds
# palette indexes, a byte a pixel); on one of 256 (no entry left for the blank canvas,
# which disposal 2 shows: the canvas holds colours, four bytes a pixel); on one of 256
# with disposal 1 for 2 (the blank canvas is never shown: indexes again). -f raw to a
# file, one run each.
# With --baseline DIR, the dotwright in DIR (another build) runs beside this one.
#
# usage: bench/gif_canvas.sh [--size N] [--baseline DIR]
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_options "$@"
[[ " $* " == *" --size "* ]] || size=4096
bench_need python3
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is missing (apt-get install time)" >&2; exit 1; }
bench_build dotwright
tmp=$(mktemp -d "${TMPDIR:-/tmp}/dotwright-canvas.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
for colours in 4 256 256k; do
  python3 - "$size" "$colours" "$tmp/canvas$colours.gif" <<'PY'
import struct, sys
side, kind, out = int(sys.argv[1]), sys.argv[2], sys.argv[3]
colours, keep = int(kind.rstrip("k")), kind.endswith("k")
bits = 2 if colours == 4 else 8
clear, end, width = 1 << bits, (1 << bits) + 1, bits + 1
def row(pixels):
    # A clear before every two literals keeps codes at their first width; a row of a
    # width that is a multiple of 16 is then whole bytes, so rows are copied as bytes.
    acc = n = 0
    data = bytearray()
    for i in range(0, len(pixels), 2):
        for code in (clear, pixels[i], pixels[i + 1]):
            acc |= code << n
            n += width
            while n >= 8:
                data.append(acc & 255)
                acc >>= 8
                n -= 8
    assert n == 0
    return bytes(data)
def blocks(data):
    b = bytearray()
    for i in range(0, len(data), 255):
        b.append(len(data[i:i + 255]))
        b += data[i:i + 255]
    return bytes(b) + b"\0"
def frame(left, top, w, h, disposal, transparent, seed):
    kinds = [row([(x // (8 + 4 * k) + k + seed) % colours for x in range(w)]) for k in range(4)]
    data = b"".join(kinds[(y // 16 + seed) % 4] for y in range(h))
    acc, n = end, width
    tail = bytearray()
    while n > 0:
        tail.append(acc & 255)
        acc >>= 8
        n -= 8
    if keep and disposal == 2:
        disposal = 1
    flags = (disposal << 2) | (1 if transparent >= 0 else 0)
    return (bytes([0x21, 0xF9, 4, flags, 10, 0, max(transparent, 0), 0]) + b"\x2C" +
            struct.pack("<HHHH", left, top, w, h) + b"\0" + bytes([bits]) + blocks(data + bytes(tail)))
table = b"".join(bytes([i * 255 // (colours - 1)] * 3) for i in range(colours))
b = bytearray(b"GIF89a" + struct.pack("<HH", side, side) + bytes([0x80 | (bits - 1), 0, 0]) + table)
h = side // 2
b += frame(0, 0, side, side, 1, -1, 0)
for k, (x, y, d, t) in enumerate([(0, 0, 3, 1), (h, 0, 2, -1), (0, h, 1, 2), (h, h, 3, -1), (h // 2, h // 2, 0, 1), (h, h // 2, 2, 0), (h // 4, h, 3, 3)]):
    b += frame(x, y, h, h, d, t, k + 1)
open(out, "wb").write(bytes(b) + b"\x3B")
PY
done
builds=("$dw")
names=("this build")
[[ -z $baseline ]] || { builds+=("$baseline/dotwright"); names+=("baseline"); }
header="| Colours | GIF bytes | raw bytes |"
rule="|---|---|---|"
for n in "${names[@]}"; do header+=" $n: peak MiB | $n: seconds |"; rule+="---|---|"; done
echo "8 frames of $size x $size, dotwright --frames -f raw canvas.gif -o out.raw:"
echo
echo "$header"
echo "$rule"
for colours in 4 256 256k; do
  gif=$tmp/canvas$colours.gif
  line="| $colours | $(stat -c %s "$gif") |"
  cells=
  sums=()
  for b in "${builds[@]}"; do
    measure=$( { /usr/bin/time -f "%M %e" "$b" --frames -f raw "$gif" -o "$tmp/out.raw" 2>&1 >/dev/null </dev/null; } | tail -1)
    text=$(stat -c %s "$tmp/out.raw")
    sums+=("$(cksum < "$tmp/out.raw")")
    rm -f "$tmp/out.raw"
    cells+=$(awk -v m="$measure" 'BEGIN { split(m, f, " "); printf " %.1f | %.2f |", f[1] / 1024, f[2] }')
  done
  for s in "${sums[@]}"; do [[ $s == "${sums[0]}" ]] || { echo "the builds wrote different bytes for $colours colours" >&2; exit 1; }; done
  echo "$line $text |$cells"
done
