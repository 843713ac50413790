#!/usr/bin/env bash
# Builds the fuzz targets with clang, writes the seed corpora and runs every target
# for SECONDS_PER_TARGET seconds, all side by side. Exits non-zero on any
# finding; crash inputs and logs stay in BUILD_DIR/fuzz/findings/TARGET/.
#   usage: fuzz/run_ci.sh BUILD_DIR SECONDS_PER_TARGET
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR SECONDS_PER_TARGET" >&2
  exit 2
fi
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(mkdir -p "$1" && cd "$1" && pwd)
seconds=$2
targets=(fuzz_bitmap fuzz_settings fuzz_integer fuzz_png fuzz_gif fuzz_pnm fuzz_jpeg fuzz_webp fuzz_xpm fuzz_font fuzz_manifest)

CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDOTWRIGHT_FUZZ=ON -DDOTWRIGHT_TESTS=OFF -DDOTWRIGHT_WERROR=ON
cmake --build "$build_dir" -j4 --target make_seeds "${targets[@]}"

work=$build_dir/fuzz
rm -rf "$work/seeds"
"$work/make_seeds" "$work/seeds"

# No single allocation may pass 64 MiB: the bitmap target packs at most 64 Ki pixels,
# so anything larger is the reader allocating what the file does not justify. The
# targets set the readers' working-memory limit to 64 MiB, so a process past 256 MiB
# is a reader holding what it did not count. AddressSanitizer's quarantine of freed
# memory (256 MiB unless set) alone would pass that cap: a clean run peaks at 366 to
# 468 MiB with it, at 64 to 155 MiB with a quarantine of 16 MiB.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=16
pids=()
for target in "${targets[@]}"; do
  corpus=$work/corpus/${target#fuzz_}
  findings=$work/findings/$target
  mkdir -p "$corpus"
  rm -rf "$findings"
  mkdir -p "$findings"
  "$work/$target" -max_total_time="$seconds" -rss_limit_mb=256 -malloc_limit_mb=64 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$work/seeds/${target#fuzz_}" \
    >"$findings/log.txt" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  findings=$work/findings/$target
  rc=0
  wait "${pids[$i]}" || rc=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$findings/log.txt" | grep -o '[0-9]*$' || echo "?")
  inputs=$(find "$findings" -type f ! -name log.txt | wc -l)
  if [ "$rc" -ne 0 ] || [ "$inputs" -ne 0 ]; then
    echo "$target: FINDING (exit status $rc, $inputs input(s) in $findings)" >&2
    tail -n 40 "$findings/log.txt" >&2
    status=1
  else
    echo "$target: $runs executions, no finding"
  fi
done
exit $status
