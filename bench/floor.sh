#!/usr/bin/env bash
# Times a drvlist binary against the floor of each INF file, interleaved and pinned to one CPU:
# the floor is `wc -l INF` plus `cp MAP COPY` (a new copy of the map drvlist writes), then
# drvlist itself writes a new map. Prints the minimum and the median of RUNS runs of each
# (default 11), in ms, and drvlist over the floor for both.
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

# The minimum and the median of the numbers in a file, one a line.
min_median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[1], v[int((NR + 1) / 2)] }'; }

for inf in "$@"; do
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
  read -r floor_min floor_median < <(min_median "$work/floor.times")
  read -r run_min run_median < <(min_median "$work/run.times")
  awk -v f="$(basename "$inf")" -v a="$floor_min" -v b="$run_min" -v c="$floor_median" \
    -v d="$run_median" 'BEGIN {
      printf "%-26s minimum: floor %7.1f ms, drvlist %7.1f ms, x %.2f   median: floor %7.1f ms, drvlist %7.1f ms, x %.2f\n",
        f, a / 1e6, b / 1e6, b / a, c / 1e6, d / 1e6, d / c }'
done
