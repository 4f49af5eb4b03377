#!/usr/bin/env bash
# Sets up, builds and starts Quillary: the page's production build (which the program embeds),
# then quillary-mcp and the desktop program, then opens the window. Arguments go to the program.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${QUILLARY_BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/deps.sh"
JOBS="$(nproc 2>/dev/null || echo 2)"
"$ROOT/scripts/build_page.sh"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only the programs: the tests and benchmarks are built by scripts/test.sh.
cmake --build "$BUILD" -j "$JOBS" --target quillary-mcp Quillary
exec "$BUILD/desktop/Quillary" "$@"
