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

# FROM_DISK=1: the INF file is written back and dropped from the page cache, so that the run
# after this reads it from disk, as a user's first run of a file on disk does, and the timed
# runs find it in the page cache as that read left it. A file just written (a generated one)
# is held in small folios, which a mapping maps 4 KiB at a time; a file read from disk can be
# held in 2 MiB folios, which it maps 2 MiB at a time. Unset: the page cache is left as it is.
drop_from_page_cache() { # INF
  [ "${FROM_DISK:-0}" = 1 ] || return 0
  drop_cached_pages "$1"
}

# Writes a file back and drops it from the page cache, so that its next read is from disk.
drop_cached_pages() { # FILE
  sync "$1"
  dd if="$1" iflag=nocache count=0 status=none
}

# A copy of a binary to time, made now and read back from disk at its first run, so that the
# builds compared start alike. On this project's machine one binary, timed from two files,
# ran a third slower from one of them, run after run, and a new copy of it ran as fast as the
# other; the cause was not found.
fresh_copy() { # BINARY COPY
  cp "$1" "$2"
  drop_cached_pages "$2"
  echo "$2"
}
