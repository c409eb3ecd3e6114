#!/usr/bin/env bash
# Times a drvlist binary against the floor of each INF file, interleaved and pinned to one CPU:
# the floor is `wc -l INF` plus `cp MAP COPY` (a new copy of the map drvlist writes), then
# drvlist itself writes a new map. Prints the minimum and the median of RUNS runs of each
# (default 11), in ms, and drvlist over the floor for both.
#
#   bench/floor.sh DRVLIST INF...        (environment: RUNS, CPU (default 0), FROM_DISK)
#
# FROM_DISK=1: each INF file is dropped from the page cache first, and drvlist's untimed run
# reads it from disk (bench/times.sh).
set -euo pipefail
drvlist=$(realpath "$1")
shift
RUNS=${RUNS:-11}
CPU=${CPU:-0}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=bench/times.sh
source "$(dirname "$0")/times.sh"
drvlist=$(fresh_copy "$drvlist" "$work/drvlist")

now() { date +%s%N; }

for inf in "$@"; do
  drop_from_page_cache "$inf"
  "$drvlist" "$inf" "$work/ref.map" >/dev/null 2>&1 || true  # the map the floor copies
  : >"$work/floor.times"
  : >"$work/run.times"
  for ((run = 0; run < RUNS; run++)); do
    rm -f "$work/copy.map"
    start=$(now)
    taskset -c "$CPU" wc -l "$inf" >/dev/null
    taskset -c "$CPU" cp "$work/ref.map" "$work/copy.map"
    echo $(($(now) - start)) >>"$work/floor.times"
    rm -f "$work/out.map"
    start=$(now)
    taskset -c "$CPU" "$drvlist" "$inf" "$work/out.map" >/dev/null 2>&1 || true
    echo $(($(now) - start)) >>"$work/run.times"
  done
  report_times "$inf" floor "$work/floor.times" drvlist "$work/run.times" x
done
