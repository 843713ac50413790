#!/usr/bin/env bash
# A project of 5,000 icons (Debian's 16 x 16 PNG icons, repeated under 5,000 names) in
# one hyperfine run, the commands taking turns: the icons converted in one run of the
# command into one header and one source, a manifest of the folder built into the same
# two files from nothing, and the same manifest built again with nothing changed.
#   bench/assets.sh [--runs N]    needs hyperfine and Debian's icon themes
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_options "$@"
bench_need hyperfine
bench_build dotwright
tool=$build/src/dotwright
size=16  # the shared bench pictures are not used here
bench_folder assets
mkdir -p "$tmp/icons"

mapfile -t found < <(find /usr/share/icons -name '*.png' -path '*16x16*' | LC_ALL=C sort)
((${#found[@]} >= 100)) || { echo "found ${#found[@]} icons of 16 pixels: apt-get install adwaita-icon-theme" >&2; exit 1; }
for ((i = 0; i < 5000; ++i)); do cp "${found[$((i % ${#found[@]}))]}" "$(printf '%s/icons/icon%04d.png' "$tmp" "$i")"; done
cat >"$tmp/assets.toml" <<'TOML'
[output.icons]
output = "out/icons.c"
header = "out/icons.h"
table = "icons"
ink = "alpha"

[picture.icons]
files = "icons"
TOML
mkdir -p "$tmp/one" "$tmp/out"
cd "$tmp"
# The manifest writes what the command writes.
"$tool" --ink alpha --table icons --header out/icons.h -o out/icons.c icons/*.png 2>/dev/null
cp out/icons.c one/icons.c && cp out/icons.h one/icons.h
rm -rf out assets.dotwright-state
"$tool" build assets.toml 2>/dev/null
cmp out/icons.c one/icons.c && cmp out/icons.h one/icons.h
echo "one header of $(grep -c '^#define ICON[0-9]*_WIDTH' out/icons.h) pictures and one source, as the command writes them"

# One --prepare a command: only the second starts from nothing.
hyperfine --runs "$runs" --warmup 1 --export-json "$tmp/assets.json" \
  --prepare ':' --prepare 'rm -rf out assets.dotwright-state' --prepare ':' \
  -n 'command, one run' "$tool --ink alpha --table icons --header one/icons.h -o one/icons.c icons/*.png" \
  -n 'build from nothing' "$tool build assets.toml" \
  -n 'build, nothing changed' "$tool build assets.toml"
mapfile -t ms < <(bench_medians "$tmp/assets.json")
printf '| %s | %s ms | %s |\n' "dotwright, one run" "${ms[0]}" "1.00"
printf '| %s | %s ms | %s |\n' "dotwright build, from nothing" "${ms[1]}" "$(python3 -c "print(f'{${ms[1]}/${ms[0]}:.2f}')")"
printf '| %s | %s ms | %s |\n' "dotwright build, nothing changed" "${ms[2]}" "$(python3 -c "print(f'{${ms[2]}/${ms[0]}:.3f}')")"
