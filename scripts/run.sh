#!/usr/bin/env bash
# Sets up, builds and starts Quillary. With the desktop program built, it opens the window;
# otherwise it serves the web interface (with its in-browser planner) on http://127.0.0.1:1421.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${QUILLARY_BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/deps.sh"
if [ -f "$ROOT/web/package.json" ]; then
  (cd "$ROOT/web" && npm ci --no-audit --no-fund --loglevel=error && npm run build)
fi
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "$(nproc 2>/dev/null || echo 2)"
if [ -x "$BUILD/desktop/Quillary" ]; then
  exec "$BUILD/desktop/Quillary" "$@"
fi
if [ -f "$ROOT/web/package.json" ]; then
  echo "The desktop program is not built yet: serving the web interface at http://127.0.0.1:1421/?fixture=demo"
  cd "$ROOT/web" && exec npm run dev
fi
echo "Nothing to run yet: the core library and its tests are built in $BUILD."
