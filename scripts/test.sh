#!/usr/bin/env bash
# Builds everything and runs every test: the page's production build and the C++ build, the C++
# tests through CTest, then the web interface's unit tests and its browser tests. Ends with one line
# "all: N passed, N failed" and exits non-zero when any step fails.
#
# A run cannot pass empty:
# - the build folder is configured with tests and benchmarks switched on, so a build/ that was
#   configured with them off is configured again;
# - each suite (CTest, web unit, browser) must report how many tests it ran, and more than none;
# - "passed" counts tests that ran and passed; skipped tests are listed apart.
#
# Skipping. A test may skip only when it cannot run on this machine, and then says why in a
# reason that begins "not on this machine:". Every other skip (no reason, a disabled CTest test,
# a todo) fails the run and counts as failed.
# - GoogleTest:      GTEST_SKIP() << "not on this machine: no GPU";
# - other CTest tests: print a line beginning "not on this machine: ..." and exit with the
#                    code set as the test's SKIP_RETURN_CODE (mcp/e2e/run.sh uses 77);
# - node --test:     t.skip('not on this machine: ...')  (mcp/e2e/run.sh checks and relays it);
# - vitest:          ctx.skip('not on this machine: ...') inside the test (not it.skip);
# - browser tests:   skip('not on this machine: ...') from the test's argument.
# The web runners print one line per skipped test, "skipped (<suite>): <test> -- <reason>", and
# close with "<suite>: N passed, N failed, N skipped"; this script reads CTest's results from its
# JUnit file and writes the same lines for it.
#
# QUILLARY_BUILD_DIR chooses the build folder (default build/), QUILLARY_JOBS the parallel jobs
# (default: the number of processors this run may use). CTest runs QUILLARY_JOBS tests at once,
# counting a window test as two; the browser tests run QUILLARY_BROWSER_JOBS at once (default: one
# for every two jobs, at most four).
#
# Slow machines. Every time limit of the browser and window tests is multiplied by
# QUILLARY_TEST_SLOWNESS, which this script sets before the tests from the cores and the load
# (scripts/slowness.sh) unless it is set already. scripts/load.sh runs this script as a busy
# two-core machine. The closing lines give each suite's count and wall time.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
BUILD="${QUILLARY_BUILD_DIR:-$ROOT/build}"
JOBS="${QUILLARY_JOBS:-$(nproc 2>/dev/null || echo 2)}"
MACHINE_REASON="not on this machine:"
STARTED=$SECONDS

"$ROOT/scripts/deps.sh" || exit 1

status=0
passed=0
failed=0
skipped_here=0
skipped_bad=0
skip_lines=()
summary=()

step() { echo; echo "==== $*"; }

# "12 min 5 s" for 725 seconds.
duration() { if [ "$1" -ge 60 ]; then echo "$(($1 / 60)) min $(($1 % 60)) s"; else echo "$1 s"; fi; }

# Adds one suite's counts from its log: the closing line "<suite>: P passed, F failed[, S
# skipped]" and the "skipped (<suite>): <test> -- <reason>" lines. A suite that reports no
# count, or a count of none, fails the run; so does every skip without a machine reason. The
# suite's count and wall time (from `since`, a $SECONDS value) go into the closing summary.
tally() {
  local suite="$1" log="$2" since="$3" line p f s excused took
  took="$(duration $((SECONDS - since)))"
  line="$(grep -E "^$suite: [0-9]+ passed, [0-9]+ failed" "$log" | tail -1)"
  if [ -z "$line" ]; then
    echo "$suite: reported no count of its tests; counted as one failure"
    summary+=("$suite: no count, in $took")
    status=1; failed=$((failed + 1)); return
  fi
  summary+=("$(sed -E 's/^([^:]+: [0-9]+ passed, [0-9]+ failed(, [0-9]+ skipped)?).*/\1/' <<<"$line"), in $took")
  p="$(sed -E 's/^[^:]+: ([0-9]+) passed.*/\1/' <<<"$line")"
  f="$(sed -E 's/^[^:]+: [0-9]+ passed, ([0-9]+) failed.*/\1/' <<<"$line")"
  s=0
  if [[ "$line" =~ ,\ ([0-9]+)\ skipped ]]; then s="${BASH_REMATCH[1]}"; fi
  if [ $((p + f + s)) = 0 ]; then
    echo "$suite: ran no test; counted as one failure"
    status=1; failed=$((failed + 1)); return
  fi
  while IFS= read -r l; do skip_lines+=("$l"); done < <(grep -E "^skipped \($suite\): " "$log")
  excused="$(grep -cE "^skipped \($suite\): .* -- $MACHINE_REASON" "$log")"
  [ "$excused" -le "$s" ] || excused="$s"
  passed=$((passed + p))
  failed=$((failed + f + s - excused))
  skipped_here=$((skipped_here + excused))
  skipped_bad=$((skipped_bad + s - excused))
  if [ "$f" != 0 ] || [ "$s" != "$excused" ]; then status=1; fi
  if [ "$s" != "$excused" ]; then
    echo "$suite: $((s - excused)) skipped without saying why it cannot run here; counted as failed"
  fi
}

