#!/usr/bin/env bash
# Builds everything and runs every test: the C++ tests through CTest, then the web interface's
# unit tests, its production build and its browser tests. Exits non-zero when any step fails.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
BUILD="${QUILLARY_BUILD_DIR:-$ROOT/build}"
JOBS="$(nproc 2>/dev/null || echo 2)"

"$ROOT/scripts/deps.sh" || exit 1

status=0
summary=()

step() { echo; echo "==== $*"; }

step "C++ build"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
cmake --build "$BUILD" -j "$JOBS" || exit 1

step "C++ tests (ctest)"
ctest_log="$(mktemp)"
# Window tests need a display: give them a virtual one when none is set.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  xvfb-run -a -s "-screen 0 1280x800x24" ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" 2>&1 | tee "$ctest_log"
else
  ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" 2>&1 | tee "$ctest_log"
fi
rc=${PIPESTATUS[0]}
[ "$rc" = 0 ] || status=1
line="$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$ctest_log" | tail -1)"
if [ -n "$line" ]; then
  total="$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")"
  failed="$(sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/' <<<"$line")"
  summary+=("$((total - failed)) $failed")
fi
rm -f "$ctest_log"

if [ -f "$ROOT/web/package.json" ]; then
  step "web: npm ci"
  (cd "$ROOT/web" && npm ci --no-audit --no-fund --loglevel=error) || exit 1
  step "web: unit tests"
  web_log="$(mktemp)"
  (cd "$ROOT/web" && npm test 2>&1) | tee "$web_log"
  [ "${PIPESTATUS[0]}" = 0 ] || status=1
  line="$(grep -E '^web: [0-9]+ passed, [0-9]+ failed' "$web_log" | tail -1)"
  if [ -n "$line" ]; then
    summary+=("$(sed -E 's/^web: ([0-9]+) passed, ([0-9]+) failed.*/\1 \2/' <<<"$line")")
  fi
  rm -f "$web_log"
  step "web: production build"
  (cd "$ROOT/web" && npm run build) || status=1
  if grep -q '"test:browser"' "$ROOT/web/package.json"; then
    step "web: browser tests"
    br_log="$(mktemp)"
    (cd "$ROOT/web" && npm run test:browser 2>&1) | tee "$br_log"
    [ "${PIPESTATUS[0]}" = 0 ] || status=1
    line="$(grep -E '^browser: [0-9]+ passed, [0-9]+ failed' "$br_log" | tail -1)"
    if [ -n "$line" ]; then
      summary+=("$(sed -E 's/^browser: ([0-9]+) passed, ([0-9]+) failed.*/\1 \2/' <<<"$line")")
    fi
    rm -f "$br_log"
  fi
fi

passed=0; failed=0
for s in "${summary[@]}"; do
  read -r p f <<<"$s"
  passed=$((passed + p)); failed=$((failed + f))
done
if [ "$status" != 0 ] && [ "$failed" = 0 ]; then failed=1; fi
echo
echo "all: $passed passed, $failed failed"
exit "$status"
