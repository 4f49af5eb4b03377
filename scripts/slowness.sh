#!/bin/sh
# Prints how much slower than a quiet machine of four cores or more this one runs tests now, as a
# number with one decimal (1.0 to 10.0). The browser and window tests multiply every time limit
# by it (a limit, never a time the page or program itself keeps), so that a limit set on a fast
# machine holds on a slow, loaded or two-core one. QUILLARY_TEST_SLOWNESS, when set, is printed
# as it is (scripts/test.sh exports what it printed once, so one run uses one factor).
#
# The factor: fewer than four cores count as slower in proportion (two cores: 2), and the load
# average over the machine's processors as (1 + load per processor): a quiet machine 1, one
# runnable process for every processor 2.
if [ -n "${QUILLARY_TEST_SLOWNESS:-}" ]; then
  echo "$QUILLARY_TEST_SLOWNESS"
  exit 0
fi
cores="$(nproc 2>/dev/null || echo 1)"
online="$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo "$cores")"
load="$(cut -d' ' -f1 /proc/loadavg 2>/dev/null || echo 0)"
awk -v cores="$cores" -v online="$online" -v load="$load" 'BEGIN {
  f = (cores < 4 ? 4 / cores : 1) * (1 + load / online)
  if (f < 1) f = 1
  if (f > 10) f = 10
  printf "%.1f\n", f
}'
