#!/usr/bin/env bash
# Start-up cost on a small picture: DotwrightCMD and dotwright on examples/logo.bmp
# against `xxd -i` on the same file, in one hyperfine run, from a Release build.
#
# usage: bench/startup.sh [--runs N] [--blocks N] [--baseline DIR]
#   The three commands take turns in N blocks (default 5) of N runs each (default 200),
#   so that a change in the machine's load shows in all of them; with --baseline, the
#   DotwrightCMD and dotwright in DIR (another build's src/) take their turns too.
#   Prints the median of every command's pooled runs and its ratio to xxd -i; keeps
#   hyperfine's JSON in build-startup/startup.json.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${DOTWRIGHT_STARTUP_BUILD:-$root/build-startup}
runs=200
blocks=5
baseline=
while (($#)); do
  case "$1" in
    --runs) runs=$2; shift ;;
    --blocks) blocks=$2; shift ;;
    --baseline) baseline=$(realpath "$2"); shift ;;
    *) echo "usage: $0 [--runs N] [--blocks N] [--baseline DIR]" >&2; exit 2 ;;
  esac
  shift
done
for tool in hyperfine xxd python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install $tool)" >&2; exit 1; }
done

echo "== building Release in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDOTWRIGHT_TESTS=OFF >/dev/null
jobs=${DOTWRIGHT_JOBS:-$(nproc)}
((jobs > 8)) && jobs=8
cmake --build "$build" -j"$jobs" --target DotwrightCMD dotwright >/dev/null

# The picture and the outputs in a folder of their own, as a build would have them.
work=$(mktemp -d "${TMPDIR:-/tmp}/dotwright-startup.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$root/examples/logo.bmp" "$work/"
cd "$work"
classic="$build/src/DotwrightCMD logo.bmp out.c"
command="$build/src/dotwright logo.bmp -o out.c"
xxd="xxd -i logo.bmp out.c"
# hyperfine -N gives each run an empty standard input, so DotwrightCMD's pause returns at once.
turns=()
for ((b = 0; b < blocks; ++b)); do
  turns+=(-n DotwrightCMD "$classic" -n dotwright "$command" -n "xxd -i" "$xxd")
  [[ -z $baseline ]] || turns+=(-n "DotwrightCMD before" "$baseline/DotwrightCMD logo.bmp out.c"
                                -n "dotwright before" "$baseline/dotwright logo.bmp -o out.c")
done
# Its warnings about outliers, one a block, go to build-startup/startup.log.
hyperfine -N --style none --warmup 100 --runs "$runs" --export-json "$build/startup.json" "${turns[@]}" \
  2>"$build/startup.log"

python3 - "$build/startup.json" <<'EOF'
import json, statistics, sys
results = {}
for r in json.load(open(sys.argv[1]))["results"]:
    results.setdefault(r["command"], []).extend(r["times"])
floor = statistics.median(results["xxd -i"])
targets = {"DotwrightCMD": 1.15, "dotwright": 1.3}
print(f"{len(results['xxd -i'])} runs each; load average {open('/proc/loadavg').read().split()[0]}\n\n"
      "| Program | median | mean ± σ | / xxd -i (target DotwrightCMD <= 1.15, dotwright <= 1.3) |\n|---|---|---|---|")
for name, times in results.items():
    m = statistics.median(times)
    verdict = "" if name not in targets else (" met" if m / floor <= targets[name] else " MISSED")
    print(f"| {name} | {m * 1000:.2f} ms | {statistics.mean(times) * 1000:.2f} ± {statistics.stdev(times) * 1000:.2f} ms "
          f"| {m / floor:.2f}{verdict} |")
EOF
