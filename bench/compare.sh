#!/usr/bin/env bash
# Times two drvlist builds on the same INF files, interleaved and pinned to one CPU, each run
# writing a new map (REPLACING=1: each run replacing the map of the run before). The build that
# goes first takes turns, since the first of a pair comes out a few per cent faster. Prints the
# minimum and the median of RUNS runs of each (default 21), in ms, and new over old for both.
#
#   bench/compare.sh OLD NEW INF...        (environment: RUNS, CPU (default 0), REPLACING,
#                                           FROM_DISK)
#
# FROM_DISK=1: each INF file is dropped from the page cache first, and the untimed run of NEW
# reads it from disk (bench/times.sh); both builds' timed runs then find it as NEW left it.
set -euo pipefail
old=$(realpath "$1")
new=$(realpath "$2")
shift 2
RUNS=${RUNS:-21}
CPU=${CPU:-0}
REPLACING=${REPLACING:-0}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=bench/times.sh
source "$(dirname "$0")/times.sh"
old=$(fresh_copy "$old" "$work/old-drvlist")
new=$(fresh_copy "$new" "$work/new-drvlist")

# One timed run, in ns.
time_run() { # BINARY INF
  [ "$REPLACING" = 1 ] || rm -f "$work/out.map"
  local start
  start=$(date +%s%N)
  taskset -c "$CPU" "$1" "$2" "$work/out.map" >/dev/null 2>&1 || true
  echo $(($(date +%s%N) - start))
}

for inf in "$@"; do
  : >"$work/old.times"
  : >"$work/new.times"
  drop_from_page_cache "$inf"
  "$new" "$inf" "$work/out.map" >/dev/null 2>&1 || true  # an old map to replace
  for ((run = 0; run < RUNS; run++)); do
    if ((run % 2 == 0)); then
      time_run "$old" "$inf" >>"$work/old.times"
      time_run "$new" "$inf" >>"$work/new.times"
    else
      time_run "$new" "$inf" >>"$work/new.times"
      time_run "$old" "$inf" >>"$work/old.times"
    fi
  done
  report_times "$inf" old "$work/old.times" new "$work/new.times" new/old
done
