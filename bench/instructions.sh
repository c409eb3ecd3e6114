#!/usr/bin/env bash
# Counts the instructions of whole drvlist runs with valgrind's callgrind, start-up included,
# and prints them per byte of each INF file. The count does not move with the machine's load,
# where times do.
#
#   bench/instructions.sh DRVLIST INF...
set -euo pipefail
drvlist=$(realpath "$1")
shift
command -v valgrind >/dev/null || { echo "bench/instructions.sh: needs valgrind" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for inf in "$@"; do
  count=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$drvlist" "$inf" \
            "$work/out.map" 2>&1 >/dev/null | awk '/Collected/ { gsub(",", "", $4); print $4 }')
  rm -f "$work/out.map"
  awk -v f="$(basename "$inf")" -v n="$count" -v b="$(stat -c %s "$inf")" \
    'BEGIN { printf "%-28s %13d instructions   %.2f a byte\n", f, n, n / b }'
done
