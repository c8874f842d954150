#!/usr/bin/env bash
# Installs the Debian packages Nodeward needs to build, run and test.
# Idempotent: when everything is already there it returns at once.
set -euo pipefail

# What building and running the program needs.
PROGRAM=(
  build-essential cmake pkg-config
  libimgui-dev libstb-dev libfreetype-dev libglfw3-dev libgl-dev libgl1-mesa-dri
  libudev-dev libcurl4-openssl-dev libpng-dev libfontconfig-dev libpcap-dev
  fonts-dejavu-core fonts-symbola ca-certificates
  libcli11-dev nlohmann-json3-dev
  libglib2.0-dev
)
# What the tests, the benchmarks, the demo and the package checks need besides.
TESTING=(
  git
  libgtest-dev libgmock-dev libbenchmark-dev
  umockdev libumockdev-dev
  dbus-bin dbus-daemon python3-dbusmock
  xvfb xauth xdotool xclip imagemagick x11-utils
  clang libclang-rt-14-dev clang-format
  openssl python3
  dpkg-dev file desktop-file-utils
  iproute2 util-linux libx11-dev
  lintian appstream man-db groff-base bash-completion
  tshark
  qemu-system-x86 busybox-static udev kmod cpio
)

# --program: only what the program itself needs; default: everything.
PACKAGES=("${PROGRAM[@]}")
if [ "${1:-}" != "--program" ]; then
  PACKAGES+=("${TESTING[@]}")
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

# sudo drops the environment, so the front end goes on the command line: some
# packages (tshark's) would otherwise stop to ask a question.
SUDO=(env DEBIAN_FRONTEND=noninteractive)
if [ "$(id -u)" -ne 0 ]; then
  SUDO=(sudo env DEBIAN_FRONTEND=noninteractive)
fi
echo "Installing: ${missing[*]}"
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
