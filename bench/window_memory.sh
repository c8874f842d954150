#!/usr/bin/env bash
# The window's memory, by hand on the plain build (not in CI; sanitizer builds
# replace the allocator):
#
#   bench/window_memory.sh BUILD_DIR [BUILD_DIR...]
#
# 1. Its own share: resident and anonymous size (VmRSS, RssAnon) of nodeward
#    with the GNSS demo at AT seconds (default 12), against the floor, the
#    minimal GL 3 program of the first build (bench/minimal_window.cpp), started
#    the same way (nodeward-demo gnss --nodeward, off the network), in one run,
#    alternating, ROUNDS times (default 2).
# 2. Dragging the map: nodeward with the GNSS demo, its map dragged back and
#    forth over new tiles for DRAG seconds (default 60; 0 leaves it out) against
#    the local tile server, the resident size sampled every 5 s.
#
# 3. Unplugged and plugged in: nodeward with the GNSS demo unplugged for 3 s
#    every 30 s, for SOAK minutes (default 0: left out; an hour is the real
#    test), the resident size sampled every minute.
#
# SCALE=2 runs everything on a display of 192 dpi (content scale 2). The
# display is a private Xvfb, large enough for the window at that scale.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
at="${AT:-12}"
rounds="${ROUNDS:-2}"
drag="${DRAG:-60}"
soak="${SOAK:-0}"
scale="${SCALE:-1}"
[ $# -ge 1 ] || { sed -n '2,18p' "$0"; exit 2; }
minimal="$1/bench/bench_minimal_window"
[ -x "$minimal" ] || { echo "no $minimal: configure with -DNODEWARD_BENCH=ON" >&2; exit 1; }

# A private display, 2400×2400 so that 900×900 points fit at scale 2.
for n in $(seq 170 229); do
  [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ] && break
done
Xvfb ":$n" -screen 0 2400x2400x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
export DISPLAY=":$n"
for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
# GLFW takes the content scale from Xft.dpi in the resource database.
xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$((96 * scale))"

kib() { awk -v k="$2" '$1 == k":" { print $2 }' "/proc/$1/status"; }

source "$root/bench/started_by.sh"

# Prints "RSS ANON" in MB of program $2 (command name $3) run by the demo of
# build $1, AT seconds after it started.
sizes_at() {
  local demo="$1/sim/demo/nodeward-demo" program="$2" name="$3" outer pid rss anon
  "$root/scripts/offline_tiles.sh" "$demo" gnss --nodeward "$program" --seconds $((at + 4)) \
    >/dev/null 2>&1 &
  outer=$!
  pid="$(started_by "$name" "$outer")"
  sleep "$at"
  rss="$(kib "$pid" VmRSS)"
  anon="$(kib "$pid" RssAnon)"
  wait "$outer" || true
  awk -v r="$rss" -v a="$anon" 'BEGIN { printf "%.1f %.1f", r / 1024, a / 1024 }'
}

echo "== own share at ${at} s, scale ${scale}: resident and anonymous MB (program, floor, own)"
for round in $(seq 1 "$rounds"); do
  for build in "$@"; do
    read -r frss fanon <<<"$(sizes_at "$build" "$minimal" bench_minimal_w)"
    read -r nrss nanon <<<"$(sizes_at "$build" "$build/src/nodeward" nodeward)"
    awk -v b="$build" -v r="$round" -v nr="$nrss" -v na="$nanon" -v fr="$frss" -v fa="$fanon" \
      'BEGIN { printf "round %d %s: resident %.1f - %.1f = %.1f MB, anonymous %.1f - %.1f = %.1f MB\n",
               r, b, nr, fr, nr - fr, na, fa, na - fa }'
  done
done

if [ "$soak" -gt 0 ]; then
  echo "== unplugged every 30 s for ${soak} min, scale ${scale}: resident MB every minute"
  for build in "$@"; do
    "$root/scripts/offline_tiles.sh" "$build/sim/demo/nodeward-demo" gnss --unplug-every 30 \
      --seconds $((soak * 60 + 10)) >/dev/null 2>&1 &
    outer=$!
    pid="$(started_by nodeward "$outer")"
    # Each sample written as it is taken: an interrupted soak still tells its minutes.
    printf '%s:' "$build"
    for _ in $(seq 1 "$soak"); do
      sleep 60
      printf ' %s' "$(awk '$1 == "VmRSS:" { printf "%.1f", $2 / 1024 }' "/proc/$pid/status")"
    done
    echo
    wait "$outer" || true
  done
fi

[ "$drag" -gt 0 ] || exit 0
echo "== dragging the map for ${drag} s, scale ${scale}: resident MB every 5 s"
for build in "$@"; do
  demo="$build/sim/demo/nodeward-demo"
  "$root/scripts/offline_tiles.sh" "$demo" gnss --seconds $((drag + 25)) >/dev/null 2>&1 &
  outer=$!
  pid="$(started_by nodeward "$outer")"
  win=""
  for _ in $(seq 1 100); do
    win="$(xdotool search --onlyvisible --pid "$pid" --name '^Corvane Nodeward$' 2>/dev/null | head -n1 || true)"
    [ -n "$win" ] && break
    sleep 0.1
  done
  sleep 5  # the node found, its position on the map
  # The map fills the window's width from y = 522 to 794 points at 900×900:
  # drag inside it, each stroke a tile and a half to the left and a little up,
  # so that every stroke brings new tiles in.
  samples=""
  start=$SECONDS
  next=0
  while [ $((SECONDS - start)) -lt "$drag" ]; do
    if [ $((SECONDS - start)) -ge "$next" ]; then
      samples="$samples $(awk '$1 == "VmRSS:" { printf "%.1f", $2 / 1024 }' "/proc/$pid/status")"
      next=$((next + 5))
    fi
    xdotool mousemove --window "$win" $((820 * scale)) $((720 * scale)) mousedown 1
    for step in 1 2 3 4 5 6; do
      xdotool mousemove --window "$win" $(((820 - 60 * step) * scale)) $(((720 - 8 * step) * scale))
      sleep 0.03
    done
    xdotool mouseup 1
    sleep 0.05
  done
  samples="$samples $(awk '$1 == "VmRSS:" { printf "%.1f", $2 / 1024 }' "/proc/$pid/status")"
  echo "$build:$samples"
  wait "$outer" || true
done
