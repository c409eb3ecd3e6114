# shellcheck shell=bash
# What bench/compare.sh and bench/floor.sh share: sourced, not run.

# The minimum and the median of the numbers in a file, one a line.
min_median() { # FILE
  sort -n "$1" | awk '{ v[NR] = $1 } END { print v[1], v[int((NR + 1) / 2)] }'
}

# One line for an INF file: the minimum and the median of two sets of runs (ns, one a line),
# in ms, and the second over the first for each.
report_times() { # INF FIRST_LABEL FIRST_TIMES SECOND_LABEL SECOND_TIMES RATIO_LABEL
  local first_min first_median second_min second_median
  read -r first_min first_median < <(min_median "$3")
  read -r second_min second_median < <(min_median "$5")
  awk -v f="$(basename "$1")" -v l1="$2" -v l2="$4" -v r="$6" -v a="$first_min" \
    -v b="$second_min" -v c="$first_median" -v d="$second_median" 'BEGIN {
      printf "%-26s minimum: %s %7.1f ms, %s %7.1f ms, %s %.3f   median: %s %7.1f ms, %s %7.1f ms, %s %.3f\n",
        f, l1, a / 1e6, l2, b / 1e6, r, b / a, l1, c / 1e6, l2, d / 1e6, r, d / c }'
}
