#!/usr/bin/env bash
# Installs what Nodeward needs, builds it and runs every test: the libFuzzer
# targets for a fixed number of runs, the suite, the suite again under
# AddressSanitizer + UndefinedBehaviorSanitizer, and the code that threads
# share (the link and the tile store) under ThreadSanitizer.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages
# Tests never read the terminal (the demo would take keys from it).
exec </dev/null
ensure_display
# Tests speak only to servers they start on loopback; running them in a private
# network namespace makes sure of it (the map's public tile address resolves
# to a local stand-in there).
offline() { "$ROOT/scripts/offline_tiles.sh" "$@"; }

CC=clang CXX=clang++ configure_and_build build-fuzzing -DNODEWARD_FUZZ=ON
(cd build-fuzzing && offline ctest --output-on-failure)

configure_and_build build -DNODEWARD_BENCH=ON
# The real-kernel bench's kernel, fetched while there is a network (the tests
# have none). Without it the bench skips on a developer's machine; in CI a
# failed fetch fails the run here, with apt's own words above.
if ! "$ROOT/scripts/kernel.sh" >/dev/null; then
  if [ "${CI:-}" = true ]; then
    echo "test.sh: could not fetch the kernel for the real-kernel bench" >&2
    exit 1
  fi
  echo "test.sh: no kernel for the real-kernel bench; it will be skipped" >&2
fi
(cd build && offline ctest --output-on-failure -j"$JOBS")

configure_and_build build-asan -DNODEWARD_SANITIZE=ON
(cd build-asan && offline ctest --output-on-failure -j"$JOBS")

# Only the suites whose code runs on more than one thread.
tsan_tests='^(link_tests|map_tile_store_test|recording_tests|wire_console_test)\.'
# shellcheck disable=SC2086
cmake -S "$ROOT" -B "$ROOT/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNODEWARD_TSAN=ON \
  ${NODEWARD_CMAKE_ARGS:-} >/dev/null
cmake --build "$ROOT/build-tsan" -j"$JOBS" --target link_tests map_tile_store_test recording_tests wire_console_test
(cd build-tsan && offline ctest --output-on-failure -R "$tsan_tests")

# The reduced builds (program only; no window) on a machine without umockdev.
bash "$ROOT/scripts/check_builds.sh"
