#!/usr/bin/env bash
# Whole-process CPU of nodeward under Xvfb, as a share of one core, with the
# GNSS demo and with no node attached. Compare two builds in one run:
#   bench/process_cpu.sh BUILD_DIR [BUILD_DIR...]
# Each build is measured in turn, twice, over SECONDS (default 20) seconds.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/display.sh"
display_answers || { start_xvfb 80; trap stop_own_display EXIT; }
seconds="${SECONDS_PER_RUN:-20}"
hz="$(getconf CLK_TCK)"

ticks_of() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# Share of a core that process $1 used over $seconds seconds, after a 3 s settle.
measure() {
  local pid="$1" a b
  sleep 3
  a="$(ticks_of "$pid")"
  sleep "$seconds"
  b="$(ticks_of "$pid")"
  awk -v d="$((b - a))" -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.1f%%", 100 * d / hz / s }'
}

source "$root/bench/started_by.sh"

for round in 1 2; do
  for build in "$@"; do
    demo="$build/sim/demo/nodeward-demo"
    "$root/scripts/offline_tiles.sh" "$demo" gnss --nodeward "$build/src/nodeward" \
      --seconds $((seconds + 6)) >/dev/null 2>&1 &
    outer=$!
    pid="$(started_by nodeward "$outer")"
    with_node="$(measure "$pid")"
    wait "$outer" || true

    "$root/scripts/offline_tiles.sh" "$build/src/nodeward" >/dev/null 2>&1 &
    outer=$!
    pid="$(started_by nodeward "$outer")"
    no_node="$(measure "$pid")"
    kill "$pid" 2>/dev/null || true
    wait "$outer" 2>/dev/null || true
    echo "round $round $build: GNSS demo $with_node, no node $no_node"
  done
done
