#!/usr/bin/env bash
# More than one bit a pixel against one bit of ink: dotwright on the large 24-bit test
# picture with --exact-black, --grey 4, --colour rgb565 and Floyd-Steinberg to 16
# levels, timed side by side in one hyperfine run in alternating blocks, the raw
# bytes written to /dev/null (the conversion alone) and to a file (the conversion and
# the file system); with each command's peak memory.
#
# usage: bench/depths.sh [--size N] [--runs N]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${DOTWRIGHT_BENCH_BUILD:-$root/build-bench}
size=8192
runs=10
while (($#)); do
  case "$1" in
    --size) size=$2; shift ;;
    --runs) runs=$2; shift ;;
    *) echo "usage: $0 [--size N] [--runs N]" >&2; exit 2 ;;
  esac
  shift
done
for tool in hyperfine python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install $tool)" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is missing (apt-get install time)" >&2; exit 1; }

jobs=$(nproc)
((jobs > 8)) && jobs=8
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDOTWRIGHT_BENCH=ON -DDOTWRIGHT_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target dotwright make_bench_bitmaps >/dev/null

tmp=$(mktemp -d "${TMPDIR:-/tmp}/dotwright-depths.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
"$build/bench/make_bench_bitmaps" "$tmp" "$size" >/dev/null
pic=$tmp/pic${size}_24.bmp
dw=$build/src/dotwright
names=("--exact-black" "--grey 4" "--colour rgb565" "--grey 4 --dither floyd-steinberg")

echo "Picture: $size x $size, 24 bits a pixel; hyperfine medians of $((2 * runs)) runs each, in alternating blocks."
for target in /dev/null file; do
  commands=()
  for n in "${names[@]}"; do
    out=/dev/null
    [[ $target == file ]] && out=$tmp/out.bin
    commands+=("$dw $n -f raw $pic -o $out")
  done
  hyperfine -N --style none --warmup 2 --runs "$runs" --export-json "$tmp/t.json" "${commands[@]}" "${commands[@]}" \
    >/dev/null 2>&1
  echo
  echo "Raw bytes to $target:"
  echo
  echo "| Options | median | / --exact-black | peak memory |"
  echo "|---|---|---|---|"
  i=0
  for n in "${names[@]}"; do
    memory=$(/usr/bin/time -f %M ${commands[$i]} 2>&1 >/dev/null | tail -n 1)
    python3 - "$tmp/t.json" "$i" "$n" "$memory" <<'PY'
import json, statistics, sys
path, index, name, memory = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
pooled = {}
for r in json.load(open(path))["results"]:
    pooled.setdefault(r["command"], []).extend(r["times"])
medians = [statistics.median(t) for t in pooled.values()]
print(f"| `{name}` | {medians[index] * 1000:.0f} ms | {medians[index] / medians[0]:.2f} | {memory / 1024:.1f} MiB |")
PY
    i=$((i + 1))
  done
done
