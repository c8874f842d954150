#!/usr/bin/env bash
# The window's modes end to end, driven with the mouse and keyboard on the real
# program against the demo's simulated nodes, with a screenshot of each:
#   compare_table.png    the node compared with a settings file saved before two edits
#   paste_garbage.png    "Paste settings" with 4 MiB of text that is not settings
#   replay_paused.png    a recording of the GNSS node replayed, sought half-way
#   offline_editing.png  a settings file edited and saved with no node plugged in
#   offline_node_plugged.png  the same window once a node has been plugged in:
#                        the node's panel and "Compare with the open file"
#   two_nodes.png        two nodes plugged in: the line naming the other one
#   switched.png         after "Switch to it"
# Controls are found in each screenshot by their colours (window_boxes.py) and
# by the order the window lays them out in, never by fixed positions.
# Usage: modes_e2e.sh NODEWARD_DEMO OUT_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/demo_lib.sh"
demo="$1" out="$2"
need_tool xdotool import identify convert xclip umockdev-wrapper python3
mkdir -p "$out"
rm -f "$out/modes_failed.png"

scratch_dir
clip_pid=""
trap '[ -z "$clip_pid" ] || kill "$clip_pid" 2>/dev/null || true; exit_cleanup' EXIT
fail() {
  echo "FAIL: $*"
  [ -z "${id:-}" ] || import -window "$id" "$out/modes_failed.png" 2>/dev/null || true
  [ ! -f "$work/demo.log" ] || sed 's/^/  demo: /' "$work/demo.log"
  exit 1
}
ensure_display
# The system's Python when there is one: a version manager's shim costs a
# noticeable start-up on every screenshot looked at.
py="$(command -v /usr/bin/python3 || command -v python3)"

# ---- The window -------------------------------------------------------------

id=""
# The demo with ARGS; sets child_pid and id. It would close the window itself
# after 180 s, should this script be stopped before it does.
start_demo() {
  "$demo" "$@" --seconds 180 >"$work/demo.log" 2>&1 &
  child_pid=$!
  id="$(wait_window "$child_pid" "Corvane Nodeward" 30)" || fail "no window for the demo $*"
}

# Asks the demo to close the window (it does so on SIGTERM) and checks that the
# program ended well.
stop_demo() {
  kill -TERM "$child_pid"
  wait_exit "$child_pid" 30 || fail "the demo did not end"
  child_pid=""
  [ "$EXIT_STATUS" -eq 0 ] || fail "the demo ended with status $EXIT_STATUS"
  id=""
}

# The pointer where it covers no control (on the window's own padding), so
# that no button shows as hovered. Keys go to the window under the pointer.
park() { xdotool mousemove --window "$id" 450 3; sleep 0.15; }

# A click at X Y, as a person makes it: the pointer first, then the button.
click() {  # x y
  xdotool mousemove --window "$id" "$1" "$2"
  sleep 0.15
  xdotool click 1
  sleep 0.2
  park
}

# Keys held long enough for the window to see them down in one frame.
press() {  # key...
  local k
  for k in "$@"; do xdotool keydown "$k"; sleep 0.08; done
  for k in $(printf '%s\n' "$@" | tac); do xdotool keyup "$k"; sleep 0.05; done
  sleep 0.1
}

# Replaces the text of the entry at X Y with TEXT and presses Return.
enter_text() {  # x y text
  click "$1" "$2"
  press ctrl a
  xdotool type --delay 12 "$3"
  press Return
  park
}

# The scroll area all the way down or up: the wheel over its scroll bar (the
# map under the pointer would zoom instead).
scroll() {  # down|up
  local button=5
  [ "$1" = down ] || button=4
  xdotool mousemove --window "$id" 884 450
  sleep 0.1
  xdotool click --repeat 30 --delay 10 "$button"
  sleep 0.1
  park
}

# A screenshot and the controls in it ($work/boxes: CLASS X0 Y0 X1 Y1 CX CY).
look() {
  import -window "$id" "$work/shot.png"
  "$py" "$here/window_boxes.py" "$work/shot.png" >"$work/boxes"
}

# The lines of $work/boxes that the awk condition selects.
boxes() { awk "$1" "$work/boxes"; }

