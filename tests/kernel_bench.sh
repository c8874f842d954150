#!/usr/bin/env bash
# The real-kernel bench: boots Debian's own kernel in QEMU (emulated CPU) on a
# busybox initramfs, with this machine's root read-only over 9p under a tmpfs
# overlay, and runs the scenarios of kernel_bench_guest.sh there against the
# kernel's own USB serial drivers: cdc_acm on configfs gadgets of the dummy
# host controller, and ftdi_sio behind QEMU's emulated FTDI chip, whose other
# side is a simulated node on a pty here. Prints one line per scenario,
# "PASS name figure" or "FAIL name: reason", and each boot's wall time.
#
#   tests/kernel_bench.sh [BUILD_DIR]      (default: build/)
#
# The kernel comes from scripts/kernel.sh's cache (run it once first; it needs
# the network, this does not). Without QEMU or the cached kernel the bench says
# why and is skipped (status 77); with CI=true that is a failure. The guest's
# console log and the nodes' logs are kept in BUILD_DIR/kernel_bench/ and
# named on failure.
# NODEWARD_BENCH_BOOT_SECONDS: the wall-clock kill of one boot (default 600).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
CACHE="${NODEWARD_KERNEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/nodeward-kernel}"
BOOT_SECONDS="${NODEWARD_BENCH_BOOT_SECONDS:-600}"

skip() {
  echo "kernel_bench: cannot run: $*"
  if [ "${CI:-}" = true ]; then
    echo "kernel_bench: CI=true, so that is a failure"
    exit 1
  fi
  exit 77
}

command -v qemu-system-x86_64 >/dev/null || skip "no qemu-system-x86_64 (apt-get install qemu-system-x86)"
[ -x /bin/busybox ] || skip "no /bin/busybox (apt-get install busybox-static)"
command -v cpio >/dev/null || skip "no cpio (apt-get install cpio)"
[ -x /lib/systemd/systemd-udevd ] || skip "no systemd-udevd (apt-get install udev)"
[ -e "$CACHE/current/ready" ] || skip "no kernel in $CACHE (run scripts/kernel.sh once, with the network)"
for b in cli/nodeward-cli sim/tty_node/nodeward-tty-node tests/kernel_link_driver; do
  [ -x "$BUILD/$b" ] || skip "$BUILD/$b is not built"
done

KERNEL="$(readlink -f "$CACHE/current")"
VER="$(cat "$KERNEL/version")"
LOGS="$BUILD/kernel_bench"
rm -rf "$LOGS"
mkdir -p "$LOGS"
work="$(mktemp -d)"
node_pid=""
cleanup() {
  [ -n "$node_pid" ] && kill "$node_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The initramfs: busybox, the init script and the kernel's modules.
ir="$work/initramfs"
mkdir -p "$ir/bin" "$ir/proc" "$ir/sys" "$ir/dev" "$ir/lib/modules"
cp /bin/busybox "$ir/bin/busybox"
install -m 0755 "$ROOT/tests/kernel_bench_init.sh" "$ir/init"
cp -a "$KERNEL/lib/modules/$VER" "$ir/lib/modules/"
(cd "$ir" && find . | cpio -o -H newc --quiet | gzip -1) > "$work/initrd.gz"

# The node behind QEMU's FTDI chip, on a pty here, from before the guest
# starts: the chip's back end opens the pty's other side.
"$BUILD/sim/tty_node/nodeward-tty-node" gnss "$work/ftdi-pty" --pty --log "$LOGS/ftdi-node.log" &
node_pid=$!
for _ in $(seq 100); do
  [ -e "$work/ftdi-pty" ] && break
  sleep 0.05
done
[ -e "$work/ftdi-pty" ] || { echo "FAIL boot: the FTDI chip's node did not start"; exit 1; }

start=$EPOCHREALTIME
status=0
timeout -k 10 "$BOOT_SECONDS" qemu-system-x86_64 \
  -machine q35,accel=tcg -smp 2 -m 1536 -nodefaults -no-reboot -display none \
  -kernel "$KERNEL/vmlinuz" -initrd "$work/initrd.gz" \
  -append "console=ttyS0 quiet panic=-1 nw.script=$ROOT/tests/kernel_bench_guest.sh nw.args=$BUILD" \
  -serial "file:$LOGS/console.log" -monitor none -nic none \
  -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
  -virtfs "local,path=$LOGS,mount_tag=out,security_model=none" \
  -device qemu-xhci,id=xhci \
  -chardev "serial,id=ftdi,path=$work/ftdi-pty" \
  -device usb-serial,bus=xhci.0,chardev=ftdi,serial=CV \
  || status=$?
boot_seconds=$(awk "BEGIN { print $EPOCHREALTIME - $start }")
kill "$node_pid" 2>/dev/null || true
wait "$node_pid" 2>/dev/null || true
node_pid=""

touch "$LOGS/results"
cat "$LOGS/results"
printf 'boot: %.1f s wall time\n' "$boot_seconds"
failed=0
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
  echo "FAIL boot: killed after ${BOOT_SECONDS} s"
  failed=1
elif [ ! -e "$LOGS/done" ]; then
  echo "FAIL boot: the guest ended before its scenarios did (qemu status $status)"
  failed=1
fi
grep -q '^FAIL' "$LOGS/results" && failed=1
if [ "$failed" -ne 0 ]; then
  echo "kernel_bench: the guest's console log and the nodes' logs are in $LOGS"
  tail -n 30 "$LOGS/console.log" || true
  exit 1
fi
