#!/usr/bin/env bash
# The web page's conversion times in headless Chromium (performance.now() inside the
# page) beside the dotwright command's whole runs (hyperfine) on the same pictures: a
# 128 x 64 and a 296 x 128 BMP, and a 2048 x 2048 PNG fitted to 128 x 64. Also the
# page's size, gzip -9.
#
# usage: bench/web.sh [--smoke] [--runs N] BUILD-DIR
#   BUILD-DIR  a host build that made the page (BUILD-DIR/web-page/web/dotwright.html,
#              with Emscripten) and dotwright
#   --smoke    for CI: 5 runs each
set -euo pipefail

runs=200
build=
while (($#)); do
  case "$1" in
    --smoke) runs=5 ;;
    --runs) runs=$2; shift ;;
    -*) echo "usage: $0 [--smoke] [--runs N] BUILD-DIR" >&2; exit 2 ;;
    *) build=$1 ;;
  esac
  shift
done
[[ -n $build ]] || { echo "usage: $0 [--smoke] [--runs N] BUILD-DIR" >&2; exit 2; }
build=$(realpath "$build")
page=$build/web-page/web/dotwright.html
[[ -f $page ]] || { echo "no web page in $build (build it with Emscripten installed)" >&2; exit 1; }
# Tools from Debian's packages, installed when missing and run as root.
missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
command -v chromium >/dev/null || missing+=(chromium)
command -v chromedriver >/dev/null || missing+=(chromium-driver)
/usr/bin/python3 -c 'import selenium' 2>/dev/null || missing+=(python3-selenium)
/usr/bin/python3 -c 'import PIL' 2>/dev/null || missing+=(python3-pil)
if ((${#missing[@]})); then
  if [[ $(id -u) != 0 ]]; then
    echo "missing ${missing[*]}: install them (apt-get install ${missing[*]}) or run as root" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
fi

tmp=$(mktemp -d /tmp/dotwright-web-bench.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
echo "The page: $(stat -c %s "$page") bytes, $(gzip -9c "$page" | wc -c) bytes with gzip -9 (at most 409600)"
(( $(gzip -9c "$page" | wc -c) <= 409600 )) || { echo "the page is larger than 400 KB compressed" >&2; exit 1; }
echo "$runs runs each, $(chromium --version 2>/dev/null), $(hyperfine --version)"
/usr/bin/python3 "$(dirname "$0")/web.py" "$page" "$build/src/dotwright" "$tmp" "$runs"
