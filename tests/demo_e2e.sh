#!/usr/bin/env bash
# End to end: runs `nodeward-demo gnss` and `nodeward-demo rx` (the real
# nodeward on a mocked USB port), proves from the simulated node's request log
# that discovery and the poll ticks ran in the right order, takes a screenshot
# of each window, closes the window and expects exit status 0.
# Usage: demo_e2e.sh NODEWARD_DEMO CLOSE_WINDOW_HELPER OUT_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/demo_lib.sh"
demo="$1" close_window="$2" out="$3"
need_tool xdotool import identify umockdev-wrapper
mkdir -p "$out"

work="$(mktemp -d)"
demo_pid=""
cleanup() {
  [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null || true
  stop_own_display
  rm -rf "$work"
}
trap cleanup EXIT
ensure_display

REQ_CONFIG="45 00 00 45" REQ_STATUS="45 00 0A 1A" REQ_READINGS="45 00 0E 4B"
REQ_CHANNELS="45 00 06 E9" REQ_LINK="45 00 08 E7"

# Succeeds when the log holds at least N requests and all of them follow the
# cycle of requests given, from the first one on; prints the mismatch otherwise.
# Only whole lines count: the node may be writing the next one.
follows_cycle() {  # log n request...
  local log="$1" n="$2"; shift 2
  local cycle=("$@") count i=0 line
  count="$(wc -l <"$log")"
  [ "$count" -ge "$n" ] || { echo "only $count requests logged, wanted $n"; return 1; }
  while IFS= read -r line; do
    if [ "$line" != "${cycle[$((i % ${#cycle[@]}))]}" ]; then
      echo "request $((i + 1)) is '$line', expected '${cycle[$((i % ${#cycle[@]}))]}'"
      return 1
    fi
    i=$((i + 1))
  done < <(head -n "$count" "$log" | cut -d' ' -f2-)
}

run_kind() {  # kind min_requests cycle...
  local kind="$1" n="$2"; shift 2
  local log="$work/$kind.log" shot="$out/$kind.png" i
  echo "== nodeward-demo $kind"
  "$demo" "$kind" --log "$log" >"$work/$kind.stdout" 2>"$work/$kind.stderr" &
  demo_pid=$!
  win="$(wait_window "$demo_pid" "Corvane Nodeward" 60)" || { cat "$work/$kind.stderr"; return 1; }
  # Wait until the node has been polled through a few cycles (ten ticks a
  # second at most), and past the GNSS node's first seconds without a fix.
  for i in $(seq 1 300); do
    [ -f "$log" ] && [ "$(wc -l <"$log")" -ge "$n" ] && break
    sleep 0.1
  done
  sleep 1.5
  follows_cycle "$log" "$n" "$@" || { echo "--- log:"; head -n 40 "$log"; return 1; }
  import -window "$win" "$shot"
  local colours
  colours="$(identify -format '%k' "$shot")"
  echo "screenshot $shot: $(identify -format '%wx%h' "$shot"), $colours colours"
  [ "$colours" -gt 16 ] || { echo "the screenshot is blank"; return 1; }

  "$close_window" "$win"
  wait_exit "$demo_pid" 20 || { demo_pid=""; cat "$work/$kind.stderr"; return 1; }
  demo_pid=""
  if [ "$EXIT_STATUS" != 0 ]; then
    echo "nodeward-demo $kind exited with $EXIT_STATUS after the window was closed"
    cat "$work/$kind.stdout" "$work/$kind.stderr"
    return 1
  fi
  # A node on its own port, answering in time: nodeward has nothing to report.
  if [ -s "$work/$kind.stdout" ]; then
    echo "nodeward printed:"; cat "$work/$kind.stdout"; return 1
  fi
  echo "ok: $(wc -l <"$log") requests in order, window closed, exit 0"
}

# GNSS node: configuration, sensor status, readings, one per tick.
run_kind gnss 9 "$REQ_CONFIG" "$REQ_STATUS" "$REQ_READINGS"
# Receiver: channels and link statistics every tick, configuration every third.
run_kind rx 14 "$REQ_CONFIG" "$REQ_CHANNELS" "$REQ_LINK" "$REQ_CHANNELS" "$REQ_LINK" \
               "$REQ_CHANNELS" "$REQ_LINK"
