#!/usr/bin/env bash
# Builds the two reduced configurations as a machine without umockdev's
# development files would: the program alone (NODEWARD_TESTS=OFF), and
# everything but the window (NODEWARD_GUI=OFF, whose tests it runs too).
# pkg-config is pointed at a copy of its search path without umockdev.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

pc_dir="$(mktemp -d)"
trap 'rm -rf "$pc_dir"' EXIT
for d in $(pkg-config --variable pc_path pkg-config | tr ':' ' '); do
  [ -d "$d" ] || continue
  for pc in "$d"/*.pc; do
    name="$(basename "$pc")"
    case "$name" in umockdev*) continue ;; esac
    [ -e "$pc_dir/$name" ] || ln -s "$pc" "$pc_dir/$name"
  done
done
export PKG_CONFIG_LIBDIR="$pc_dir"
if pkg-config --exists umockdev-1.0; then
  echo "check_builds: umockdev is still visible to pkg-config" >&2
  exit 1
fi

configure_and_build build-program -DNODEWARD_TESTS=OFF
test -x build-program/src/nodeward
if [ -e build-program/sim ]; then
  echo "check_builds: the program-only build configured sim/" >&2
  exit 1
fi

configure_and_build build-nogui -DNODEWARD_GUI=OFF
(cd build-nogui && ctest --output-on-failure -j"$JOBS")
