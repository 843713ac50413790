#!/bin/sh
# Remakes the README's pictures with dotwright's own --preview-png:
#   sh docs/make-screenshots.sh [path/to/dotwright]   (default build/src/dotwright)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
dotwright=${1:-$here/../build/src/dotwright}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The example logo as an SSD1306 shows it: dark-on-light art, no --invert, ink lit.
"$dotwright" --vertical --preview-png "$here/logo-ssd1306.png" --preview-colours oled-white \
    --preview-zoom 12 --preview-grid -o "$scratch/logo.c" "$here/../examples/logo.bmp"
