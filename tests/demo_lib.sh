# Helpers shared by the demo, install and screenshot scripts (sourced).

# Exit code that CTest reads as "skipped" (SKIP_RETURN_CODE).
SKIP=77

need_tool() {  # tool...: skips the test when one is truly absent
  local t
  for t in "$@"; do
    command -v "$t" >/dev/null 2>&1 || { echo "SKIP: $t is not installed"; exit "$SKIP"; }
  done
}

source "$(dirname "${BASH_SOURCE[0]}")/../scripts/display.sh"
# scratch_dir: $work, and the exit handler that stops $child_pid and our Xvfb.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/scratch.sh"

# Uses $DISPLAY when it answers, else starts a private Xvfb for this script.
ensure_display() {
  display_answers && return
  need_tool Xvfb xdpyinfo
  start_xvfb 140
}

# True while PID runs (a child that has ended but is not yet reaped is a zombie,
# which kill -0 still reports as present).
alive() {  # pid
  local state
  state="$(ps -o stat= -p "$1" 2>/dev/null || true)"
  [ -n "$state" ] && [[ "$state" != Z* ]]
}

# Prints the id of the visible window titled NAME owned by PID or one of its
# children (by _NET_WM_PID, which GLFW sets), waiting up to
# SECONDS for it; fails when it does not appear or the process has gone.
wait_window() {  # pid name seconds
  local pid="$1" name="$2" seconds="$3" id i p
  for i in $(seq 1 $((seconds * 10))); do
    alive "$pid" || { echo "process $pid ended before its window appeared" >&2; return 1; }
    for p in "$pid" $(pgrep -P "$pid" || true); do
      id="$(xdotool search --onlyvisible --pid "$p" --name "^$name\$" 2>/dev/null | head -n1 || true)"
      if [ -n "$id" ]; then echo "$id"; return 0; fi
    done
    sleep 0.1
  done
  echo "no window named '$name' within ${seconds}s" >&2
  return 1
}

# Waits up to SECONDS for PID (a child of this shell, so call this directly,
# not in $(...)) and sets EXIT_STATUS; kills it and fails when it does not end.
wait_exit() {  # pid seconds
  local pid="$1" seconds="$2" i
  EXIT_STATUS=""
  for i in $(seq 1 $((seconds * 10))); do
    if ! alive "$pid"; then
      EXIT_STATUS=0
      wait "$pid" || EXIT_STATUS=$?
      return 0
    fi
    sleep 0.1
  done
  kill -TERM "$pid" 2>/dev/null || true
  echo "process $pid did not exit within ${seconds}s" >&2
  return 1
}
