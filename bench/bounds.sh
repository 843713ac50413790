#!/usr/bin/env bash
# Pictures whose result is small beside what they claim: a 4000 x 3000 JPEG scaled 3
# times under a 100 x 50 canvas (and without the scale), a GIF of 40 frames of a few
# pixels on a 46340 x 46340 screen with --frames under a 40 x 40 canvas, a 1 x (2^27 - 1)
# run-length bitmap with --preview-png (its raw bytes: as C it passes --max-output), and a
# 1 x 2^30 one fitted to 64 x 32, in one
# hyperfine run, each with its peak memory. With --baseline DIR, the dotwright in DIR
# runs beside this one (give --runs 1: an earlier build may take a minute a run).
#
# usage: bench/bounds.sh [--runs N] [--baseline DIR]
set -euo pipefail
source "$(dirname "$0")/common.sh"
args=("$@")
[[ " ${args[*]-} " == *" --runs "* ]] || args+=(--runs 3)
bench_options "${args[@]}"
bench_need hyperfine
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is missing (apt-get install time)" >&2; exit 1; }
/usr/bin/python3 -c "import PIL" 2>/dev/null || { echo "Pillow is missing (apt-get install python3-pil)" >&2; exit 1; }
bench_build dotwright
tmp=$(mktemp -d "${TMPDIR:-/tmp}/dotwright-bounds.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
/usr/bin/python3 - "$tmp" <<'PY'
import struct, sys
from PIL import Image
out = sys.argv[1]
# A photo-sized JPEG of soft bands: the decoding is cheap, the scaled picture is not.
Image.linear_gradient("L").resize((4000, 3000)).convert("RGB").save(f"{out}/photo.jpg", quality=75)

def sub_blocks(data):
    return b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255)) + b"\0"

def lzw_literals(indexes, size=2):
    # Codes of 3 bits (a clear code before every two literals keeps them that wide).
    bits, count, out = 0, 0, bytearray()
    def put(code):
        nonlocal bits, count
        bits |= code << count
        count += 3
        while count >= 8:
            out.append(bits & 255)
            bits >>= 8
            count -= 8
    for i, v in enumerate(indexes):
        if i % 2 == 0: put(1 << size)
        put(v)
    put((1 << size) + 1)
    if count: out.append(bits & 255)
    return bytes(out)

gif = bytearray(b"GIF89a" + struct.pack("<HHBBB", 46340, 46340, 0x80, 0, 0) + bytes([255, 255, 255, 0, 0, 0]))
for k in range(40):
    left, top = 23165 + k % 8, 23165 + k // 8
    gif += bytes([0x21, 0xF9, 4, 1 << 2, 10, 0, 0, 0])
    gif += b"\x2C" + struct.pack("<HHHHB", left, top, 2, 2, 0) + bytes([2]) + sub_blocks(lzw_literals([1, 0, 0, 1]))
open(f"{out}/screen.gif", "wb").write(bytes(gif) + b"\x3B")

def rle(path, width, height):
    # Palette white, black; only an end-of-bitmap code: every pixel white.
    pixels = bytes([0, 1])
    offset = 14 + 40 + 8
    head = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
    head += struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 1, len(pixels), 2835, 2835, 2, 0)
    open(path, "wb").write(head + bytes([255, 255, 255, 0, 0, 0, 0, 0]) + pixels)

rle(f"{out}/tall.bmp", 1, 2**27 - 1)
rle(f"{out}/wide.bmp", 2**30, 1)
PY
cd "$tmp"
programs=("$dw")
[[ -n $baseline ]] && programs+=("$baseline/src/dotwright")
commands=()
for p in "${programs[@]}"; do
  commands+=("$p -o out.c photo.jpg --canvas 100x50"
             "$p -o out.c photo.jpg --scale 3 --canvas 100x50"
             "$p -f raw --frames -o out.raw screen.gif --canvas 40x40"
             "$p -f raw -o out.raw tall.bmp --preview-png tall.png"
             "$p -o out.c wide.bmp --fit 64x32 --max-memory 1M")
done
hyperfine -N --runs "$runs" --export-json "$tmp/times.json" "${commands[@]}" >&2
mapfile -t medians < <(bench_medians "$tmp/times.json")
echo "| Command | median (ms) | peak memory |"
echo "|---|---|---|"
for i in "${!commands[@]}"; do
  peak=$(/usr/bin/time -f %M ${commands[$i]} 2>&1 >/dev/null | tail -1)
  echo "| \`${commands[$i]/#"$dw"/dotwright}\` | ${medians[$i]} | $((peak / 1024)) MiB |"
done
