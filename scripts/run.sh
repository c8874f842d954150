#!/usr/bin/env bash
# Installs what Nodeward needs, builds it and runs it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages --program
configure_and_build build -DNODEWARD_TESTS=OFF
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Built $ROOT/build/src/nodeward, but there is no display to open its window on."
  exit 0
fi
exec "$ROOT/build/src/nodeward"