# Looks until the awk condition selects a control; fails after SECONDS. With a
# direction, scrolls that way before each look: content that appears late (a
# slow start, as under the sanitizers) makes the page longer.
await() {  # condition seconds what [down|up]
  local limit=$2
  local end=$((SECONDS + limit))
  while :; do
    [ -z "${4:-}" ] || scroll "$4"
    look
    [ -z "$(boxes "$1")" ] || return 0
    [ "$SECONDS" -lt "$end" ] || fail "$3 did not appear within $limit s"
    sleep 0.3
  done
}

# Sets BX BY to the centre of the Nth control (1-based; -1 the last) that the
# awk condition selects; fails when there is none.
find_box() {  # condition n
  local sel
  if [ "$2" = -1 ]; then sel="$(boxes "$1" | tail -n1)"; else sel="$(boxes "$1" | sed -n "$2p")"; fi
  [ -n "$sel" ] || fail "no control for: $1 (#$2)"
  read -r _ _ _ _ _ BX BY <<<"$sel"
}
click_box() { find_box "$1" "$2"; click "$BX" "$BY"; }

phase() { echo "[${SECONDS}s] $*"; }

snap() {  # name
  park
  sleep 0.4
  import -window "$id" "$out/$1"
  [ "$(identify -format '%wx%h' "$out/$1")" = "900x900" ] || fail "$1 is not 900x900"
  echo "screenshot $out/$1"
}

# What window_boxes.py finds, by layout:
HEADER_BUTTONS='($1=="button" || $1=="hovered") && $7 < 30'
# The path entry that stands in for the desktop's file chooser: a full-width frame.
ENTRY='$1=="frame" && $4-$2 > 500 && $5-$3 <= 24'
NUMBER_ENTRY='$1=="frame" && $4-$2 >= 30 && $4-$2 <= 70 && $5-$3 <= 24'
TICK_BOX='$1=="frame" && $4-$2 >= 14 && $4-$2 <= 22 && $5-$3 >= 14 && $5-$3 <= 22'

