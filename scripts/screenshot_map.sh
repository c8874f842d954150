#!/usr/bin/env bash
# Shows the map panel (tiles from the local test server, node marker) in a window on a
# private Xvfb display and saves what it looks like.
#   scripts/screenshot_map.sh [build-dir] [out.png]
set -euo pipefail
build=${1:-build}
out=${2:-map.png}
display=:57

Xvfb "$display" -screen 0 1280x1024x24 -noreset >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  xdpyinfo -display "$display" >/dev/null 2>&1 && break
  sleep 0.1
done

# The test saves its own back buffer; `import` of the whole screen is not needed.
DISPLAY=$display NODEWARD_MAP_SCREENSHOT=$(realpath -m "$out") \
  "$build/tests/map_window_test" --gtest_filter='*TilesAndMarkerShowInTheWindow*'
echo "saved $out"
