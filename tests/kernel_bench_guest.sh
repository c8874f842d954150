#!/bin/bash
# The real-kernel bench's scenarios, run inside the guest (kernel_bench.sh
# boots it; kernel_bench_init.sh brings it here). The host's root is the
# guest's, read-only under a tmpfs overlay; /out is the host's results folder.
# Writes "PASS name figure" / "FAIL name: reason" lines to /out/results and
# /out/done when every scenario has run.
#   kernel_bench_guest.sh BUILD_DIR
set -uo pipefail

BUILD="$1"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(dirname "$HERE")"
CLI="$BUILD/cli/nodeward-cli"
NODE="$BUILD/sim/tty_node/nodeward-tty-node"
DRIVER="$BUILD/tests/kernel_link_driver"
CHECK="python3 $HERE/kernel_bench_check.py"
OUT=/out
G=/sys/kernel/config/usb_gadget
# systemd's tools refuse to act in a chroot unless told it is the whole system.
export SYSTEMD_IGNORE_CHROOT=1

log() { echo "guest $(now): $*"; }
pass() { echo "PASS $1 ${*:2}" | tee -a "$OUT/results"; }
fail() { echo "FAIL $1: ${*:2}" | tee -a "$OUT/results"; }
# Seconds on the monotonic clock the nodes log with (no suspend in a VM).
now() { cut -d' ' -f1 /proc/uptime; }
settle() { udevadm settle --timeout=30; }
# Milliseconds of CPU (user + system) process PID has used.
cpu_ms() { awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) * 1000 / hz }' "/proc/$1/stat"; }

