#!/usr/bin/env bash
# Builds the .deb with CPack, checks its control fields and runs lintian on it,
# unpacks it with `dpkg -x` into a scratch root and runs the unpacked nodeward:
# its window must appear, and closing it must end the program with status 0.
# Usage: install_deb.sh BUILD_DIR CLOSE_WINDOW_HELPER
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/demo_lib.sh"
build="$1" close_window="$2"
# ldconfig is in sbin, which a user's PATH may leave out.
PATH="$PATH:/usr/sbin:/sbin"
need_tool cpack dpkg-deb dpkg-shlibdeps dpkg-parsechangelog lintian xdotool

scratch_dir

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; exit 1; }
deb="$(ls "$work"/out/*.deb)"
echo "built $(basename "$deb")"

root="$work/root"
dpkg -x "$deb" "$root"

fail=0
field() { dpkg-deb -f "$deb" "$1"; }
depends="$(field Depends)"
echo "Depends: $depends"
echo "Recommends: $(field Recommends)"
# Package names of Depends, without versions or alternatives' bars.
dep_names="$(tr ',|' '\n\n' <<<"$depends" | awk '{ print $1 }')"
has_dep() { grep -qxF -- "$1" <<<"$dep_names"; }
for pkg in fonts-dejavu-core fonts-symbola libglib2.0-0; do
  has_dep "$pkg" || { echo "FAILED: Depends lacks $pkg"; fail=1; }
done
# Every library the packaged programs link directly must come from a package
# named in Depends (dpkg-shlibdeps fills these in).
owner() {  # soname -> Debian package that ships it
  local path p
  path="$(ldconfig -p | awk -v s="$1" '$1 == s { print $NF; exit }')"
  [ -n "$path" ] || return 1
  for p in "$path" "$(readlink -f "$path")" "${path#/usr}" "/usr${path}"; do
    pkg="$(dpkg -S "$p" 2>/dev/null | head -n1 | cut -d: -f1)"
    [ -n "$pkg" ] && { echo "$pkg"; return 0; }
  done
  return 1
}
for bin in nodeward nodeward-demo; do
  for so in $(objdump -p "$root/usr/bin/$bin" | awk '/NEEDED/ { print $2 }'); do
    pkg="$(owner "$so")" || { echo "FAILED: no package ships $so"; fail=1; continue; }
    has_dep "$pkg" || { echo "FAILED: $bin links $so from $pkg, which Depends lacks"; fail=1; }
  done
done
grep -qw umockdev <<<"$(field Recommends)" || { echo "FAILED: umockdev is not recommended"; fail=1; }
[ "$(field Package)" = nodeward ] || { echo "FAILED: package name"; fail=1; }
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || { echo "FAILED: maintainer/description"; fail=1; }
# The newest changelog entry is the version packaged.
logged="$(dpkg-parsechangelog -l "$root/usr/share/doc/nodeward/changelog.gz" -S Version 2>&1)"
[ "$logged" = "$(field Version)" ] \
  || { echo "FAILED: the changelog's newest entry is $logged, the package $(field Version)"; fail=1; }

# No lintian error or warning; informational tags are shown, not failed.
# lintian warns when it runs as root, since it unpacks what it checks: it runs
# as nobody where this process may switch to that user, and otherwise (a user
# namespace that maps only the caller) that one line of its own is dropped.
as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/nonexistent TMPDIR=/tmp)
lint_dir="$work/out"
if "${as_nobody[@]}" true 2>/dev/null; then
  # nobody may not be able to reach the build tree or $work (a clone under
  # /root or in a home of mode 0700, or TMPDIR in one): it reads a copy of the
  # package from a folder of its own under /tmp, and starts in that folder,
  # since lintian goes back to the folder it started in.
  lint_dir="$(mktemp -d -p /tmp nodeward-lintian.XXXXXX)"
  trap 'rm -rf "$lint_dir"; exit_cleanup' EXIT
  chmod 755 "$lint_dir"
  install -m 644 "$deb" "$lint_dir/"
else
  as_nobody=()
fi
lintian_rc=0
(cd "$lint_dir" && "${as_nobody[@]}" lintian --no-cfg --display-info --fail-on error,warning \
  "$(basename "$deb")") >"$work/lintian" 2>&1 || lintian_rc=$?
grep -vx "running with root privileges is not recommended!" "$work/lintian" || true
if [ "$lintian_rc" != 0 ] || grep -q '^[EW]: ' "$work/lintian"; then
  echo "FAILED: lintian (exit status $lintian_rc)"; fail=1
fi

contents="$(dpkg-deb -c "$deb" | awk '{print $6}')"
for f in ./usr/bin/nodeward ./usr/bin/nodeward-demo ./usr/share/applications/nodeward.desktop \
         ./usr/lib/udev/rules.d/70-nodeward.rules; do
  grep -qx -- "$f" <<<"$contents" || { echo "FAILED: $f is not in the package"; fail=1; }
done

ensure_display
"$root/usr/bin/nodeward" >"$work/stdout" 2>"$work/stderr" &
child_pid=$!
win="$(wait_window "$child_pid" "Corvane Nodeward" 30)" || { cat "$work/stdout" "$work/stderr"; exit 1; }
sleep 1  # a few frames, so the close comes while it runs normally
"$close_window" "$win" || { echo "FAILED: could not close the window"; cat "$work/stdout" "$work/stderr"; exit 1; }
wait_exit "$child_pid" 20 || { child_pid=""; cat "$work/stdout" "$work/stderr"; exit 1; }
child_pid=""
if [ "$EXIT_STATUS" != 0 ]; then
  echo "FAILED: the unpacked nodeward exited with $EXIT_STATUS after its window was closed"
  cat "$work/stdout" "$work/stderr"
  fail=1
fi
exit "$fail"
