#!/usr/bin/env bash
# Both programs of this tree against another build of them (an earlier commit, say) on
# the large test pictures, timed side by side in one hyperfine run in alternating
# blocks, with a check that both write the same bytes: DotwrightCMD in both layouts
# and dotwright with a threshold and with none given.
#
# usage: bench/compare.sh BASELINE-DIR [--size N] [--runs N] [--instructions]
#   BASELINE-DIR holds the other build's DotwrightCMD and dotwright. --instructions
#   also counts each command's instructions once with callgrind, which does not
#   depend on the machine's load as times do.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${DOTWRIGHT_BENCH_BUILD:-$root/build-bench}
usage() { echo "usage: $0 BASELINE-DIR [--size N] [--runs N] [--instructions]" >&2; exit 2; }
[[ $# -ge 1 ]] || usage
baseline=$(realpath "$1")
shift
[[ -x $baseline/DotwrightCMD && -x $baseline/dotwright ]] || { echo "no DotwrightCMD and dotwright in $baseline" >&2; exit 2; }
size=8192
runs=10
instructions=
while (($#)); do
  case "$1" in
    --size) size=$2; shift ;;
    --runs) runs=$2; shift ;;
    --instructions) instructions=1 ;;
    *) usage ;;
  esac
  shift
done
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)" >&2; exit 1; }
[[ -z $instructions ]] || command -v valgrind >/dev/null || { echo "needs valgrind" >&2; exit 1; }

jobs=${DOTWRIGHT_JOBS:-$(nproc)}
((jobs > 8)) && jobs=8
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDOTWRIGHT_BENCH=ON -DDOTWRIGHT_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target DotwrightCMD dotwright make_bench_bitmaps >/dev/null

tmp=$(mktemp -d "${TMPDIR:-/tmp}/dotwright-compare.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
# Each DotwrightCMD in a folder of its own, with and without a settings file beside it.
for layout in horizontal vertical; do
  for who in baseline current; do
    mkdir -p "$tmp/$who-$layout"
    [[ $who == baseline ]] && cp "$baseline/DotwrightCMD" "$tmp/$who-$layout/" || cp "$build/src/DotwrightCMD" "$tmp/$who-$layout/"
    [[ $layout == vertical ]] && printf '[General]\r\nVertical=1\r\n' >"$tmp/$who-$layout/Dotwright.ini"
  done
done
"$build/bench/make_bench_bitmaps" "$tmp" "$size" >/dev/null

if [[ -n $instructions ]]; then
  printf '| Program | Picture | Layout | baseline | this tree | this / baseline | instructions this / baseline | same output |\n|---|---|---|---|---|---|---|---|\n' >"$tmp/table.md"
else
  printf '| Program | Picture | Layout | baseline | this tree | this / baseline | same output |\n|---|---|---|---|---|---|---|\n' >"$tmp/table.md"
fi
# The instructions one run of a command takes.
count() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null $1 </dev/null 2>&1 | awk '/refs:/ {gsub(",", "", $4); print $4}'
}
status=0
# Times two commands that write $tmp/old.c and $tmp/new.c, and adds a row.
compare() {  # program picture layout old new
  hyperfine -N --style none --warmup 2 --runs "$runs" --export-json "$tmp/t.json" "$4" "$5" "$4" "$5" >/dev/null
  local same=same ratio=
  cmp -s "$tmp/old.c" "$tmp/new.c" || { same=DIFFERENT; status=1; }
  [[ -z $instructions ]] || ratio=$(awk -v a="$(count "$4")" -v b="$(count "$5")" 'BEGIN {printf "%.3f", b / a}')
  python3 - "$tmp/t.json" "$1" "$2" "$3" "$same" "$ratio" >>"$tmp/table.md" <<'PY'
import json, statistics, sys
path, program, d, layout, same, ratio = sys.argv[1:]
pooled = {}
for r in json.load(open(path))["results"]:
    pooled.setdefault(r["command"], []).extend(r["times"])
old, new = (statistics.median(t) for t in pooled.values())
extra = f" {ratio} |" if ratio else ""
print(f"| {program} | {d} | {layout} | {old * 1000:.0f} ms | {new * 1000:.0f} ms | {new / old:.3f} |{extra} {same} |")
PY
}
for d in 1 8 24 rle8; do
  pic=$tmp/pic${size}_$d.bmp
  for layout in horizontal vertical; do
    compare DotwrightCMD "$d" "$layout" "$tmp/baseline-$layout/DotwrightCMD $pic $tmp/old.c" \
      "$tmp/current-$layout/DotwrightCMD $pic $tmp/new.c"
  done
  compare "dotwright -t 128" "$d" horizontal "$baseline/dotwright -t 128 $pic -o $tmp/old.c" \
    "$build/src/dotwright -t 128 $pic -o $tmp/new.c"
  # Without an ink option the run also checks the picture against Otsu's split.
  compare dotwright "$d" horizontal "$baseline/dotwright $pic -o $tmp/old.c" "$build/src/dotwright $pic -o $tmp/new.c"
done
echo "Pictures of $size x $size; hyperfine medians of $((2 * runs)) runs each, in alternating blocks."
cat "$tmp/table.md"
exit $status