# ---- Gadgets ----------------------------------------------------------------
# gadget NAME VID PID SERIAL MANUFACTURER PRODUCT: an ACM gadget, not plugged in.
# An empty SERIAL leaves the device without a serial number.
gadget() {
  local d="$G/$1"
  mkdir -p "$d/strings/0x409" "$d/configs/c.1" "$d/functions/acm.usb0"
  echo "0x$2" > "$d/idVendor"
  echo "0x$3" > "$d/idProduct"
  [ -n "$4" ] && printf '%s' "$4" > "$d/strings/0x409/serialnumber"
  printf '%s' "$5" > "$d/strings/0x409/manufacturer"
  printf '%s' "$6" > "$d/strings/0x409/product"
  ln -s "$d/functions/acm.usb0" "$d/configs/c.1/"
}
# The gadget side's tty of gadget NAME.
gs_of() { echo "/dev/ttyGS$(cat "$G/$1/functions/acm.usb0/port_num")"; }
plug() { echo "dummy_udc.$2" > "$G/$1/UDC"; }
unplug() { echo "" > "$G/$1/UDC"; }
# The host side's tty of the device in socket N of the dummy controller.
acm_of() {
  local t
  for t in /sys/class/tty/ttyACM*; do
    [ -e "$t/device" ] || continue
    case "$(readlink -f "$t/device")" in
      */dummy_hcd."$1"/*) echo "/dev/$(basename "$t")"; return 0 ;;
    esac
  done
  return 1
}
# The same, waiting for the device to be enumerated and udev to be done with it
# (a settle straight after a plug can come before the kernel's first event).
wait_acm() {
  local t=0
  while ! acm_of "$1" > /dev/null && [ $t -lt 100 ]; do sleep 0.1; t=$((t + 1)); done
  settle
  acm_of "$1"
}
remove_gadget() {
  local d="$G/$1"
  [ -d "$d" ] || return 0
  # The gadget's tty goes only once nobody holds it: its node first.
  if [ -n "${NODE_PIDS[$1]:-}" ]; then
    kill "${NODE_PIDS[$1]}"
    wait "${NODE_PIDS[$1]}" 2>/dev/null
  fi
  echo "" > "$d/UDC" 2>/dev/null
  rm -f "$d/configs/c.1/acm.usb0"
  rmdir "$d/configs/c.1" "$d/functions/acm.usb0" "$d/strings/0x409" "$d"
}
# node NAME KIND [options]: a simulated node on gadget NAME's tty, logging to
# /out/NAME.log.
declare -A NODE_PIDS
node() {
  local name="$1" kind="$2"; shift 2
  "$NODE" "$kind" "$(gs_of "$name")" --log "$OUT/$name.log" "$@" &
  NODE_PIDS[$name]=$!
}
prop() { udevadm info --query=property --name="$1" | sed -n "s/^$2=//p"; }

# ---- Start-up ---------------------------------------------------------------
log "start-up"
# A rule installed on the host (the package's) is masked here: the runs before
# the rule's own scenario must see udev without it.
for f in /usr/lib/udev/rules.d/70-nodeward.rules /lib/udev/rules.d/70-nodeward.rules \
         /etc/udev/rules.d/70-nodeward.rules; do
  if [ -e "$f" ]; then
    rm -f /etc/udev/rules.d/70-nodeward.rules
    ln -s /dev/null /etc/udev/rules.d/70-nodeward.rules
    log "masked the installed $f"
    break
  fi
done
mkdir -p /run/udev
/lib/systemd/systemd-udevd --daemon
udevadm trigger --action=add
settle
for m in dummy_hcd libcomposite usb_f_acm cdc_acm xhci_pci ftdi_sio; do
  if [ "$m" = dummy_hcd ]; then modprobe dummy_hcd num=6; else modprobe "$m"; fi || fail setup "cannot load $m"
done
settle
log "udev and modules ready"

# ---- The FTDI path: ttyUSB0 through ftdi_sio --------------------------------
# QEMU's FTDI chip (serial "CV") is plugged in from the start; its other side
# is a simulated GNSS node on a pty on the host (log: /out/ftdi-node.log).
ftdi() {
  local t=0
  while [ ! -e /dev/ttyUSB0 ] && [ $t -lt 100 ]; do sleep 0.1; t=$((t + 1)); done
  [ -e /dev/ttyUSB0 ] || { fail ftdi "no /dev/ttyUSB0"; return; }
  local driver; driver="$(basename "$(readlink -f /sys/class/tty/ttyUSB0/device/driver)")"
  "$CLI" show > "$OUT/ftdi-show.txt" 2> "$OUT/ftdi-show.err"
  local show=$?
  "$CLI" watch --csv --seconds 3 > "$OUT/ftdi-watch.csv" 2> "$OUT/ftdi-watch.err"
  local watch=$?
  local rows; rows=$(($(wc -l < "$OUT/ftdi-watch.csv") - 1))
  # The low-latency request as the program makes it, answered by the driver.
  local lowlat
  lowlat=$(python3 - <<'PY'
import fcntl, os, struct, termios
fd = os.open("/dev/ttyUSB0", os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
buf = bytearray(72)
fcntl.ioctl(fd, termios.TIOCGSERIAL, buf)
flags = struct.unpack_from("i", buf, 16)[0]
struct.pack_into("i", buf, 16, flags | 0x2000)  # ASYNC_LOW_LATENCY
try:
    fcntl.ioctl(fd, termios.TIOCSSERIAL, buf)
    print("accepted")
except OSError as e:
    print("refused:" + os.strerror(e.errno).replace(" ", "_"))
PY
)
  local baud; baud=$(awk '$2 == "baud" { b = $3 } END { print b }' "$OUT/ftdi-node.log")
  if [ "$driver" != ftdi_sio ]; then fail ftdi "ttyUSB0 is driven by $driver"
  elif [ $show -ne 0 ] || ! grep -q '^kind = gnss' "$OUT/ftdi-show.txt"; then
    fail ftdi "show ended with status $show: $(tail -1 "$OUT/ftdi-show.err")"
  elif [ $watch -ne 0 ] || [ "$rows" -lt 5 ]; then
    fail ftdi "watch ended with status $watch after $rows records"
  elif [ "$baud" != 115200 ]; then fail ftdi "the chip's line ran at ${baud:-no} baud"
  else
    # The node's clock is the host's here; show and watch each start afresh.
    local n; n=$($CHECK count "$OUT/ftdi-node.log" 0 1e9)
    pass ftdi "driver=ftdi_sio baud=$baud requests=$n watch_records=$rows low_latency=$lowlat"
  fi
  # Out of the way of the gadgets' scenarios: the chip is taken off the bus.
  local dev
  for dev in /sys/bus/usb/devices/*; do
    [ "$(cat "$dev/idVendor" 2>/dev/null)" = 0403 ] && echo 0 > "$dev/authorized"
  done
  settle
  [ -e /dev/ttyUSB0 ] && fail ftdi "ttyUSB0 stayed after the chip was taken off the bus"
}

# ---- Port choice on real udev data ------------------------------------------
# Vendor ids the hardware database does not name (f055, fffe), so the texts
# udev gives are the devices' own. Plugged in this order, one socket each; the
# node "CV" is the first that fits.
#   name    vid  pid  serial manufacturer product          rule
CHOICE=(
  "plain   f055 0001 A17    Acme         Plain_CDC        none"
  "lower   f055 0002 cv     Acme         Node             none"
  "cv      f055 0005 CV     Corvane      GNSS_node        node"
  "slcan   fffe 0003 -      Acme         USB_slcan_Bridge adapter"
  "wchtext fffe 0004 W1     WCH          Bridge           wch"
)
choice() {
  local i=0 line name vid pid serial man prod rule
  for line in "${CHOICE[@]}"; do
    read -r name vid pid serial man prod rule <<< "$line"
    [ "$serial" = - ] && serial=""
    gadget "$name" "$vid" "$pid" "$serial" "${man//_/ }" "${prod//_/ }"
    plug "$name" "$i"
    node "$name" gnss
    i=$((i + 1))
  done
  for i in 0 1 2 3 4; do wait_acm $i > /dev/null; done
  sleep 1  # the nodes open their ttys
  "$CLI" ports --json > "$OUT/ports.json" 2> "$OUT/ports.err"
  local t0; t0=$(now)
  "$CLI" show > "$OUT/choice-show.txt" 2> "$OUT/choice-show.err"
  local show=$?
  local t1; t1=$(now)
  i=0
  local bad="" got
  for line in "${CHOICE[@]}"; do
    read -r name vid pid serial man prod rule <<< "$line"
    local tty; tty=$(acm_of "$i")
    got=$(python3 -c '
import json, sys
for l in open(sys.argv[1]):
    p = json.loads(l)
    if p["device"] == sys.argv[2]:
        r = p.get("rule") or "none"
        print({"USB node \"CV\"": "node", "serial CAN adapter": "adapter", "WCH bridge": "wch"}.get(r, r))
' "$OUT/ports.json" "$tty")
    [ "$got" = "$rule" ] || bad+=" $name($tty):$got!=$rule"
    local n; n=$($CHECK count "$OUT/$name.log" "$t0" "$t1")
    if [ "$name" = cv ]; then [ "$n" -gt 0 ] || bad+=" show_wrote_nothing_to_cv"
    else [ "$n" -eq 0 ] || bad+=" show_wrote_${n}_to_$name"; fi
    i=$((i + 1))
  done
  if [ $show -ne 0 ]; then fail port_choice "show ended with status $show: $(tail -1 "$OUT/choice-show.err")"
  elif [ -n "$bad" ]; then fail port_choice "$bad"
  else pass port_choice "gadgets=${#CHOICE[@]} show_on=$(acm_of 2) rules_as_expected"
  fi
}

# ---- A WCH bridge as real udev names it -------------------------------------
wch() {
  gadget wchvid 1a86 55d4 "" "wch.cn" "USB Serial"
  plug wchvid 5
  local tty; tty=$(wait_acm 5) || {
    local dev; dev=$(grep -l '^1a86$' /sys/bus/usb/devices/*/idVendor | head -1)
    dev=$(dirname "$dev")
    fail wch "no tty for the 1a86:55d4 gadget; its interface's driver: $(basename "$(readlink -f "$dev"/*:1.0/driver 2>/dev/null)" 2>/dev/null); ttys: $(ls /sys/class/tty | grep -E 'ACM|USB' | tr '\n' ' ')"
    udevadm info "$dev" > "$OUT/wch-udev.txt" 2>&1
    return
  }
  local vdb vown mdb; vdb=$(prop "$tty" ID_VENDOR_FROM_DATABASE); vown=$(prop "$tty" ID_VENDOR)
  mdb=$(prop "$tty" ID_MODEL_FROM_DATABASE)
  "$CLI" ports > "$OUT/wch-ports.txt" 2>&1
  local fits; fits=$(awk -v t="$tty" '$0 == t { f = 1 } f && /fits:/ { sub(/.*fits: */, ""); print; exit }' "$OUT/wch-ports.txt")
  pass wch "ID_VENDOR_FROM_DATABASE='$vdb' ID_VENDOR='$vown' ID_MODEL_FROM_DATABASE='$mdb' fits='$fits'"
}

