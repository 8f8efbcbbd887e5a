#!/usr/bin/env bash
# Makes docs/window.png, the README's picture: the real browser showing the
# local portal's home page (scripts/run.sh --demo, on a virtual display),
# scaled to 60 % and reduced to a small palette so that the file stays a few tens
# of KB. Needs root, as --demo does.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/docs/window.png}"
work="$(mktemp -d /tmp/selvara-screenshot.XXXXXX)"
trap 'rm -rf "$work"' EXIT

SELVARA_HEADLESS=1 SELVARA_SCREENSHOT="$work/window.png" "$root/scripts/run.sh" --demo
[ -s "$work/window.png" ] || { echo "The demo saved no screenshot" >&2; exit 1; }
# No time stamps or names inside, so that the same window gives the same file.
convert "$work/window.png" -resize 60% -strip +dither -colors 96 \
  -define png:exclude-chunks=date,time PNG8:"$work/small.png"
mv "$work/small.png" "$out"
echo "The README's picture: $out ($(stat -c %s "$out") bytes, $(identify -format '%wx%h' "$out"))"
