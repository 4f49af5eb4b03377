#!/usr/bin/env bash
# Runs scripts/test.sh on scratch projects (no compiler needed: CTest tests are shell commands and
# the web suites print fixed summaries) and checks that a run cannot pass empty:
#   1. a build folder configured with tests and benchmarks off is configured again, the CTest
#      step gets a virtual display when none is set, and skips that name a machine reason are
#      listed apart without failing the run;
#   2. a suite that runs no test, or reports no count, fails the run;
#   3. skips without a machine reason (CTest, web) and a disabled CTest test fail the run;
#   4. the tests get one slowness factor (worked out when unset, passed on as set) and the
#      browser tests their number of jobs, and the closing summary gives each suite's count
#      beside its wall time.
set -uo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
SCRATCH="$(mktemp -d)"
trap 'rm -rf "$SCRATCH"' EXIT
problems=0

# A scratch project whose CTest tests are `tests_cmake`, and whose web unit and browser suites
# print `web_out` and `browser_out`.
make_project() {
  local dir="$1" tests_cmake="$2" web_out="$3" browser_out="$4"
  rm -rf "$dir"
  mkdir -p "$dir/scripts" "$dir/web"
  cp "$HERE/test.sh" "$HERE/slowness.sh" "$dir/scripts/"
  printf '#!/bin/sh\necho "deps: scratch project"\n' >"$dir/scripts/deps.sh"
  chmod +x "$dir/scripts/test.sh" "$dir/scripts/deps.sh"
  cat >"$dir/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(scratch NONE)
option(QUILLARY_BUILD_TESTS "Build the test programs" OFF)
option(QUILLARY_BUILD_BENCH "Build the benchmark programs" OFF)
if(QUILLARY_BUILD_TESTS)
  enable_testing()
  include(${CMAKE_CURRENT_SOURCE_DIR}/tests.cmake)
endif()
EOF
  printf '%s\n' "$tests_cmake" >"$dir/tests.cmake"
  printf '%s\n' "$web_out" >"$dir/web/unit.out"
  printf '%s\n' "$browser_out" >"$dir/web/browser.out"
  cat >"$dir/web/package.json" <<'EOF'
{"name": "scratch", "private": true,
 "scripts": {"test": "cat unit.out", "build": "true",
             "test:browser": "echo \"browser jobs $QUILLARY_BROWSER_JOBS, x$QUILLARY_TEST_SLOWNESS\"; cat browser.out"}}
EOF
  cat >"$dir/web/package-lock.json" <<'EOF'
{"name": "scratch", "lockfileVersion": 3, "requires": true, "packages": {"": {"name": "scratch"}}}
EOF
}

# Starts the project's test.sh in the background; its output goes to <dir>.out and its exit
# status to <dir>.rc. With "no-display" (and xvfb-run at hand) it runs without DISPLAY, so the
# CTest step must bring its own; otherwise DISPLAY names a display nothing uses. A third argument
# sets QUILLARY_TEST_SLOWNESS; without it the variable is unset.
start_project() {
  local dir="$1" env=(-u QUILLARY_BUILD_DIR -u QUILLARY_BROWSER_JOBS)
  if [ "${2:-}" = no-display ] && command -v xvfb-run >/dev/null 2>&1; then env+=(-u DISPLAY); else env+=(DISPLAY=:scratch); fi
  if [ -n "${3:-}" ]; then env+=(QUILLARY_TEST_SLOWNESS="$3"); else env=(-u QUILLARY_TEST_SLOWNESS "${env[@]}"); fi
  (
    cd "$dir" || exit 1
    env "${env[@]}" QUILLARY_JOBS=2 \
      scripts/test.sh >"$dir.out" 2>&1
    echo $? >"$dir.rc"
  ) &
}

# Sets `out` and `rc` from a finished run.
result_of() {
  out="$(cat "$1.out")"
  rc="$(cat "$1.rc")"
}

# After a scenario's checks: its whole output when one of them failed.
shown=0
show_if_failed() {
  if [ "$problems" != "$shown" ]; then
    echo "---- output of $1:"
    echo "$out"
    echo "----"
    shown="$problems"
  fi
}

expect() {  # expect <what> <condition...>
  local what="$1"; shift
  if ! "$@"; then
    echo "FAILED: $what"
    problems=$((problems + 1))
  fi
}
has() { grep -qF -- "$1" <<<"$out"; }
has_line() { grep -qE -- "^$1\$" <<<"$out"; }
last_line_is() { [ "$(tail -1 <<<"$out")" = "$1" ]; }

# The three projects run at once; their checks follow.