# ---- Our udev rule under real udevd -----------------------------------------
udev_rule() {
  rm -f /etc/udev/rules.d/70-nodeward.rules
  cp "$ROOT/packaging/70-nodeward.rules" /etc/udev/rules.d/70-nodeward.rules
  udevadm control --reload
  udevadm trigger --action=change --subsystem-match=tty
  settle
  local bad="" line name vid pid serial man prod rule i=0 want
  for line in "${CHOICE[@]}" "wchvid 1a86 55d4 - wch.cn USB_Serial none"; do
    read -r name vid pid serial man prod rule <<< "$line"
    [ "$name" = wchvid ] && i=5
    local tty; tty=$(acm_of "$i")
    local mm tags; mm=$(prop "$tty" ID_MM_DEVICE_IGNORE)
    tags=$(prop "$tty" CURRENT_TAGS)
    [ -n "$tags" ] || tags=$(prop "$tty" TAGS)
    if [ "$rule" = none ]; then want=no; else want=yes; fi
    local has=no
    [ "$mm" = 1 ] && [[ "$tags" == *:uaccess:* ]] && has=yes
    [ "$mm" = 1 ] || [[ "$tags" == *:uaccess:* ]] && [ $has = no ] && has=half
    [ "$has" = "$want" ] || bad+=" $name:$has!=$want"
    i=$((i + 1))
  done
  if [ -n "$bad" ]; then fail udev_rule "$bad"
  else pass udev_rule "ID_MM_DEVICE_IGNORE=1+uaccess exactly on node,adapter,wch-text; not on plain,cv,1a86"
  fi
  # Back to udev without the rule for what follows.
  ln -sfn /dev/null /etc/udev/rules.d/70-nodeward.rules
  udevadm control --reload
}

