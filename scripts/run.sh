#!/usr/bin/env bash
# Sets up, builds and starts Quillary. With the desktop program built, it opens the window;
# otherwise it serves the web interface (with its in-browser planner) on http://127.0.0.1:1421.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${QUILLARY_BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/deps.sh"
JOBS="$(nproc 2>/dev/null || echo 2)"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only the programs: the tests and benchmarks are built by scripts/test.sh.
cmake --build "$BUILD" -j "$JOBS" --target quillary-mcp
if [ -f "$ROOT/desktop/CMakeLists.txt" ]; then
  cmake --build "$BUILD" -j "$JOBS" --target Quillary
  exec "$BUILD/desktop/Quillary" "$@"
fi
if [ -f "$ROOT/web/package.json" ]; then
  (cd "$ROOT/web" && npm ci --no-audit --no-fund --loglevel=error)
  echo "The desktop program is not built yet: serving the web interface at http://127.0.0.1:1421/?fixture=demo"
  cd "$ROOT/web" && exec npm run dev
fi
echo "Nothing to run yet: quillary-mcp is built in $BUILD/mcp."
