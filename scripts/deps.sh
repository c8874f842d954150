#!/usr/bin/env bash
# Installs the Debian packages Nodeward needs to build, run and test.
# Idempotent: when everything is already there it returns at once.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libimgui-dev libstb-dev libfreetype-dev libglfw3-dev libgl-dev libgl1-mesa-dri
  libudev-dev libcurl4-openssl-dev libpng-dev libfontconfig-dev
  fonts-dejavu-core fonts-symbola
  umockdev libumockdev-dev libglib2.0-dev
  xvfb xauth xdotool imagemagick x11-utils
  clang libclang-rt-14-dev
  openssl python3 ca-certificates
  dpkg-dev file desktop-file-utils
  iproute2 util-linux libx11-dev
  lintian appstream man-db groff-base
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
