#!/usr/bin/env bash
# Installs the build into a scratch root (DESTDIR, prefix /usr) and checks what
# lands there: both programs, the launcher entry and the udev rule.
# Usage: install_tree.sh BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/demo_lib.sh"
build="$1"

root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
DESTDIR="$root" cmake --install "$build" --prefix /usr >"$root.log" 2>&1 || { cat "$root.log"; exit 1; }
rm -f "$root.log"

fail=0
check() { if ! "$@"; then echo "FAILED: $*"; fail=1; fi; }

check test -x "$root/usr/bin/nodeward"
check test -x "$root/usr/bin/nodeward-demo"
check test -f "$root/usr/share/applications/nodeward.desktop"
check test -f "$root/usr/lib/udev/rules.d/70-nodeward.rules"
# Everything goes under the prefix: nothing in /etc, nothing beside /usr.
extra="$(cd "$root" && ls -A | grep -vx usr || true)"
check test -z "$extra"

desktop="$root/usr/share/applications/nodeward.desktop"
for line in "Name=Nodeward" "Exec=nodeward" "Terminal=false" "Type=Application" \
            "Categories=Development;Engineering;Utility;"; do
  check grep -qx -- "$line" "$desktop"
done
if command -v desktop-file-validate >/dev/null; then
  check desktop-file-validate "$desktop"
fi

check python3 "$here/install_udev_rules.py" "$root/usr/lib/udev/rules.d/70-nodeward.rules"

# The programs run from the tree without the build around them.
check ldd "$root/usr/bin/nodeward" >/dev/null
if ldd "$root/usr/bin/nodeward" | grep -q "not found"; then
  echo "FAILED: nodeward has unresolved libraries"; fail=1
fi
exit "$fail"