# ---- The link through cdc_acm -----------------------------------------------
# The path's own jitter: a sender that keeps 100 ms to the microsecond on its
# side (a configuration request every 100 ms, on an absolute schedule) as the
# node sees it. Node-side spacings of the link are read against it: under an
# emulated CPU a request can take a few milliseconds more or less to arrive
# than the one before it. JITTER is in milliseconds.
JITTER=0
probe_jitter() {
  local tty; tty=$(acm_of 2)
  local t0; t0=$(now)
  python3 - "$tty" <<'PY'
import os, sys, termios, time, tty
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
tty.setraw(fd)
start = time.monotonic() + 0.2
for i in range(30):
    time.sleep(max(0.0, start + i * 0.1 - time.monotonic()))
    os.write(fd, bytes([0x45, 0, 0, 0x45]))
    termios.tcflush(fd, termios.TCIFLUSH)
os.close(fd)
PY
  local t1; t1=$(now)
  JITTER=$($CHECK jitter "$OUT/cv.log" "$t0" "$t1") || JITTER=0
}

link() {
  local tty; tty=$(acm_of 2)
  probe_jitter
  "$CLI" show > "$OUT/link-show.txt" 2> "$OUT/link-show.err" || { fail link "show: $(tail -1 "$OUT/link-show.err")"; return; }
  sed 's/^mag_rate = .*/mag_rate = 25/' "$OUT/link-show.txt" > "$OUT/link-apply.txt"
  "$CLI" apply "$OUT/link-apply.txt" > "$OUT/link-apply.out" 2>&1
  local apply=$?
  "$CLI" show > "$OUT/link-show2.txt" 2>> "$OUT/link-show.err"
  local t0; t0=$(now)
  "$CLI" watch --csv --seconds 3 > "$OUT/link-watch.csv" 2> "$OUT/link-watch.err"
  local watch=$?
  local t1; t1=$(now)
  local rows; rows=$(($(wc -l < "$OUT/link-watch.csv") - 1))
  if [ $apply -ne 0 ]; then fail link "apply ended with status $apply: $(tail -1 "$OUT/link-apply.out")"
  elif ! grep -q '^mag_rate = 25' "$OUT/link-show2.txt"; then fail link "the node did not keep mag_rate 25"
  elif [ $watch -ne 0 ] || [ "$rows" -lt 5 ]; then fail link "watch ended with status $watch after $rows records"
  else LINK_SPACED="$t0 $t1 tty=$tty show+apply(verified)+watch_records=$rows"
  fi
}

