# Shared by run.sh and test.sh: the repo root, building, a display for tests.
# Sourcing it installs nothing; the scripts call install_packages themselves.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
JOBS="$(nproc 2>/dev/null || echo 2)"

install_packages() { bash "$ROOT/scripts/deps.sh" "$@"; }

configure_and_build() {  # dir, extra cmake args...
  local dir="$1"; shift
  # NODEWARD_CMAKE_ARGS: more options for every build (CI turns -Werror on).
  # shellcheck disable=SC2086
  cmake -S "$ROOT" -B "$ROOT/$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" ${NODEWARD_CMAKE_ARGS:-} >/dev/null
  cmake --build "$ROOT/$dir" -j"$JOBS"
}

source "$ROOT/scripts/display.sh"
source "$ROOT/scripts/scratch.sh"

# Starts a private Xvfb when there is no display (tests open real windows).
ensure_display() {
  display_answers && return
  start_xvfb 90
  cleanup_on_exit
}
