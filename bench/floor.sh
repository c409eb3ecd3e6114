#!/usr/bin/env bash
# Times a drvlist binary against the floor of each INF file, interleaved and pinned to one CPU:
# the floor is `wc -l INF` plus `cp MAP COPY` (a new copy of the map drvlist writes), then
# drvlist itself writes a new map. Prints the minimum of RUNS runs of each (default 11), in ms,
# and drvlist over the floor.
#
#   bench/floor.sh DRVLIST INF...        (environment: RUNS, CPU (default 0))
set -euo pipefail
drvlist=$(realpath "$1")
shift
RUNS=${RUNS:-11}
CPU=${CPU:-0}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s%N; }

for inf in "$@"; do
  "$drvlist" "$inf" "$work/ref.map" >/dev/null 2>&1 || true  # the map the floor copies
  best_floor= best_run=
  for ((run = 0; run < RUNS; run++)); do
    rm -f "$work/copy.map"
    start=$(now)
    taskset -c "$CPU" wc -l "$inf" >/dev/null
    taskset -c "$CPU" cp "$work/ref.map" "$work/copy.map"
    t=$(($(now) - start))
    [ -z "$best_floor" ] || [ "$t" -lt "$best_floor" ] && best_floor=$t
    rm -f "$work/out.map"
    start=$(now)
    taskset -c "$CPU" "$drvlist" "$inf" "$work/out.map" >/dev/null 2>&1 || true
    t=$(($(now) - start))
    [ -z "$best_run" ] || [ "$t" -lt "$best_run" ] && best_run=$t
  done
  awk -v f="$(basename "$inf")" -v a="$best_floor" -v b="$best_run" \
    'BEGIN { printf "%-28s floor %8.1f ms   drvlist %8.1f ms   x %.2f\n", f, a / 1e6, b / 1e6, b / a }'
done