# The rows of buttons under the last orange action button ("Save config to
# device", scrolled to the bottom): row 1 Copy / Paste settings, row 2 Save
# settings to file / Compare with a file. Sets BX BY to the centre of button
# N in ROW, or empties them when there is no such button.
below_save() {  # row n
  local y
  y="$(boxes '$1=="action"' | tail -n1 | awk '{print $5}')"
  [ -n "$y" ] || fail "no \"Save config to device\" button"
  BX="" BY=""
  read -r BX BY < <(boxes '$1=="button" || $1=="hovered"' | awk -v y="$y" -v row="$1" -v n="$2" '
    $3 > y { if ($3 != last) { r++; last = $3; c = 0 } c++; if (r == row && c == n) { print $6, $7; exit } }') || true
}
click_below_save() {  # row n
  below_save "$1" "$2"
  [ -n "$BX" ] || fail "no button $2 in row $1 under the save button"
  click "$BX" "$BY"
}

# Waits for the path entry to appear and types PATH into it.
answer_file() {  # condition-extra path what
  await "$ENTRY $1" 20 "the path entry for $3"
  find_box "$ENTRY $1" 1
  enter_text "$BX" "$BY" "$2"
}

# Pixels of about this colour in the last screenshot (text's edges blend).
pixels_near() {  # "r,g,b"
  convert "$work/shot.png" -fuzz 10% -fill black +opaque "rgb($1)" -fill white -opaque "rgb($1)" \
    -format '%[fx:round(mean*w*h)]' info:
}

# ---- One GNSS node: record while the settings go to a file and to the node ---

phase "GNSS node: recording, settings file, edits saved to the node"
start_demo gnss
# The node's panel ends in its orange "Save config to device".
await '$1=="action"' 30 "the GNSS node's panel" down
scroll up
look
[ "$(boxes "$HEADER_BUTTONS" | wc -l)" -eq 2 ] || fail "not two buttons (Replay, Record) on the header"
click_box "$HEADER_BUTTONS" -1  # Record…
answer_file '&& $7 < 120' "$work/rec.pcap" "Record"
recording_from=$SECONDS
sleep 0.3
look
[ "$(boxes "$HEADER_BUTTONS" | wc -l)" -eq 1 ] || fail "no Stop button while recording"

scroll down
look
click_below_save 2 1  # Save settings to file…
scroll down
answer_file '' "$work/saved.txt" "Save settings to file"
for _ in $(seq 1 20); do [ -s "$work/saved.txt" ] && break; sleep 0.2; done
[ -s "$work/saved.txt" ] || fail "no settings file saved"
head -n1 "$work/saved.txt" | grep -q '^nodeward-settings 1$' || fail "saved file: $(head -n1 "$work/saved.txt")"

# The last two number entries above the save button (a ratio and a rate of
# the GNSS node, 2 and 20 in the demo) take 3 and 5.
scroll down
look
save_y="$(boxes '$1=="action"' | tail -n1 | awk '{print $3}')"
boxes "$NUMBER_ENTRY && \$7 < $save_y" | tail -n2 >"$work/two_entries"
[ "$(wc -l <"$work/two_entries")" -eq 2 ] || fail "no two number entries above the save button"
value=3
while read -r _ _ _ _ _ cx cy; do
  enter_text "$cx" "$cy" "$value"
  value=$((value + 2))
done <"$work/two_entries"
look
click_box '$1=="action"' -1  # Save config to device
# The edits as a settings text, through "Copy settings": two lines differ
# from the file saved before them.
scroll down
look
click_below_save 1 1  # Copy settings
xclip -o -selection clipboard >"$work/edits.txt"
changed="$(diff "$work/saved.txt" "$work/edits.txt" | grep -c '^>' || true)"
[ "$changed" -eq 2 ] || fail "$changed settings edited, not 2: $(diff "$work/saved.txt" "$work/edits.txt")"

# ---- The recording stopped; the node compared with the file ------------------

while [ $((SECONDS - recording_from)) -lt 12 ]; do sleep 0.2; done
scroll up
look
click_box "$HEADER_BUTTONS" -1  # Stop
for _ in $(seq 1 20); do
  look
  [ "$(boxes "$HEADER_BUTTONS" | wc -l)" -eq 2 ] && break
  sleep 0.2
done
[ "$(boxes "$HEADER_BUTTONS" | wc -l)" -eq 2 ] || fail "the recording did not stop"
echo "recorded $(stat -c %s "$work/rec.pcap") bytes in $((SECONDS - recording_from)) s"

phase "comparison"
scroll down
look
click_below_save 2 2  # Compare with a file…
scroll down
answer_file '' "$work/saved.txt" "Compare with a file"
sleep 0.3
scroll down
look
# The table's last column: a tick box on each row (those on the rows of the
# other shade are not found).
ticks="$(boxes "$TICK_BOX && \$2 > 400" | wc -l)"
[ "$ticks" -ge 5 ] || fail "no comparison table: $ticks tick boxes"
snap compare_table.png
look
click_box '$1=="button" || $1=="hovered"' -1  # Close the comparison

# ---- Paste 4 MiB that are not settings ----------------------------------------

phase "paste"
# A settings text's first two lines, then words of no setting in lines of any
# shape (seeded afresh each run; the seed is printed).
seed="$RANDOM"
{
  printf 'nodeward-settings 1\nkind = gnss\n'
  "$py" - "$seed" <<'EOF'
import random, sys
r = random.Random(int(sys.argv[1]))
words = ["lorem", "ipsum", "0x7f", "=", "==", "baud", "\t", "#", "gr\u00fcn", "=>", "42", "-1", "rate"]
size = 0
while size < 4 * 1024 * 1024:
    line = " ".join(r.choice(words) for _ in range(r.randint(1, 12)))
    sys.stdout.write(line + "\n")
    size += len(line.encode()) + 1
EOF
} >"$work/garbage.txt"
echo "clipboard: $(stat -c %s "$work/garbage.txt") bytes of text, seed $seed"
xclip -quiet -selection clipboard -i "$work/garbage.txt" >/dev/null 2>&1 &
clip_pid=$!
sleep 0.3
scroll down
look
click_below_save 1 2  # Paste settings
sleep 1.5
scroll down
look
# The refusal lines are light red: a few of them, in text.
red="$(pixels_near 255,128,128)"
[ "$red" -gt 300 ] || fail "no refusal lines under Paste settings ($red light red pixels)"
snap paste_garbage.png
kill "$clip_pid" 2>/dev/null || true
clip_pid=""

# ---- The recording replayed, paused half-way ----------------------------------

phase "replay"
scroll up
look
click_box "$HEADER_BUTTONS" 1  # Replay…
answer_file '&& $7 < 120' "$work/rec.pcap" "Replay"
# The bar: Play, ×1 (chosen) ×4 ×16, the seek slider, One tick, Back to live.
SLIDER='$1=="frame" && $4-$2 > 300 && $5-$3 <= 24 && $7 < 70'
await "$SLIDER" 20 "the replay bar"
[ -n "$(boxes '$1=="active" && $7 < 70')" ] || fail "no replay speed is chosen"
read -r x0 x1 cy < <(boxes "$SLIDER" | head -n1 | awk '{print $2, $4, $7}')
click $(((x0 + x1) / 2)) "$cy"  # half-way; the replay moves when the button is let go
# The recorded node's panel: its plots, wide frames taller than an entry.
await '$1=="frame" && $4-$2 > 400 && $5-$3 > 24' 20 "the recorded node's panel"
snap replay_paused.png
look
click_box '($1=="button" || $1=="hovered") && $7 < 70' -1  # Back to live
await "$HEADER_BUTTONS && \$2 > 600" 20 "the live header after the replay"
stop_demo

# ---- A settings file edited with no node, then a node plugged in --------------

phase "offline editing"
cat >"$work/offline.txt" <<'EOF'
nodeward-settings 1
kind = gnss
node_id = 10
dynamic_id = false
can_fd = false
can_bitrate = 1 M
gnss_ratio = 1
fused_rate = 50
imu_ratio = 2
ahrs_ratio = 2
mag_rate = 10
baro_rate = 20
custom_fused_format = false
EOF
# Nothing plugged in until this script says so (SIGUSR1, the demo's u key).
start_demo gnss --plug-after 600
# No node: "Open a settings file…" is the first button under the header.
OPEN='($1=="button" || $1=="hovered") && $7 > 30'
await "$OPEN" 20 "Open a settings file"
click_box "$OPEN" 1
answer_file '' "$work/offline.txt" "Open a settings file"
await "$NUMBER_ENTRY" 20 "the offline editor"
find_box "$NUMBER_ENTRY" 1
enter_text "$BX" "$BY" 12  # the node id
scroll down
look
click_box '$1=="action"' 1  # Save to file
for _ in $(seq 1 20); do grep -q '^node_id = 12$' "$work/offline.txt" && break; sleep 0.2; done
grep -q '^node_id = 12$' "$work/offline.txt" || fail "the edit was not saved to the file: $(cat "$work/offline.txt")"
scroll up
snap offline_editing.png

kill -USR1 "$child_pid"
for _ in $(seq 1 20); do grep -q 'plugged in' "$work/demo.log" && break; sleep 0.2; done
grep -q 'plugged in' "$work/demo.log" || fail "the demo did not plug the node in"
# Found, opened and polled: the node's panel, and under it a third button
# beside the two for files, "Compare with the open file".
compare_open=""
for _ in $(seq 1 15); do
  scroll down
  look
  if [ -n "$(boxes '$1=="action"')" ]; then
    below_save 2 3
    compare_open="$BX"
    [ -z "$compare_open" ] || break
  fi
  sleep 0.3
done
[ -n "$compare_open" ] || fail "no button to compare the node with the open file"
snap offline_node_plugged.png
stop_demo

# ---- Two nodes, and switching to the other ------------------------------------

phase "two nodes"
# Both plugged in by the demo's timer, a second after the window opens.
start_demo gnss --second rx --plug-after 1 --log "$work/gnss.log"
SWITCH='($1=="button" || $1=="hovered") && $7 > 30 && $7 < 70 && $2 > 100'
await "$SWITCH" 20 "Switch to it"
sleep 1.5  # the panel filled in
snap two_nodes.png
grep -q 'second node plugged in' "$work/demo.log" || fail "the demo did not say it plugged the second node in"
look
[ -s "$work/gnss.log" ] || fail "the GNSS node was never polled"
click_box "$SWITCH" 1
sleep 1
after="$(wc -l <"$work/gnss.log")"
sleep 2
# The link has left the GNSS node: it asks it nothing more.
[ "$(wc -l <"$work/gnss.log")" -eq "$after" ] || fail "the GNSS node is still polled after the switch"
snap switched.png
stop_demo
phase "done: all screenshots taken"
