#!/usr/bin/env bash
# More than one bit a pixel against one bit of ink: dotwright on the large 24-bit test
# picture with --exact-black, --grey 4, --colour rgb565 and Floyd-Steinberg to 16
# levels, timed side by side in one hyperfine run in alternating blocks, the raw
# bytes written to /dev/null (the conversion alone) and to a file (the conversion and
# the file system); with each command's peak memory.
#
# usage: bench/depths.sh [--size N] [--runs N]
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_options "$@"
bench_need hyperfine python3
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is missing (apt-get install time)" >&2; exit 1; }
bench_build dotwright
bench_folder depths
pic=$tmp/pic${size}_24.bmp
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
  mapfile -t medians < <(bench_medians "$tmp/t.json")
  echo
  echo "Raw bytes to $target:"
  echo
  echo "| Options | median | / --exact-black | peak memory |"
  echo "|---|---|---|---|"
  for i in "${!names[@]}"; do
    memory=$(/usr/bin/time -f %M ${commands[$i]} 2>&1 >/dev/null | tail -n 1)
    awk -v n="${names[$i]}" -v m="${medians[$i]}" -v b="${medians[0]}" -v k="$memory" \
      'BEGIN { printf "| `%s` | %.0f ms | %.2f | %.1f MiB |\n", n, m, m / b, k / 1024 }'
  done
done
