# What the side-by-side scripts share; sourced, after `set -euo pipefail`.
#   bench_options "$@"       --size N (default 8192), --runs N (default 10) and
#                            --baseline DIR (another build to run beside, default none)
#   bench_need TOOL...       stops, naming the package, when a tool is missing
#   bench_build TARGET...    a Release build in $build (DOTWRIGHT_BENCH_BUILD), with at most
#                            8 jobs (DOTWRIGHT_JOBS, on a shared machine)
#   bench_folder NAME        $tmp, a fresh folder removed at exit, with the test pictures
#   bench_medians JSON       each distinct command's median over its pooled runs, in
#                            milliseconds, one a line, in the order first run
#   bench_unlimited PROGRAM  "--max-output 1024T" where PROGRAM has that option (builds
#                            before it wrote texts of any length), nothing otherwise

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${DOTWRIGHT_BENCH_BUILD:-$root/build-bench}

bench_options() {
  size=8192
  runs=10
  baseline=
  while (($#)); do
    case "$1" in
      --size) size=$2; shift ;;
      --runs) runs=$2; shift ;;
      --baseline) baseline=$(realpath "$2"); shift ;;
      *) echo "usage: $0 [--size N] [--runs N] [--baseline DIR]" >&2; exit 2 ;;
    esac
    shift
  done
}

bench_need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install $tool)" >&2; exit 1; }
  done
}

bench_build() {
  local jobs
  jobs=${DOTWRIGHT_JOBS:-$(nproc)}
  ((jobs > 8)) && jobs=8
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDOTWRIGHT_BENCH=ON -DDOTWRIGHT_TESTS=OFF >/dev/null
  cmake --build "$build" -j"$jobs" --target "$@" make_bench_bitmaps >/dev/null
  dw=$build/src/dotwright
}

bench_folder() {
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/dotwright-$1.XXXXXX")
  trap 'rm -rf "$tmp"' EXIT
  "$build/bench/make_bench_bitmaps" "$tmp" "$size" "${@:2}" >/dev/null
}

bench_medians() {
  python3 - "$1" <<'PY'
import json, statistics, sys
pooled = {}
for r in json.load(open(sys.argv[1]))["results"]:
    pooled.setdefault(r["command"], []).extend(r["times"])
for times in pooled.values():
    print(f"{statistics.median(times) * 1000:.1f}")
PY
}

bench_unlimited() {
  if "$1" --help 2>/dev/null | grep -q -- --max-output; then echo "--max-output 1024T"; fi
}
