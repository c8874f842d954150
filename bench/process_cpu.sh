#!/usr/bin/env bash
# Whole-process CPU of nodeward under Xvfb, as a share of one core, with the
# GNSS demo and with no node attached. Compare two builds in one run:
#   bench/process_cpu.sh BUILD_DIR [BUILD_DIR...]
# Each build is measured in turn, twice, over SECONDS_PER_RUN (default 20) seconds.
#
# WIRE=1 measures the GNSS demo with the window's Wire section closed and open
# instead: the panel is scrolled to its foot and, for "open", the section's
# header clicked (the list then runs at the foot of the screen). The first
# build is measured closed and open, each further build (an older one, say)
# closed beside them, ROUNDS (default 5) times, the order turned round every
# other round; each round is printed, then the medians:
#   WIRE=1 bench/process_cpu.sh BUILD_DIR [OLDER_BUILD_DIR...]
# WIRE_SHOTS=DIR keeps screenshots of the first round: each run's screen as its
# measure begins and, open, the same one second later (the list has moved).
#
# The private display is the first free one from XVFB_FROM (default 80) on.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/display.sh"
display_answers || { start_xvfb "${XVFB_FROM:-80}"; trap stop_own_display EXIT; }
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

# ---- the Wire section, closed and open -------------------------------------

# The window of nodeward $1, once it shows.
window_of() {
  local w
  for _ in $(seq 1 100); do
    w="$(xdotool search --onlyvisible --pid "$1" --name '^Corvane Nodeward$' 2>/dev/null | head -n1 || true)"
    [ -n "$w" ] && { echo "$w"; return; }
    sleep 0.1
  done
  echo "nodeward $1 shows no window" >&2
  return 1
}

# Scrolls the panel of window $1 to its foot and leaves the pointer where it
# hovers over nothing.
to_foot() {
  xdotool mousemove --window "$1" 450 450 click --repeat 40 --delay 10 5
  xdotool mousemove --window "$1" 700 10
  sleep 0.5
}

# The middle row of the lowest section header in window $1 (ImGui's header
# colour, down a column right of every button and label); nothing when none.
header_y() {
  import -window "$1" png:- | convert - -crop 1x4000+600+0 txt:- | awk -F'[,:]' '
    /#1E3857/ { if ($2 != last + 1) first = $2; last = $2; seen = 1 }
    END { if (seen) print int((first + last) / 2) }'
}

# Opens the Wire section of window $1: at the panel's foot, a click on its
# header, then the foot again (the list is below the header).
open_wire() {
  local win="$1" y
  y="$(header_y "$win")"
  [ -n "$y" ] || { echo "no Wire header at the foot of the window" >&2; return 1; }
  xdotool mousemove --window "$win" 100 "$y"
  sleep 0.2  # hovered before the click, as a hand would
  xdotool click 1
  sleep 0.5
  to_foot "$win"
}

# One run of the GNSS demo on build $1 with the section "$2" (open or closed);
# prints nodeward's share of a core. $3: where to keep its screenshots, if anywhere.
wire_run() {
  local build="$1" how="$2" shots="${3:-}" outer pid win share said
  said="$(mktemp)"
  "$root/scripts/offline_tiles.sh" "$build/sim/demo/nodeward-demo" gnss \
    --nodeward "$build/src/nodeward" >"$said" 2>&1 &
  outer=$!
  pid="$(started_by nodeward "$outer")"
  win="$(window_of "$pid")"
  sleep 2  # the node found and its settings shown: the panel is at full length
  to_foot "$win"
  if [ "$how" = open ]; then open_wire "$win" || return 1; fi
  if [ -n "$shots" ]; then
    import -window root "$shots.png"
    if [ "$how" = open ]; then
      sleep 1
      import -window root "$shots-1s.png"
      # The list moves: the foot of the screen changed within the second.
      [ "$(compare -metric AE -extract 880x330+0+560 "$shots.png" "$shots-1s.png" null: 2>&1 || true)" != 0 ] ||
        echo "warning: the Wire list did not move in $shots" >&2
    fi
  fi
  share="$(measure "$pid" 2>/dev/null)"
  if [ ! -e "/proc/$pid" ]; then
    echo "nodeward ended during the run ($build, $how); the demo said:" >&2
    tail -n 5 "$said" >&2
    wait "$outer" 2>/dev/null || true
    rm -f "$said"
    return 1
  fi
  kill "$pid" 2>/dev/null || true
  wait "$outer" 2>/dev/null || true
  rm -f "$said"
  echo "$share"
}

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

wire() {
  local rounds="${ROUNDS:-5}" first="$1" round build how share line shots
  declare -A all=()
  local order=()
  order+=("$first closed" "$first open")
  for build in "${@:2}"; do order+=("$build closed"); done
  [ -n "${WIRE_SHOTS:-}" ] && mkdir -p "$WIRE_SHOTS"
  for round in $(seq 1 "$rounds"); do
    local runs=("${order[@]}")
    if [ $((round % 2)) = 0 ]; then
      runs=()
      for ((i = ${#order[@]} - 1; i >= 0; i--)); do runs+=("${order[i]}"); done
    fi
    line="round $round:"
    for run in "${runs[@]}"; do
      build="${run% *}" how="${run##* }" shots=""
      if [ "$round" = 1 ] && [ -n "${WIRE_SHOTS:-}" ]; then
        shots="$WIRE_SHOTS/$(basename "$(dirname "$build")")-$(basename "$build")-$how"
      fi
      # A run whose nodeward ended before its time is run again, once.
      share="$(wire_run "$build" "$how" "$shots")" || share="$(wire_run "$build" "$how" "$shots")" || exit 1
      all[$run]="${all[$run]:-} ${share%\%}"
      line="$line $build $how $share,"
    done
    echo "${line%,}"
  done
  local open closed
  closed="$(echo "${all[$first closed]}" | median)"
  open="$(echo "${all[$first open]}" | median)"
  echo "median of $rounds, $first: closed $closed%, open $open%; open - closed:" \
    "$(awk -v a="$open" -v b="$closed" 'BEGIN { printf "%+.1f", a - b }') points of a core," \
    "$(differences "${all[$first open]}" "${all[$first closed]}" | median) in the median round"
  for build in "${@:2}"; do
    share="$(echo "${all[$build closed]}" | median)"
    echo "median of $rounds, $build: closed $share%; $first closed - this:" \
      "$(awk -v a="$closed" -v b="$share" 'BEGIN { printf "%+.1f", a - b }') points of a core," \
      "$(differences "${all[$first closed]}" "${all[$build closed]}" | median) in the median round"
  done
}

# Round by round, the shares in "$1" less those in "$2".
differences() {
  paste <(echo "$1" | tr ' ' '\n' | grep .) <(echo "$2" | tr ' ' '\n' | grep .) |
    awk '{ printf "%+.1f ", $1 - $2 }'
}

if [ "${WIRE:-0}" = 1 ]; then
  wire "$@"
  exit 0
fi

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
