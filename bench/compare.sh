#!/usr/bin/env bash
# Times two drvlist builds on the same INF files, interleaved and pinned to one CPU, each run
# writing a new map; prints the minimum of RUNS runs of each (default 21), in ms.
#
#   bench/compare.sh OLD NEW INF...        (environment: RUNS, CPU (default 0))
set -euo pipefail
old=$(realpath "$1")
new=$(realpath "$2")
shift 2
RUNS=${RUNS:-21}
CPU=${CPU:-0}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One timed run, in ns.
time_run() { # BINARY INF
  rm -f "$work/out.map"
  local start
  start=$(date +%s%N)
  taskset -c "$CPU" "$1" "$2" "$work/out.map" >/dev/null 2>&1 || true
  echo $(($(date +%s%N) - start))
}

for inf in "$@"; do
  best_old= best_new=
  for ((run = 0; run < RUNS; run++)); do
    t=$(time_run "$old" "$inf")
    [ -z "$best_old" ] || [ "$t" -lt "$best_old" ] && best_old=$t
    t=$(time_run "$new" "$inf")
    [ -z "$best_new" ] || [ "$t" -lt "$best_new" ] && best_new=$t
  done
  awk -v f="$(basename "$inf")" -v o="$best_old" -v n="$best_new" \
    'BEGIN { printf "%-28s old %8.1f ms   new %8.1f ms   new/old %.2f\n", f, o / 1e6, n / 1e6, n / o }'
done
