#!/usr/bin/env bash
# Peak memory (maximum resident set) and wall time of --frames on an animation that is
# tiny as a file and large as a result: F frames of one pixel each on an S x S screen,
# each frame a whole S x S picture (100 frames at 8192 x 8192: a 2.3 KB GIF, 839 MB
# packed, 5.2 GB as C text). At 1024 to N pixels square, -f raw to a file, one run each.
# With --baseline DIR, the dotwright in DIR (another build) runs beside this one.
#
# usage: bench/frames.sh [--size N] [--runs FRAMES] [--baseline DIR]
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_options "$@"
[[ " $* " == *" --runs "* ]] || runs=100
frames=$runs
bench_need python3
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is missing (apt-get install time)" >&2; exit 1; }
bench_build dotwright
tmp=$(mktemp -d "${TMPDIR:-/tmp}/dotwright-frames.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
sizes=()
for ((s = 1024; s < size; s *= 2)); do sizes+=("$s"); done
sizes+=("$size")
for s in "${sizes[@]}"; do
  python3 - "$s" "$frames" "$tmp/anim$s.gif" <<'PY'
import struct, sys
side, frames, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
b = bytearray(b"GIF89a" + struct.pack("<HH", side, side) + bytes([0x80, 0, 0, 255, 255, 255, 0, 0, 0]))
for k in range(frames):
    b += bytes([0x21, 0xF9, 4, 0x04, 10, 0, 0, 0])  # shown 100 ms, kept under the next
    b += b"\x2C" + struct.pack("<HHHH", k * 37 % side, k * 53 % side, 1, 1) + b"\0"
    b += bytes([2, 2, 0x4C, 1, 0])  # minimum code size 2: clear, index 1 (black), end
open(out, "wb").write(b + b"\x3B")
PY
done
builds=("$dw")
names=("this build")
[[ -z $baseline ]] || { builds+=("$baseline/dotwright"); names+=("baseline"); }
header="| Size | GIF bytes | raw bytes |"
rule="|---|---|---|"
for n in "${names[@]}"; do header+=" $n: peak MiB | $n: seconds |"; rule+="---|---|"; done
echo "$frames frames, dotwright --frames -f raw anim.gif -o out.raw:"
echo
echo "$header"
echo "$rule"
for s in "${sizes[@]}"; do
  line="| $s | $(stat -c %s "$tmp/anim$s.gif") |"
  cells=
  for b in "${builds[@]}"; do
    measure=$( { /usr/bin/time -f "%M %e" "$b" --frames -f raw "$tmp/anim$s.gif" -o "$tmp/out.raw" 2>&1 >/dev/null </dev/null; } | tail -1)
    text=$(stat -c %s "$tmp/out.raw")
    rm -f "$tmp/out.raw"
    cells+=$(awk -v m="$measure" 'BEGIN { split(m, f, " "); printf " %.1f | %.2f |", f[1] / 1024, f[2] }')
  done
  echo "$line $text |$cells"
done
