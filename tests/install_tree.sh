#!/usr/bin/env bash
# Installs the build into a scratch root (DESTDIR, prefix /usr) and checks what
# lands there: both programs, the launcher entry and its icon, the AppStream
# metainfo, the manual pages, the udev rule and the package's documents, each
# through the tool Debian itself checks it with.
# Usage: install_tree.sh BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/demo_lib.sh"
build="$1"
need_tool desktop-file-validate appstreamcli man

scratch_dir
root="$work/root"
DESTDIR="$root" cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 \
  || { cat "$work/install.log"; exit 1; }

fail=0
check() { if ! "$@"; then echo "FAILED: $*"; fail=1; fi; }

share="$root/usr/share"
check test -x "$root/usr/bin/nodeward"
check test -x "$root/usr/bin/nodeward-demo"
check test -f "$root/usr/lib/udev/rules.d/70-nodeward.rules"
for f in applications/nodeward.desktop icons/hicolor/scalable/apps/nodeward.svg \
         metainfo/dev.nodeward.Nodeward.metainfo.xml doc/nodeward/copyright \
         doc/nodeward/changelog.gz man/man1/nodeward.1.gz man/man1/nodeward-demo.1.gz; do
  check test -f "$share/$f"
done
# Everything goes under the prefix: nothing in /etc, nothing beside /usr.
extra="$(cd "$root" && ls -A | grep -vx usr || true)"
check test -z "$extra"

# Validators pass only when they print nothing: hints and warnings count.
quiet() {  # command...
  local out
  if ! out="$("$@" 2>&1)" || [ -n "$out" ]; then echo "FAILED: $*"; echo "$out"; fail=1; fi
}
# As lintian reads a page: every warning of man and groff shown.
render() { LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$1" >/dev/null; }

desktop="$share/applications/nodeward.desktop"
for line in "Name=Nodeward" "Exec=nodeward" "Terminal=false" "Type=Application" \
            "Categories=Development;Electronics;Engineering;"; do
  check grep -qx -- "$line" "$desktop"
done
quiet desktop-file-validate "$desktop"
# The launcher's icon is one the package installs.
check test -f "$share/icons/hicolor/scalable/apps/$(sed -n 's/^Icon=//p' "$desktop").svg"

# Without --pedantic: the capitals of the reverse-DNS id are only a pedantic note.
metainfo="$share/metainfo/dev.nodeward.Nodeward.metainfo.xml"
out="$(appstreamcli validate --no-net --no-color "$metainfo" 2>&1)" && ! grep -qE '^[EWI]: ' <<<"$out" \
  || { echo "FAILED: appstreamcli validate"; echo "$out"; fail=1; }
check test -f "$share/applications/$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")"

for page in nodeward nodeward-demo; do
  quiet render "$share/man/man1/$page.1.gz"
done
# nodeward(1) lists the files the package installs: each must be there.
listed="$(zcat "$share/man/man1/nodeward.1.gz" | sed -n 's/\\-/-/g; s|^\.I \(/usr/[^ ]*\)$|\1|p')"
check grep -qx /usr/bin/nodeward <<<"$listed"
for f in $listed; do
  check test -e "$root$f"
done

# A machine-readable copyright file naming the licence; a native changelog.
copyright="$share/doc/nodeward/copyright"
check grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" "$copyright"
check grep -qx "License: Expat" "$copyright"
check grep -q "^nodeward (" <(zcat "$share/doc/nodeward/changelog.gz")

check python3 "$here/install_udev_rules.py" "$root/usr/lib/udev/rules.d/70-nodeward.rules"

# The programs run from the tree without the build around them.
check ldd "$root/usr/bin/nodeward" >/dev/null
if ldd "$root/usr/bin/nodeward" | grep -q "not found"; then
  echo "FAILED: nodeward has unresolved libraries"; fail=1
fi
exit "$fail"
