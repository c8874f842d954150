#!/usr/bin/env bash
# Fetches Debian's own kernel for the real-kernel USB bench and keeps it in a
# cache folder: vmlinuz and the few modules the guest loads, with their
# modules.dep. Never installs the package on this machine. A second run finds
# the cache and downloads nothing (it still asks apt which kernel is current,
# from the package lists already on the machine).
#   scripts/kernel.sh            prints the cached kernel's folder
# The folder: $NODEWARD_KERNEL_CACHE, else ${XDG_CACHE_HOME:-~/.cache}/nodeward-kernel.
# The bench reads the same variable, so both agree without being told.
set -euo pipefail

CACHE="${NODEWARD_KERNEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/nodeward-kernel}"

# What the guest loads: 9p over virtio for the machine's own root, the overlay
# above it, the gadget framework on the dummy host controller, and the two USB
# serial drivers under test (cdc_acm; ftdi_sio behind QEMU's xHCI).
MODULES=(virtio_pci 9pnet_virtio 9p overlay
  dummy_hcd libcomposite usb_f_acm cdc_acm
  xhci_pci ftdi_sio)

SUDO=()
if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo); fi

# The metapackage names the kernel package of the day; its version is the
# cache's key.
resolve() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*-amd64\)$/\1/p' | head -n1
}
pkg="$(resolve)"
if [ -z "$pkg" ]; then
  "${SUDO[@]}" apt-get update -qq
  pkg="$(resolve)"
fi
if [ -z "$pkg" ]; then
  echo "kernel.sh: apt knows no linux-image-amd64 (not a Debian machine?)" >&2
  exit 1
fi
ver="${pkg#linux-image-}"
dest="$CACHE/$ver"

if [ ! -e "$dest/ready" ]; then
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  # apt's download sandbox user must be able to write here.
  chmod 0777 "$work"
  (cd "$work" && apt-get download -qq "$pkg")
  deb="$(ls "$work"/*.deb)"
  mkdir -p "$work/x"
  dpkg-deb -x "$deb" "$work/x"
  depmod -b "$work/x" "$ver"
  # The modules named above and everything they need, as modprobe sees it.
  needed="$(for m in "${MODULES[@]}"; do
    modprobe -d "$work/x" -S "$ver" --show-depends "$m" | awk '$1 == "insmod" { print $2 }'
  done | sort -u)"
  rm -rf "$dest.tmp"
  mkdir -p "$dest.tmp/lib/modules/$ver"
  cp "$work/x/boot/vmlinuz-$ver" "$dest.tmp/vmlinuz"
  for f in modules.order modules.builtin modules.builtin.modinfo; do
    cp "$work/x/lib/modules/$ver/$f" "$dest.tmp/lib/modules/$ver/"
  done
  for f in $needed; do
    rel="${f#"$work"/x/}"
    mkdir -p "$dest.tmp/$(dirname "$rel")"
    cp "$f" "$dest.tmp/$rel"
  done
  depmod -b "$dest.tmp" "$ver"
  echo "$ver" > "$dest.tmp/version"
  touch "$dest.tmp/ready"
  rm -rf "$dest"
  mv "$dest.tmp" "$dest"
fi
# The bench boots the newest one fetched.
ln -sfn "$ver" "$CACHE/current"
echo "$dest"
