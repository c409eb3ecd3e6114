#!/usr/bin/env bash
# Times update mode (-u) on generated maps whose every block has a user's driver: N blocks
# and 10 N blocks (the time must grow in proportion, within 12 x), and a hostile pair (an INF
# of 800 blocks that alternate on one card, against a map of 20,000 blocks for that card).
#
#   bench/update.sh [RUNS]       (default 3 runs of each; medians)
#
# Environment: BENCH_DIR (default /tmp/drvlist-bench), BLOCKS (default 50000).
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${1:-3}
BENCH_DIR=${BENCH_DIR:-/tmp/drvlist-bench}
BLOCKS=${BLOCKS:-50000}
mkdir -p "$BENCH_DIR"
make build >/dev/null
drvlist=$PWD/build/release/drvlist

# An INF of `lines` device lines that alternate between two vendors (so that each line opens a
# block), each card once, and the map of a plain run with every ret= set to a user's driver.
make_pair() { # NAME LINES
  awk -v n="$2" 'BEGIN { print "[Acme]"; for (i = 0; i < n; i++)
      printf "%%K%%=Inst, PCI\\VEN_%04X&DEV_%04X\r\n", 1 + i % 2, 1 + int(i / 2) % 65535;
    print "[Strings]"; print "K=\"Card\"" }' >"$BENCH_DIR/$1.inf"
  "$drvlist" "$BENCH_DIR/$1.inf" "$BENCH_DIR/$1.plain.map" >/dev/null
  awk '/^ret=/ { printf "ret=\"U%d\"\r\n", ++n; next } { print }' "$BENCH_DIR/$1.plain.map" \
    >"$BENCH_DIR/$1.map"
}

# The hostile pair: 800 blocks alternating on card 0001:0001 and another vendor's, against a
# map of 20,000 blocks for that card, each with a driver of its own.
make_hostile() {
  awk 'BEGIN { print "[Acme]"; for (i = 0; i < 800; i++)
      printf "%%K%%=Inst, PCI\\VEN_%04X&DEV_0001\r\n", 1 + i % 2 }' >"$BENCH_DIR/hostile.inf"
  awk 'BEGIN { for (i = 0; i < 20000; i++)
      printf "\r\n;Win95 driver: Inst. Please replace with your own DOS driver\r\nret=\"D%d\"\r\nven=0001 \"Acme\"\r\ndev=0001\r\n", i }' \
    >"$BENCH_DIR/hostile.map"
}

# The median time of RUNS updates of a copy of MAP with INF, in ms.
time_update() { # INF MAP
  local times=()
  for ((run = 0; run < RUNS; run++)); do
    cp "$2" "$BENCH_DIR/work.map"
    local start end
    start=$(date +%s%N)
    "$drvlist" -u "$1" "$BENCH_DIR/work.map" >/dev/null 2>"$BENCH_DIR/work.err" || true
    end=$(date +%s%N)
    times+=($(((end - start) / 1000000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$((RUNS / 2 + 1))p"
}

make_pair small "$BLOCKS"
make_pair large "$((BLOCKS * 10))"
make_hostile
small=$(time_update "$BENCH_DIR/small.inf" "$BENCH_DIR/small.map")
large=$(time_update "$BENCH_DIR/large.inf" "$BENCH_DIR/large.map")
hostile=$(time_update "$BENCH_DIR/hostile.inf" "$BENCH_DIR/hostile.map")
err_bytes=$(stat -c %s "$BENCH_DIR/work.err")
echo "| update | blocks | ms |"
echo "|---|---:|---:|"
echo "| a user's driver in every block | $BLOCKS | $small |"
echo "| a user's driver in every block | $((BLOCKS * 10)) | $large |"
echo "| hostile pair (stderr: $err_bytes bytes) | 800 against 20000 | $hostile |"
awk -v s="$small" -v l="$large" 'BEGIN { r = s > 0 ? l / s : 0;
  printf "10 x the blocks: %.1f x the time (%s)\n", r, r <= 12 ? "within 12 x" : "OVER 12 x" }'
