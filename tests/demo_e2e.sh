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

scratch_dir
ensure_display

run_kind() {  # kind min_requests min_complete_ticks
  local kind="$1" n="$2" min_ticks="$3"
  local log="$work/$kind.log" shot="$out/$kind.png" i
  echo "== nodeward-demo $kind"
  "$demo" "$kind" --log "$log" >"$work/$kind.stdout" 2>"$work/$kind.stderr" &
  child_pid=$!
  win="$(wait_window "$child_pid" "Corvane Nodeward" 60)" || { cat "$work/$kind.stderr"; return 1; }
  # Wait until the node has been polled through a few cycles (ten ticks a
  # second at most), and past the GNSS node's first seconds without a fix.
  for i in $(seq 1 300); do
    [ -f "$log" ] && [ "$(wc -l <"$log")" -ge "$n" ] && break
    sleep 0.1
  done
  sleep 1.5
  python3 "$here/demo_check_log.py" "$log" "$kind" "$min_ticks" || { echo "--- log:"; head -n 40 "$log"; return 1; }
  if [ "$kind" = rx ]; then
    # The channel bars and link statistics sit below the configuration rows.
    xdotool mousemove --window "$win" 450 450 click --repeat 15 --delay 30 5
    sleep 0.5
  fi
  import -window "$win" "$shot"
  local colours
  colours="$(identify -format '%k' "$shot")"
  echo "screenshot $shot: $(identify -format '%wx%h' "$shot"), $colours colours"
  [ "$colours" -gt 16 ] || { echo "the screenshot is blank"; return 1; }

  "$close_window" "$win" || { cat "$work/$kind.stdout" "$work/$kind.stderr"; return 1; }
  wait_exit "$child_pid" 20 || { child_pid=""; cat "$work/$kind.stderr"; return 1; }
  child_pid=""
  if [ "$EXIT_STATUS" != 0 ]; then
    echo "nodeward-demo $kind exited with $EXIT_STATUS after the window was closed"
    cat "$work/$kind.stdout" "$work/$kind.stderr"
    return 1
  fi
  # A node on its own port: nodeward has nothing to report, except that on a
  # loaded machine an answer can miss the 10 ms time-out and arrive on the next
  # connection, which nodeward reports as data corruption and recovers from.
  if grep -vxF -e "Payload len too high; likely serial data corruption" \
               -e "PL size too low. Likely lserial data corruption." "$work/$kind.stdout"; then
    echo "^ nodeward printed this"; return 1
  fi
  echo "ok: $(wc -l <"$log") requests in order, window closed, exit 0"
}

# Ticks are checked against the poll cycle by demo_check_log.py: a GNSS node
# is asked for its configuration, sensor status and readings, one per tick; a
# receiver for channels and link statistics every tick, configuration every third.
run_kind gnss 12 9
run_kind rx 28 9
