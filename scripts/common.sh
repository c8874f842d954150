# Shared by run.sh and test.sh: repo root, packages, a display for tests.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
JOBS="$(nproc 2>/dev/null || echo 2)"

bash "$ROOT/scripts/deps.sh"

configure_and_build() {  # dir, extra cmake args...
  local dir="$1"; shift
  cmake -S "$ROOT" -B "$ROOT/$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$ROOT/$dir" -j"$JOBS"
}

source "$ROOT/scripts/display.sh"

# Starts a private Xvfb when there is no display (tests open real windows).
ensure_display() {
  display_answers && return
  start_xvfb 90
  trap stop_own_display EXIT
}
