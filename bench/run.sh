#!/usr/bin/env bash
# Large-picture benchmark: DotwrightCMD against the plain floor program (bench/floor.cpp),
# `xxd -i` and ImageMagick's XBM writer, with peak memory, and a check that the
# converter's output is byte-identical to the floor's.
#
# usage: bench/run.sh [--smoke] [--size N] [--runs N]
#   default  N x N pictures (8192) in 1-bit, 8-bit, 24-bit and RLE8, both layouts,
#            timed with hyperfine; prints a Markdown table and keeps the hyperfine JSON
#            and the table in build-bench/bench-results/.
#   --smoke  for CI: the kernel benchmarks briefly and a 512 x 512 end-to-end case.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${DOTWRIGHT_BENCH_BUILD:-$root/build-bench}
mode=full
size=8192
runs=10
while (($#)); do
  case "$1" in
    --smoke) mode=smoke ;;
    --size) size=$2; shift ;;
    --runs) runs=$2; shift ;;
    *) echo "usage: $0 [--smoke] [--size N] [--runs N]" >&2; exit 2 ;;
  esac
  shift
done

# Tools the full run needs, installed from Debian's packages when missing.
if [[ $mode == full ]]; then
  missing=()
  command -v hyperfine >/dev/null || missing+=(hyperfine)
  [[ -x /usr/bin/convert ]] || missing+=(imagemagick)
  [[ -x /usr/bin/time ]] || missing+=(time)
  command -v xxd >/dev/null || missing+=(xxd)
  command -v python3 >/dev/null || missing+=(python3)
  if ((${#missing[@]})); then
    if [[ $(id -u) != 0 ]]; then
      echo "missing ${missing[*]}: install them (apt-get install ${missing[*]}) or run as root" >&2
      exit 1
    fi
    echo "== installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}"
  fi
fi

jobs=$(nproc)
((jobs > 8)) && jobs=8
echo "== building Release in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDOTWRIGHT_BENCH=ON -DDOTWRIGHT_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target DotwrightCMD dotwright_floor make_bench_bitmaps dotwright_kernels >/dev/null

tmp=$(mktemp -d "${TMPDIR:-/tmp}/dotwright-bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
floor=$build/bench/dotwright_floor
# Copies of the executable with and without a settings file beside them.
mkdir -p "$tmp/horizontal" "$tmp/vertical" "$tmp/out"
cp "$build/src/DotwrightCMD" "$tmp/horizontal/"
cp "$build/src/DotwrightCMD" "$tmp/vertical/"
printf '[General]\r\nVertical=1\r\n' >"$tmp/vertical/Dotwright.ini"
depths=(1 8 24 rle8)
failed=0

# Peak resident set size of one run in KiB.
peak_kib() {
  /usr/bin/time -v "$@" </dev/null 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
}

# Converts with the tool and the floor and compares the outputs byte for byte.
compare_outputs() {  # picture-size depth layout
  local s=$1 d=$2 layout=$3 flag=
  [[ $layout == vertical ]] && flag=-v
  "$tmp/$layout/DotwrightCMD" "$tmp/pic${s}_$d.bmp" "$tmp/out/tool.c" </dev/null >/dev/null
  "$floor" $flag "$tmp/pic${s}_$d.bmp" "$tmp/out/floor.c"
  if cmp -s "$tmp/out/tool.c" "$tmp/out/floor.c"; then
    echo same
  else
    echo DIFFERENT
    failed=1
  fi
}

if [[ $mode == smoke ]]; then
  echo "== kernel benchmarks (brief)"
  "$build/bench/dotwright_kernels" --benchmark_min_time=0.01
  echo "== 512 x 512 end to end"
  "$build/bench/make_bench_bitmaps" "$tmp" 512
  limit=$(((512 / 8 * 512) / 1024 + 32 * 1024))
  for d in "${depths[@]}"; do
    for layout in horizontal vertical; do
      result=$(compare_outputs 512 "$d" "$layout")
      [[ $result == same ]] || failed=1
      rss=
      [[ -x /usr/bin/time ]] && rss=$(peak_kib "$tmp/$layout/DotwrightCMD" "$tmp/pic512_$d.bmp" "$tmp/out/tool.c")
      if [[ -n $rss ]] && ((rss > limit)); then
        result="$result, peak memory $rss KiB over $limit KiB"
        failed=1
      fi
      echo "pic512_$d $layout: output $result${rss:+, peak memory $rss KiB}"
    done
  done
  if ((failed)); then
    echo "benchmark smoke run: FAILED"
    exit 1
  fi
  echo "benchmark smoke run: passed"
  exit 0
fi

results=$build/bench-results
rm -rf "$results"
mkdir -p "$results"
echo "== generating ${size} x ${size} and 2048 x 2048 pictures in $tmp"
"$build/bench/make_bench_bitmaps" "$tmp" "$size" 2048
hf() {  # json-name command...
  local name=$1
  shift
  hyperfine -N --style basic --warmup 2 --runs "$runs" --export-json "$results/$name.json" "$@"
}

echo "== timing (hyperfine, $runs runs each after 2 warmup runs)"
rows=$results/rows.tsv
: >"$rows"
for d in "${depths[@]}"; do
  for layout in horizontal vertical; do
    flag=
    [[ $layout == vertical ]] && flag=-v
    pic=$tmp/pic${size}_$d.bmp
    echo "-- pic${size}_$d $layout"
    extra=()
    # xxd -i on a file as long as the packed array, timed beside the 1-bit picture.
    [[ $d == 1 && $layout == horizontal ]] && extra=("xxd -i $tmp/packed$size.bin $tmp/out/xxd.c")
    # Tool and floor twice each, alternating, so that a change in the machine's load
    # between the blocks of runs shows in both.
    tool_cmd="$tmp/$layout/DotwrightCMD $pic $tmp/out/tool.c"
    floor_cmd="$floor $flag $pic $tmp/out/floor.c"
    hf "${d}_$layout" "$tool_cmd" "$floor_cmd" "$tool_cmd" "$floor_cmd" "${extra[@]}"
    same=$(compare_outputs "$size" "$d" "$layout")
    tool_rss=$(peak_kib "$tmp/$layout/DotwrightCMD" "$pic" "$tmp/out/tool.c")
    floor_rss=$(peak_kib "$floor" $flag "$pic" "$tmp/out/floor.c")
    xxd_rss=-
    [[ ${#extra[@]} -gt 0 ]] && xxd_rss=$(peak_kib xxd -i "$tmp/packed$size.bin" "$tmp/out/xxd.c")
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$d" "$layout" "$same" "$tool_rss" "$floor_rss" "$xxd_rss" \
      "$(stat -c %s "$pic")" >>"$rows"
  done
done

echo "== ImageMagick's XBM writer at 2048 x 2048 (its default resource policy refuses ${size} x ${size})"
convert_rows=$results/convert.tsv
: >"$convert_rows"
for d in "${depths[@]}"; do
  pic=$tmp/pic2048_$d.bmp
  echo "-- pic2048_$d"
  hyperfine -N --style basic --warmup 1 --runs $((runs < 5 ? runs : 5)) --export-json "$results/convert_$d.json" \
    "/usr/bin/convert $pic $tmp/out/magick.xbm" "$tmp/horizontal/DotwrightCMD $pic $tmp/out/tool.c"
  printf '%s\t%s\t%s\n' "$d" "$(peak_kib /usr/bin/convert "$pic" "$tmp/out/magick.xbm")" \
    "$(peak_kib "$tmp/horizontal/DotwrightCMD" "$pic" "$tmp/out/tool.c")" >>"$convert_rows"
done

python3 - "$results" "$size" >"$results/table.md" <<'EOF'
import json, os, statistics, sys

results, size = sys.argv[1], int(sys.argv[2])
n = (size + 7) // 8 * size                     # packed length, both layouts at 8 pixels per byte
limit_kib = n // 1024 + 32 * 1024
names = {"1": "1-bit", "8": "8-bit", "24": "24-bit", "rle8": "RLE8"}

def medians(name):
    """Median time per distinct command, in the order of first appearance."""
    with open(os.path.join(results, name + ".json")) as f:
        pooled = {}
        for r in json.load(f)["results"]:
            pooled.setdefault(r["command"], []).extend(r["times"])
    return [statistics.median(t) for t in pooled.values()]

def ms(t):
    return f"{t * 1000:.0f} ms"

def mib(kib):
    return f"{int(kib) / 1024:.1f} MiB"

missed = []
print(f"Pictures of {size} x {size} pixels; times are hyperfine medians; tool and floor are timed in the same run, "
      "in alternating blocks.")
print(f"Packed array N = {n / 2**20:g} MiB; memory target N + 32 MiB = {mib(limit_kib)}.\n")
print("| Picture | Layout | File | DotwrightCMD | floor | tool / floor (target <= 1.5) | "
      "peak RSS tool (target <= %s) | peak RSS floor | output = floor |" % mib(limit_kib))
print("|---|---|---|---|---|---|---|---|---|")
xxd_line = None
for line in open(os.path.join(results, "rows.tsv")):
    d, layout, same, tool_rss, floor_rss, xxd_rss, file_size = line.rstrip("\n").split("\t")
    t = medians(f"{d}_{layout}")
    ratio = t[0] / t[1]
    time_ok = ratio <= 1.5
    rss_ok = int(tool_rss) <= limit_kib
    if not time_ok: missed.append(f"time {names[d]} {layout}: {ratio:.2f}x the floor")
    if not rss_ok: missed.append(f"memory {names[d]} {layout}: {mib(tool_rss)}")
    if same != "same": missed.append(f"output {names[d]} {layout} differs from the floor's")
    print(f"| {names[d]} | {layout} | {int(file_size) / 2**20:.1f} MiB | {ms(t[0])} | {ms(t[1])} | "
          f"{ratio:.2f} {'met' if time_ok else 'MISSED'} | {mib(tool_rss)} {'met' if rss_ok else 'MISSED'} | "
          f"{mib(floor_rss)} | {same} |")
    if len(t) == 3:
        xxd_line = (t[0], t[2], tool_rss, xxd_rss)

if xxd_line:
    tool, xxd, tool_rss, xxd_rss = xxd_line
    speedup = xxd / tool
    ok = speedup >= 5
    if not ok: missed.append(f"xxd: only {speedup:.1f}x faster")
    print(f"\n| Against `xxd -i` | time | peak RSS |\n|---|---|---|")
    print(f"| `xxd -i` on a file of N = {n} bytes | {ms(xxd)} | {mib(xxd_rss)} |")
    print(f"| DotwrightCMD, 1-bit picture, horizontal | {ms(tool)} | {mib(tool_rss)} |")
    print(f"| speed-up (target >= 5x) | {speedup:.1f}x {'met' if ok else 'MISSED'} | |")

print("\nImageMagick (`convert in.bmp out.xbm`) at 2048 x 2048: its default resource policy refuses "
      f"{size} x {size} (\"cache resources exhausted\"), so it is compared on the smaller pictures. "
      "No target; XBM is a different text, so the outputs are not compared.\n")
print("| Picture (2048 x 2048) | ImageMagick | DotwrightCMD | ImageMagick / tool | peak RSS ImageMagick | peak RSS tool |")
print("|---|---|---|---|---|---|")
for line in open(os.path.join(results, "convert.tsv")):
    d, magick_rss, tool_rss = line.rstrip("\n").split("\t")
    t = medians(f"convert_{d}")
    print(f"| {names[d]} | {ms(t[0])} | {ms(t[1])} | {t[0] / t[1]:.0f}x | {mib(magick_rss)} | {mib(tool_rss)} |")

print("\nTargets: " + ("all met." if not missed else "MISSED: " + "; ".join(missed)))
EOF
cat "$results/table.md"
echo
echo "(hyperfine JSON and this table are in $results)"
if grep -q "output .* differs" "$results/table.md" || ((failed)); then
  exit 1
fi
