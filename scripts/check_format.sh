#!/usr/bin/env bash
# Checks that every C++ source is laid out as .clang-format says; names the
# files that are not (fix them with `clang-format -i FILE`).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
mapfile -t files < <(find . \( -path './build*' -o -path './.git' \) -prune -o \
                          -type f \( -name '*.h' -o -name '*.cpp' \) -print | sort)
clang-format --dry-run -Werror "${files[@]}"
