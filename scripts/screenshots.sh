#!/usr/bin/env bash
# Regenerates the README's screenshots, docs/gnss.png and docs/rx.png: builds
# nodeward and its demo, runs `nodeward-demo gnss` and `nodeward-demo rx` under
# Xvfb (or the current display) and captures each window once the simulated
# node has been polled. Fails when it cannot make both pictures.
#
#   scripts/screenshots.sh                    build in build/, write to docs/
#   scripts/screenshots.sh --build-dir DIR    use an existing build, do not build
#   SCREENSHOT_DIR=/tmp/shots scripts/screenshots.sh   write somewhere else
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

out="${SCREENSHOT_DIR:-$ROOT/docs}"
if [ "${1:-}" = "--build-dir" ] && [ -n "${2:-}" ]; then
  build="$(cd "$2" && pwd)"
else
  build="$ROOT/build"
  cmake -S "$ROOT" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j"$JOBS" --target nodeward nodeward-demo demo_close_window
fi
ensure_display

# The checks run on the way: each screenshot is taken only after the node's
# request log shows discovery and the poll ticks at work. The run stays off
# the network: map tiles come from a local stand-in for the tile server.
"$ROOT/scripts/offline_tiles.sh" bash "$ROOT/tests/demo_e2e.sh" "$build/sim/demo/nodeward-demo" "$build/tests/demo_close_window" "$out" || {
  echo "screenshots.sh: could not make the screenshots" >&2
  exit 1
}
echo "wrote $out/gnss.png and $out/rx.png"
