#!/usr/bin/env bash
# Draws the programs' icon (apps/resources/haulo.ico): a blue tile with a
# white arrow pointing down into a tray, at 16, 32, 48 and 256 pixels.
# Needs ImageMagick (tools/setup.sh installs it). Run it when the design changes.
set -euo pipefail
cd "$(dirname "$0")/.."
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
convert -size 256x256 xc:none -fill '#1f5fa8' -draw 'roundrectangle 8,8 247,247 40,40' \
  -fill white -draw 'polygon 104,40 152,40 152,120 196,120 128,188 60,120 104,120' \
  -draw 'rectangle 52,204 204,224' -depth 8 "$tmp/haulo.png"
for s in 16 32 48; do convert "$tmp/haulo.png" -resize ${s}x${s} "$tmp/haulo-$s.png"; done
convert "$tmp/haulo-16.png" "$tmp/haulo-32.png" "$tmp/haulo-48.png" "$tmp/haulo.png" apps/resources/haulo.ico
echo "apps/resources/haulo.ico"