# CTest's JUnit file as the suite lines tally reads.
ctest_lines() {
  python3 - "$1" "$MACHINE_REASON" <<'PY'
import sys
import xml.etree.ElementTree as ET

path, prefix = sys.argv[1], sys.argv[2]
try:
    root = ET.parse(path).getroot()
except (OSError, ET.ParseError) as e:
    print(f"ctest results: {e}")
    sys.exit(0)
passed = failed = skipped = 0
for case in root.iter("testcase"):
    state, name = case.get("status"), case.get("name")
    if state == "run":
        passed += 1
    elif state == "disabled" or (state == "notrun" and case.find("skipped") is not None):
        skipped += 1
        out = case.findtext("system-out") or ""
        reason = next((l.strip() for l in out.splitlines() if l.strip().startswith(prefix)),
                      "no reason given" if state != "disabled" else "disabled")
        print(f"skipped (ctest): {name} -- {reason}")
    else:
        failed += 1
print(f"ctest: {passed} passed, {failed} failed, {skipped} skipped")
PY
}

# The desktop program embeds the page's production build, so the page is built first; the
# browser tests later load the same build.
if [ -f "$ROOT/web/package.json" ]; then
  step "web: npm ci and production build (embedded by the desktop program)"
  (cd "$ROOT/web" && npm ci --no-audit --no-fund --loglevel=error) || exit 1
  (cd "$ROOT/web" && npm run build) || status=1
fi

step "C++ build"
since=$SECONDS
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLARY_BUILD_TESTS=ON -DQUILLARY_BUILD_BENCH=ON >/dev/null || exit 1
cmake --build "$BUILD" -j "$JOBS" || exit 1
summary+=("C++ build: in $(duration $((SECONDS - since)))")

if [ -f "$ROOT/mcp/e2e/package-lock.json" ]; then
  step "mcp/e2e: npm ci"
  (cd "$ROOT/mcp/e2e" && npm ci --no-audit --no-fund --loglevel=error) || exit 1
fi

# One slowness factor for every suite, worked out once the build has finished.
if [ -z "${QUILLARY_TEST_SLOWNESS:-}" ]; then
  QUILLARY_TEST_SLOWNESS="$("$ROOT/scripts/slowness.sh" 2>/dev/null || echo 1)"
fi
export QUILLARY_TEST_SLOWNESS
if [ -z "${QUILLARY_BROWSER_JOBS:-}" ]; then
  QUILLARY_BROWSER_JOBS=$((JOBS / 2))
  [ "$QUILLARY_BROWSER_JOBS" -ge 1 ] || QUILLARY_BROWSER_JOBS=1
  [ "$QUILLARY_BROWSER_JOBS" -le 4 ] || QUILLARY_BROWSER_JOBS=4
fi
export QUILLARY_BROWSER_JOBS
echo
echo "time limits x$QUILLARY_TEST_SLOWNESS (QUILLARY_TEST_SLOWNESS; $(nproc 2>/dev/null) cores," \
  "load $(cut -d' ' -f1 /proc/loadavg 2>/dev/null)); ctest -j $JOBS, browser tests $QUILLARY_BROWSER_JOBS at once"

step "C++ tests (ctest)"
since=$SECONDS
ctest_log="$(mktemp)"
junit="$(mktemp --suffix=.xml)"
ctest_args=(--test-dir "$BUILD" --output-on-failure -j "$JOBS" --no-tests=error
            --output-junit "$junit" --test-output-size-passed 262144)
# Window tests need a display: give them a virtual one when none is set.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  xvfb-run -a -s "-screen 0 1280x800x24" ctest "${ctest_args[@]}" 2>&1
else
  ctest "${ctest_args[@]}" 2>&1
fi
[ "$?" = 0 ] || status=1
ctest_lines "$junit" | tee "$ctest_log"
tally ctest "$ctest_log" "$since"
rm -f "$ctest_log" "$junit"

if [ -f "$ROOT/web/package.json" ]; then
  step "web: unit tests"
  since=$SECONDS
  web_log="$(mktemp)"
  (cd "$ROOT/web" && npm test 2>&1) | tee "$web_log"
  [ "${PIPESTATUS[0]}" = 0 ] || status=1
  tally web "$web_log" "$since"
  rm -f "$web_log"
  step "web: browser tests"
  since=$SECONDS
  br_log="$(mktemp)"
  (cd "$ROOT/web" && npm run test:browser 2>&1) | tee "$br_log"
  [ "${PIPESTATUS[0]}" = 0 ] || status=1
  tally browser "$br_log" "$since"
  rm -f "$br_log"
fi

echo
echo "suites (count, wall time):"
printf '  %s\n' "${summary[@]}" "whole run: in $(duration $((SECONDS - STARTED)))"
if [ $((skipped_here + skipped_bad)) != 0 ]; then
  echo "skipped: $skipped_here not on this machine, $skipped_bad without a reason"
  printf '  %s\n' "${skip_lines[@]}"
fi
if [ "$status" != 0 ] && [ "$failed" = 0 ]; then failed=1; fi
echo "all: $passed passed, $failed failed"
exit "$status"