# 1. Tests and benchmarks switched off in an existing build folder.
P="$SCRATCH/stale"
make_project "$P" '
add_test(NAME display_and_bench COMMAND sh -c "test -n \"$DISPLAY\" && test ${QUILLARY_BUILD_BENCH} = ON")
add_test(NAME two_seconds_worked_out_slowness COMMAND sh -c "sleep 2; echo \"$QUILLARY_TEST_SLOWNESS\" | grep -qE \"^([1-9]|10)\\\\.[0-9]$\"")
add_test(NAME gtest_skip COMMAND sh -c "printf \"a_test.cpp:9: Skipped\\nnot on this machine: no GPU\\n[  SKIPPED ] A.B (0 ms)\\n\"")
set_tests_properties(gtest_skip PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(NAME script_skip COMMAND sh -c "echo \"not on this machine: no sound card\"; exit 77")
set_tests_properties(script_skip PROPERTIES SKIP_RETURN_CODE 77)' \
  "skipped (web): clipboard -- not on this machine: no clipboard
web: 3 passed, 0 failed, 1 skipped" \
  "browser: 2 passed, 0 failed, 0 skipped"
cmake -S "$P" -B "$P/build" -G Ninja -DQUILLARY_BUILD_TESTS=OFF -DQUILLARY_BUILD_BENCH=OFF >/dev/null
start_project "$P" no-display

# 2. Every suite empty: none is allowed to pass without running a test.
P="$SCRATCH/empty"
make_project "$P" '' "web: 0 passed, 0 failed, 0 skipped" ""
start_project "$P"

# 3. Skips that do not say why this machine cannot run them, and a disabled test.
P="$SCRATCH/unexplained"
make_project "$P" '
add_test(NAME runs COMMAND true)
add_test(NAME given_slowness COMMAND sh -c "test \"$QUILLARY_TEST_SLOWNESS\" = 2.5")
add_test(NAME bare_skip COMMAND sh -c "echo not today; exit 77")
set_tests_properties(bare_skip PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME switched_off COMMAND true)
set_tests_properties(switched_off PROPERTIES DISABLED TRUE)' \
  "skipped (web): later -- no reason given
skipped (web): elsewhere -- on a Mac only
web: 1 passed, 0 failed, 2 skipped" \
  "browser: 1 passed, 0 failed, 0 skipped"
start_project "$P" display 2.5

wait

P="$SCRATCH/stale"
result_of "$P"
expect "a tests-off build folder passes once reconfigured (rc $rc)" test "$rc" = 0
expect "tests and benchmarks are switched on in the cache" \
  grep -q '^QUILLARY_BUILD_TESTS:BOOL=ON' "$P/build/CMakeCache.txt"
expect "benchmarks too" grep -q '^QUILLARY_BUILD_BENCH:BOOL=ON' "$P/build/CMakeCache.txt"
expect "skips are not counted as passed" last_line_is "all: 7 passed, 0 failed"
expect "skips are listed apart" has "skipped: 3 not on this machine, 0 without a reason"
expect "with the GoogleTest reason" has "skipped (ctest): gtest_skip -- not on this machine: no GPU"
expect "with the script's reason" has "skipped (ctest): script_skip -- not on this machine: no sound card"
expect "with the vitest note" has "skipped (web): clipboard -- not on this machine: no clipboard"
expect "a slowness factor is worked out and printed" has_line "time limits x[0-9]+\\.[0-9] .*ctest -j 2, browser tests 1 at once"
expect "the browser tests get it, and one job for two" has_line "browser jobs 1, x[0-9]+\\.[0-9]"
expect "each suite's count beside its wall time" has_line "  ctest: 2 passed, 0 failed, 2 skipped, in ([2-9]|[1-9][0-9]+) s"
expect "the web suites' too" has_line "  web: 3 passed, 0 failed, 1 skipped, in [0-9]+ s"
expect "and the browser's" has_line "  browser: 2 passed, 0 failed, 0 skipped, in [0-9]+ s"
expect "the whole run's wall time" has_line "  whole run: in [0-9]+ s"
show_if_failed "a tests-off build folder"

P="$SCRATCH/empty"
result_of "$P"
expect "an empty run fails (rc $rc)" test "$rc" != 0
expect "CTest without tests is a failure" has "ctest: ran no test"
expect "a web suite that ran nothing is a failure" has "web: ran no test"
expect "a suite that reports no count is a failure" has "browser: reported no count"
expect "each empty suite counts once" last_line_is "all: 0 passed, 3 failed"
expect "a suite without a count shows its wall time" has_line "  browser: no count, in [0-9]+ s"
show_if_failed "empty suites"

P="$SCRATCH/unexplained"
result_of "$P"
expect "unexplained skips fail the run (rc $rc)" test "$rc" != 0
expect "and count as failed" last_line_is "all: 4 passed, 4 failed"
expect "a slowness factor set beforehand is kept" has "time limits x2.5 "
expect "and reaches the browser tests" has "browser jobs 1, x2.5"
expect "listed with what they gave" has "skipped (ctest): bare_skip -- no reason given"
expect "a disabled test is listed" has "skipped (ctest): switched_off -- disabled"
expect "the web's reason without the machine prefix is not enough" has "skipped (web): elsewhere -- on a Mac only"
expect "each suite says so" has "web: 2 skipped without saying why it cannot run here; counted as failed"
show_if_failed "unexplained skips"

if [ "$problems" != 0 ]; then
  echo "$problems checks failed"
  exit 1
fi
echo "test.sh on scratch projects: all checks passed"
