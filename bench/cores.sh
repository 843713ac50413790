#!/usr/bin/env bash
# Error diffusion on few processors: Floyd-Steinberg / threshold 128 on the 24-bit
# bitmap and its PNG, under taskset to 1, 2 and 4 processors (the first ones of this
# process's mask, or those --cpus lists), each mask in one hyperfine run in alternating
# blocks, with the build of --baseline beside it.
#
# usage: bench/cores.sh [--size N] [--runs N] [--baseline DIR] [--cpus LIST]
#   LIST: the processors to use, comma-separated, at least 4 (default: this process's first four)
set -euo pipefail
source "$(dirname "$0")/common.sh"
cpus=
args=()
while (($#)); do
  case "$1" in
    --cpus) cpus=$2; shift ;;
    *) args+=("$1") ;;
  esac
  shift
done
bench_options "${args[@]}"
bench_need hyperfine python3 convert taskset
bench_build dotwright
bench_folder cores
convert "$tmp/pic${size}_24.bmp" "PNG24:$tmp/pic${size}.png"
bmp=$tmp/pic${size}_24.bmp
png=$tmp/pic${size}.png
out=$tmp/out.c
if [[ -z $cpus ]]; then
  cpus=$(python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0))[:4])))')
fi
IFS=, read -r -a cpu <<<"$cpus"
((${#cpu[@]} >= 4)) || { echo "needs 4 processors, has $cpus" >&2; exit 1; }

builds=("$dw")
[[ -z $baseline ]] || builds+=("$baseline/dotwright")
# Both builds write the same bytes.
for pic in "$bmp" "$png"; do
  for rule in "--dither floyd-steinberg" "--threshold 128"; do
    for k in "${!builds[@]}"; do
      # shellcheck disable=SC2086
      "${builds[$k]}" $rule "$pic" -o "$tmp/out$k.c" 2>/dev/null
    done
    ((${#builds[@]} == 1)) || cmp -s "$tmp/out0.c" "$tmp/out1.c" || { echo "the builds differ on $rule $pic" >&2; exit 1; }
  done
done

echo "Pictures: $size x $size 24-bit bitmap and its PNG; hyperfine medians of $((2 * runs)) runs each, in alternating blocks, one run a mask; load average before: $(cut -d' ' -f1-3 /proc/loadavg)."
echo
printf '| Processors | Ratio | this build |%s\n' "$([[ -z $baseline ]] || echo ' baseline |')"
printf '|---|---|---|%s\n' "$([[ -z $baseline ]] || echo '---|')"
for n in 1 2 4; do
  mask=$(IFS=,; echo "${cpu[*]:0:n}")
  commands=()
  for b in "${builds[@]}"; do
    commands+=("taskset -c $mask $b --dither floyd-steinberg $bmp -o $out" "taskset -c $mask $b --threshold 128 $bmp -o $out"
               "taskset -c $mask $b --dither floyd-steinberg $png -o $out" "taskset -c $mask $b --threshold 128 $png -o $out")
  done
  hyperfine -N --style none --warmup 1 --runs "$runs" --export-json "$tmp/t$n.json" "${commands[@]}" "${commands[@]}" \
    >/dev/null 2>&1
  python3 - "$tmp/t$n.json" "$n" "${#builds[@]}" <<'PY'
import json, statistics, sys
pooled = {}
for r in json.load(open(sys.argv[1]))["results"]:
    pooled.setdefault(r["command"], []).extend(r["times"])
median = [statistics.median(t) * 1000 for t in pooled.values()]
n, builds = sys.argv[2], int(sys.argv[3])
for i, name in enumerate(["Floyd-Steinberg / threshold, 24-bit BMP", "Floyd-Steinberg / threshold, PNG"]):
    line = f"| {n} | {name} |"
    for k in range(builds):
        a, b = median[4 * k + 2 * i], median[4 * k + 2 * i + 1]
        line += f" {a:.0f} / {b:.0f} ms = {a / b:.2f} |"
    print(line)
PY
done
