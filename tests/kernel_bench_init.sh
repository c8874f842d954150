#!/bin/busybox sh
# /init of the real-kernel bench's initramfs (busybox only). Mounts the host's
# root read-only over 9p under a tmpfs overlay, so the guest runs the host's
# own programs and build tree, and runs the bench's guest script there in a
# chroot. The kernel command line names it: nw.script=PATH (on the host's
# root) and nw.args=... (commas for spaces). The results share is mounted at
# /out in the chroot. Powers the machine off when the script ends.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev

script=""
args=""
for word in $(cat /proc/cmdline); do
  case "$word" in
    nw.script=*) script="${word#nw.script=}" ;;
    nw.args=*) args="$(echo "${word#nw.args=}" | tr , ' ')" ;;
  esac
done

fail() {
  echo "init: $*"
  poweroff -f
}

ver="$(uname -r)"
for m in virtio_pci 9pnet_virtio 9p overlay configfs; do
  modprobe "$m" || fail "cannot load $m"
done
mkdir -p /lower /rw /newroot
mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose,msize=262144 hostroot /lower ||
  fail "cannot mount the host's root"
mount -t tmpfs -o mode=0755 rw /rw
mkdir -p /rw/upper /rw/work
mount -t overlay -o lowerdir=/lower,upperdir=/rw/upper,workdir=/rw/work overlay /newroot ||
  fail "cannot mount the overlay"
mkdir -p /newroot/out
mount -t 9p -o trans=virtio,version=9p2000.L,cache=none out /newroot/out || fail "no results share"

# The guest kernel's modules, where the host's modprobe looks for them.
mkdir -p "/newroot/lib/modules/$ver"
mount --bind "/lib/modules/$ver" "/newroot/lib/modules/$ver"
for d in proc sys dev; do mount --move "/$d" "/newroot/$d"; done
mount -t tmpfs -o mode=0755 run /newroot/run
# /tmp stays the overlay's: a tmpfs there would hide a tree checked out or
# built under the host's /tmp, and the overlay's writes go to tmpfs anyway.
mkdir -p /newroot/dev/pts
mount -t devpts -o newinstance,ptmxmode=0666 devpts /newroot/dev/pts
mount -t configfs configfs /newroot/sys/kernel/config

[ -n "$script" ] || fail "no nw.script on the kernel command line"
# shellcheck disable=SC2086
chroot /newroot /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root TERM=dumb \
  /bin/bash "$script" $args
echo "init: guest script ended with status $?"
sync
poweroff -f
