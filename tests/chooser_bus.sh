#!/usr/bin/env bash
# Runs a program on a private session bus that has the stand-in file chooser
# portal (portal_standin.py) on it, then stops both:
#   chooser_bus.sh PROGRAM [ARGS...]
# The bus activates no services, so nothing but the stand-in answers for the
# portal, whatever this machine has installed. The program has 200 s, the
# whole run 240 s (ctest gives up at 300 s).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# python3-dbusmock is installed for Debian's own Python, which a python3
# earlier on PATH (a pyenv, say) does not see.
python=/usr/bin/python3

# Listing the cases (at build time) needs no bus.
case " $* " in *" --gtest_list_tests "*) exec "$@" ;; esac

if [ "${1:-}" != "--on-bus" ]; then
  scratch="$(mktemp -d)"
  trap 'rm -rf "$scratch"' EXIT
  cat >"$scratch/session.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$scratch</listen>
  <auth>EXTERNAL</auth>
  <!-- the policy of the stock session bus -->
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
  timeout -k 5 240 dbus-run-session --config-file="$scratch/session.conf" -- \
    bash "${BASH_SOURCE[0]}" --on-bus "$@"
  exit
fi
shift

"$python" -m dbusmock --session --template "$here/portal_standin.py" >/dev/null &
standin=$!
trap 'kill "$standin" 2>/dev/null || true; wait "$standin" 2>/dev/null || true' EXIT
if ! gdbus wait --session --timeout 20 org.freedesktop.portal.Desktop; then
  echo "chooser_bus: the stand-in portal did not come up" >&2
  exit 1
fi
timeout -k 5 200 "$@"