# ---- The window's state and link (headless driver) --------------------------
DRIVER_PID=""
start_driver() {
  mkfifo /tmp/driver.in
  "$DRIVER" "$OUT/driver-writes.txt" < /tmp/driver.in > "$OUT/driver.log" 2>&1 &
  DRIVER_PID=$!
  exec 8> /tmp/driver.in
}
stop_driver() {
  echo quit >&8
  local t=0
  while kill -0 "$DRIVER_PID" 2>/dev/null && [ $t -lt 100 ]; do sleep 0.1; t=$((t + 1)); done
  if kill -0 "$DRIVER_PID" 2>/dev/null; then
    fail driver "the state driver did not stop within 10 s of being asked"
    kill -9 "$DRIVER_PID"
  fi
  wait "$DRIVER_PID" 2>/dev/null
  exec 8>&-
  rm -f /tmp/driver.in
}
# wait_line PATTERN SECONDS: waits for a line of the driver's log matching
# PATTERN (an extended regex) after the line count in MARK.
MARK=0
mark() { touch "$OUT/driver.log"; MARK=$(wc -l < "$OUT/driver.log"); }
wait_line() {
  local end=$(( $(date +%s) + $2 ))
  while [ "$(date +%s)" -le $end ]; do
    tail -n +"$((MARK + 1))" "$OUT/driver.log" | grep -Eq "$1" && return 0
    sleep 0.1
  done
  return 1
}

# The driver's request spacing is judged once it has stopped and written the
# instants at which its link wrote each request: each spacing the node saw is
# then read against what the path did to that very pair, not against a probe
# run at another time. Each entry: "NAME FROM TO FIGURES".
SPACED=()
# nodeward-cli's watch (the link scenario) says nothing of its writes: its
# spacing is read against the largest path jitter measured on this boot, the
# probe's or any of the driver's pairs', and a short gap right after a long
# one that makes it up is a request that came late (the check names it).
# "FROM TO FIGURES", empty: none.
LINK_SPACED=""
judge_spacing() {
  local entry name t0 t1 fig sp most="$JITTER" j
  for entry in "${SPACED[@]}"; do
    read -r name t0 t1 fig <<< "$entry"
    if sp=$($CHECK spacing "$OUT/cv.log" "$t0" "$t1" 0 "$OUT/driver-writes.txt"); then
      pass "$name" "$fig spacing: $sp"
    else
      fail "$name" "request spacing on the node: $sp"
    fi
    j=$(sed -n 's/.* path_jitter_ms \([0-9]*\).*/\1/p' <<< "$sp")
    [ -n "$j" ] && [ "$j" -gt "$most" ] && most=$j
  done
  [ -n "$LINK_SPACED" ] || return 0
  read -r t0 t1 fig <<< "$LINK_SPACED"
  if sp=$($CHECK spacing "$OUT/cv.log" "$t0" "$t1" "$most"); then
    pass link "$fig spacing: $sp path_jitter_ms $most (probe $JITTER)"
  else
    fail link "request spacing on the node: $sp (path jitter $most ms; probe $JITTER)"
  fi
}

window_link() {
  mark
  # From before the driver starts: its first tick opens the port.
  local t0; t0=$(now)
  start_driver
  wait_line " connected " 20 || { fail window_link "the driver never connected"; return; }
  sleep 3
  SPACED+=("window_link $t0 $(now) headless_state_driver")
}

# unplug_replug NAME SECONDS: with the driver on gadget NAME's node.
unplug_replug() {
  local name=cv udc=2 gap="$1" tag="unplug_replug_$1s"
  local before; before=$(acm_of $udc)
  mark
  local cpu0; cpu0=$(cpu_ms "$DRIVER_PID")
  local u0; u0=$(now)
  unplug cv
  wait_line "disconnected" 5 || { fail "$tag" "the driver never saw the node go"; return; }
  sleep "$gap"
  local cpu1; cpu1=$(cpu_ms "$DRIVER_PID")
  local u1; u1=$(now)
  mark
  plug cv $udc
  wait_acm $udc > /dev/null
  local s; s=$(now)
  wait_line " connected " 10
  local first; first=$($CHECK first "$OUT/cv.log" "$s")
  local after; after=$(acm_of $udc)
  local cpu; cpu=$(awk -v a="$cpu0" -v b="$cpu1" -v t0="$u0" -v t1="$u1" \
    'BEGIN { printf "%.0f ms in %.1f s", b - a, t1 - t0 }')
  sleep 1  # a few ticks on the port opened again, for their spacing
  if [ "$first" = none ]; then fail "$tag" "no request within 10 s of the replug"
  elif [ "$first" -gt 1000 ]; then fail "$tag" "first request ${first} ms after udev settled"
  else SPACED+=("$tag $s $(now) first_request_after_settle=${first}ms tty=$before->$after cpu_unplugged=${cpu// /_}")
  fi
}

