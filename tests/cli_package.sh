#!/usr/bin/env bash
# nodeward-cli as it is shipped: it needs no window (no GL, GLFW or X library
# linked, no ImGui code in it, runs with no display), and the install puts the
# program, its manual page and its bash completion in place, the page clean
# as lintian reads it and the completion answering.
# Usage: cli_package.sh BUILD_DIR NODEWARD_CLI
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/demo_lib.sh"
build="$1" cli="$2"
need_tool ldd nm man

fail=0
check() { if ! "$@"; then echo "FAILED: $*"; fail=1; fi; }

gui_libs="$(ldd "$cli" | grep -Ei 'lib(GL|EGL|glfw|X11|xcb|Xext|wayland)' || true)"
[ -z "$gui_libs" ] || { echo "FAILED: nodeward-cli links a GUI library:"; echo "$gui_libs"; fail=1; }
imgui="$(nm -C "$cli" | grep -ci imgui || true)"
[ "$imgui" = 0 ] || { echo "FAILED: nodeward-cli holds $imgui ImGui symbols"; fail=1; }
check env -u DISPLAY -u WAYLAND_DISPLAY "$cli" --version

scratch_dir
root="$work/root"
DESTDIR="$root" cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 \
  || { cat "$work/install.log"; exit 1; }
check test -x "$root/usr/bin/nodeward-cli"
page="$root/usr/share/man/man1/nodeward-cli.1.gz"
completion="$root/usr/share/bash-completion/completions/nodeward-cli"
check test -f "$page"
check test -f "$completion"
# As lintian reads a page: every warning of man and groff counts.
warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null || true)"
[ -z "$warnings" ] || { echo "FAILED: man warns about nodeward-cli(1):"; echo "$warnings"; fail=1; }
check bash -n "$completion"

# What the completion offers, where bash-completion is there to load it.
loader=/usr/share/bash-completion/bash_completion
if [ -f "$loader" ]; then
  offered() {  # words...: what completes the last word
    bash -c 'source "$1"; source "$2"; shift 2
             COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
             _nodeward_cli nodeward-cli "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"
             printf "%s\n" "${COMPREPLY[@]}"' _ "$loader" "$completion" "$@"
  }
  check grep -qx watch <<<"$(offered nodeward-cli wa)"
  check grep -qx -- --each <<<"$(offered nodeward-cli apply --e)"
  check grep -qx link_statistics <<<"$(offered nodeward-cli watch --table li)"
else
  echo "bash-completion is not installed: what the completion offers is not checked"
fi
exit "$fail"
