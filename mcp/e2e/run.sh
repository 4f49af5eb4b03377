#!/usr/bin/env bash
# Runs the SDK client tests against the built server: QUILLARY_MCP_BIN names the program.
# Installs the pinned client from the lockfile (npm ci) when it is missing or older than the
# lockfile. A test may skip only with t.skip('not on this machine: <why>'); such reasons are
# printed at the start of a line, any other skip or todo fails the run, and when every test
# skipped for this machine the run exits 77, which CTest reports as skipped.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
if [ ! -d node_modules/@modelcontextprotocol/sdk ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error || exit 1
fi
tap="$(mktemp)"
trap 'rm -f "$tap"' EXIT
node --test --test-reporter=spec --test-reporter-destination=stdout \
  --test-reporter=tap --test-reporter-destination="$tap"
rc=$?
[ "$rc" = 0 ] || exit "$rc"

count() { sed -nE "s/^# $1 ([0-9]+)$/\1/p" "$tap" | tail -1; }
tests="$(count tests)"
pass="$(count pass)"
if [ "${tests:-0}" = 0 ]; then
  echo "e2e: no test ran"
  exit 1
fi
marked="$(grep -E '^ *(not )?ok [0-9]+ - .* # (SKIP|TODO)' "$tap" || true)"
unexplained="$(grep -vE ' # SKIP not on this machine:' <<<"$marked" | sed '/^$/d' || true)"
if [ -n "$unexplained" ]; then
  echo "e2e: skipped without saying why it cannot run here:"
  sed -E 's/^ *(not )?ok [0-9]+ - /  /' <<<"$unexplained"
  exit 1
fi
if [ -n "$marked" ]; then
  sed -nE 's/^ *ok [0-9]+ - (.*) # SKIP (not on this machine:.*)$/\2 [\1]/p' <<<"$marked"
  if [ "${pass:-0}" = 0 ]; then exit 77; fi
fi
exit 0
