#!/usr/bin/env bash
# The real nodeward in an X display: its window's title, size and icon, a
# screenshot, a close that ends with status 0, and without a display one
# "Error: " line and status 1. With the demo launcher given, also screenshots
# of a simulated GNSS node and a simulated receiver node on mocked USB ports.
# Usage: ui_e2e.sh NODEWARD CLOSE_WINDOW_HELPER OUT_DIR [NODEWARD_DEMO]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/demo_lib.sh"
nodeward="$1" close_window="$2" out="$3" demo="${4:-}"
need_tool xdotool xprop import identify
mkdir -p "$out"

scratch_dir
fail() { echo "FAIL: $*"; exit 1; }

# Without a display the toolkit cannot start: one line on stderr, status 1.
status=0
env -u DISPLAY -u WAYLAND_DISPLAY "$nodeward" >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 1 ] || fail "without a display the status is $status, not 1"
[ "$(head -c 7 "$work/err")" = "Error: " ] || fail "stderr does not begin with 'Error: ': $(cat "$work/err")"
echo "no display: status 1, $(head -n1 "$work/err")"

ensure_display

"$nodeward" >"$work/out" 2>"$work/err" &
child_pid=$!
id="$(wait_window "$child_pid" "Corvane Nodeward" 30)" || fail "no window"
[ "$(xdotool getwindowname "$id")" = "Corvane Nodeward" ] || fail "title"
geometry="$(xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: //p')"
[ "$geometry" = "900x900" ] || fail "window is $geometry, not 900x900"
if xprop -id "$id" _NET_WM_ICON | grep -q '='; then fail "the window has an icon of its own"; fi
sleep 1.5
import -window "$id" "$out/ui_no_node.png"
[ "$(identify -format '%wx%h' "$out/ui_no_node.png")" = "900x900" ] || fail "screenshot size"
echo "window: 'Corvane Nodeward' $geometry, no icon; screenshot $out/ui_no_node.png"

"$close_window" "$id"
wait_exit "$child_pid" 20 || fail "nodeward did not exit after the close request"
child_pid=""
[ "$EXIT_STATUS" -eq 0 ] || fail "exit status $EXIT_STATUS after closing: $(cat "$work/err")"
[ ! -s "$work/err" ] || fail "unexpected stderr: $(cat "$work/err")"
echo "closed: exit status 0"

if [ -n "$demo" ]; then
  need_tool umockdev-wrapper
  for kind in gnss rx; do
    "$demo" "$kind" --seconds 8 >"$work/demo_$kind" 2>&1 &
    child_pid=$!
    id="$(wait_window "$child_pid" "Corvane Nodeward" 30)" || fail "no window for the $kind node"
    sleep 3  # a few poll ticks: configuration, status and readings have arrived
    import -window "$id" "$out/ui_$kind.png"
    wait_exit "$child_pid" 30 || fail "the $kind demo did not end"
    child_pid=""
    [ "$EXIT_STATUS" -eq 0 ] || fail "the $kind demo ended with $EXIT_STATUS: $(cat "$work/demo_$kind")"
    echo "$kind node: screenshot $out/ui_$kind.png"
  done
fi
