#!/usr/bin/env bash
# Plays a slow machine: a bounded CPU load on a set of cores, and a command pinned to the same
# cores beside it. The load ends with the command (or after --for seconds, or on Ctrl+C).
#
#   scripts/load.sh [--cpus LIST] [--busy N] [--for SECONDS] [--] [command [args...]]
#
#   --cpus LIST   the cores, as taskset takes them ("0,1", "0-3"; "all" for every core this
#                 shell may use); default 0,1: a two-core machine
#   --busy N      how many busy processes; default twice the number of cores in LIST
#   --for S       end the load after S seconds even while the command runs; default: never
#
# Examples: the whole test run as a busy two-core machine, then one browser test under the same
# load:
#   scripts/load.sh scripts/test.sh
#   scripts/load.sh --cpus 0,1 --busy 4 -- sh -c 'cd web && node tests/browser/run.mjs palette'
# Without a command the load runs until --for ends it or Ctrl+C.
set -uo pipefail

cpus=0,1
busy=
seconds=
while [ $# -gt 0 ]; do
  case "$1" in
    --cpus) cpus="${2:?--cpus needs a list of cores}"; shift 2 ;;
    --busy) busy="${2:?--busy needs a number}"; shift 2 ;;
    --for) seconds="${2:?--for needs seconds}"; shift 2 ;;
    --) shift; break ;;
    -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "load.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done

if [ "$cpus" = all ]; then
  cpus="$(taskset -pc $$ | sed 's/.*: //')"
fi
# The number of cores in the list, as taskset reads it.
cores="$(taskset -c "$cpus" nproc)" || { echo "load.sh: no such cores: $cpus" >&2; exit 2; }
busy="${busy:-$((2 * cores))}"
case "$busy" in ''|*[!0-9]*) echo "load.sh: --busy takes a number" >&2; exit 2 ;; esac

pids=()
stop_load() {
  [ "${#pids[@]}" = 0 ] && return
  kill "${pids[@]}" 2>/dev/null
  wait "${pids[@]}" 2>/dev/null
  pids=()
}
trap stop_load EXIT
trap 'exit 130' INT TERM

for _ in $(seq "$busy"); do
  if [ -n "$seconds" ]; then
    taskset -c "$cpus" timeout "$seconds" sh -c 'while :; do :; done' &
  else
    taskset -c "$cpus" sh -c 'while :; do :; done' &
  fi
  pids+=("$!")
done
echo "load.sh: $busy busy processes on cores $cpus ($cores cores)${seconds:+ for $seconds s}" >&2

if [ $# = 0 ]; then
  wait "${pids[@]}"
  exit 0
fi
taskset -c "$cpus" "$@"