new_name_replug() {
  local tag=new_name_replug before; before=$(acm_of 2)
  # Holds the old name open, so the kernel must give the replugged device another.
  rm -f /tmp/held
  python3 - "$before" <<'PY' &
import os, sys, time
# The link reopens the port now and then; an open at that moment may fail.
errors = []
for _ in range(50):
    try:
        fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        break
    except OSError as e:
        errors.append(e.strerror)
        time.sleep(0.1)
open("/tmp/held", "w").write(",".join(errors) or "at_once")
time.sleep(3600)
PY
  local holder=$!
  local t=0
  while [ ! -e /tmp/held ] && [ $t -lt 100 ]; do sleep 0.1; t=$((t + 1)); done
  sleep 0.2
  mark
  local h0; h0=$(grep -c hangup "$OUT/cv.log")
  unplug cv
  t=0
  while [ "$(grep -c hangup "$OUT/cv.log")" -eq "$h0" ] && [ $t -lt 50 ]; do sleep 0.1; t=$((t + 1)); done
  sleep 0.5
  mark
  plug cv 2
  wait_acm 2 > /dev/null
  local s; s=$(now)
  local after; after=$(acm_of 2)
  wait_line "connected $after" 10
  local first; first=$($CHECK first "$OUT/cv.log" "$s")
  sleep 1
  local e; e=$(now)
  kill $holder; wait $holder 2>/dev/null
  if [ "$after" = "$before" ]; then fail $tag "the replugged device came back as $after while it was held"
  elif [ "$first" = none ] || [ "$first" -gt 1000 ]; then fail $tag "first request ${first} ms after udev settled on $after"
  elif ! grep -q "connected $after" "$OUT/driver.log"; then fail $tag "the driver did not say it connected on $after"
  else SPACED+=("$tag $s $e tty=$before(held)->$after first_request_after_settle=${first}ms holder_open=$(cat /tmp/held)")
  fi
}

two_nodes() {
  local tag=two_nodes_switch
  gadget second f055 0006 CV Corvane Receiver
  node second rx
  mark
  plug second 4
  local other; other=$(wait_acm 4)
  wait_line "others 1 $other" 10 || { fail $tag "the link never named $other"; return; }
  local t0; t0=$(now)
  echo "switch 0" >&8
  wait_line "connected $other" 10 || { fail $tag "no switch to $other"; return; }
  sleep 1.5
  local t1; t1=$(now)
  local n_rx; n_rx=$($CHECK count "$OUT/second.log" "$t0" "$t1")
  local n_gnss; n_gnss=$($CHECK count "$OUT/cv.log" "$(awk -v a="$t1" 'BEGIN { print a - 1 }')" "$t1")
  if [ "$n_rx" -lt 5 ]; then fail $tag "the receiver got $n_rx requests after the switch"
  elif [ "$n_gnss" -ne 0 ]; then fail $tag "the first node still got $n_gnss requests after the switch"
  else pass $tag "named=$other switched; receiver_requests=$n_rx"
  fi
}

# watch on the node "CV", unplugged under it: it ends with status 5 and says
# why (a node that went, or one that stopped answering).
cli_unplug() {
  local tag=cli_watch_unplug tty; tty=$(acm_of 2)
  : > "$OUT/cli-unplug.csv"
  "$CLI" watch --port "$tty" --csv --seconds 30 > "$OUT/cli-unplug.csv" 2> "$OUT/cli-unplug.err" &
  local w=$!
  local t=0
  while [ "$(wc -l < "$OUT/cli-unplug.csv")" -lt 3 ] && [ $t -lt 100 ]; do sleep 0.1; t=$((t + 1)); done
  local t0; t0=$(now)
  unplug cv
  wait $w
  local st=$?
  local took; took=$(awk -v a="$t0" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }')
  local why; why=$(tail -1 "$OUT/cli-unplug.err")
  if [ $st -ne 5 ]; then fail $tag "watch on $tty ended with status $st ${took} s after the unplug: $why"
  elif awk -v s="$took" 'BEGIN { exit !(s > 10) }'; then fail $tag "watch took ${took} s to end after the unplug"
  else pass $tag "tty=$tty status=5 ${took}s_after_unplug: $why"
  fi
}

ftdi
choice
wch
udev_rule
# Only the node "CV" stays for the link's scenarios.
for n in plain lower slcan wchtext wchvid; do remove_gadget "$n"; done
settle
link
window_link
unplug_replug 0.5
unplug_replug 3
new_name_replug
two_nodes
stop_driver
judge_spacing
cli_unplug
log "done"
touch "$OUT/done"
