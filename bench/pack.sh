#!/usr/bin/env bash
# Times a driver pack: the corpus INF files copied into nested folders, COPIES times over
# (default 30: 1,200 files of the 40-file corpus, about 230 MB), converted into one map.
#
#   bench/pack.sh [RUNS]        (default 3 runs of each; medians)
#
# Against the floor (cat of every file to /dev/null, one process) and what users did before
# (a shell loop that runs drvlist once per file and appends each map), with --jobs=1 and on
# every core. Environment: BENCH_DIR (default /tmp/drvlist-bench), CORPUS, COPIES.
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${1:-3}
BENCH_DIR=${BENCH_DIR:-/tmp/drvlist-bench}
CORPUS=${CORPUS:-../shared/corpus/inf}
COPIES=${COPIES:-30}
make build >/dev/null
drvlist=$PWD/build/release/drvlist
pack=$BENCH_DIR/pack
rm -rf "$pack"
for ((copy = 0; copy < COPIES; copy++)); do
  folder=$pack/vendor$((copy % 5))/set$copy/drivers
  mkdir -p "$folder"
  cp "$CORPUS"/*.inf "$folder/"
done
files=$(find "$pack" -type f -name '*.inf' | wc -l)
bytes=$(du -sb "$pack" | cut -f1)

# The median time of RUNS runs of a command, in ms; each run writes a new map.
median_ms() {
  local times=()
  for ((run = 0; run < RUNS; run++)); do
    rm -f "$BENCH_DIR/pack.map"
    local start
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    times+=($((($(date +%s%N) - start) / 1000000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$((RUNS / 2 + 1))p"
}

loop() {
  find "$pack" -type f -name '*.inf' -print0 | sort -z | while IFS= read -r -d '' inf; do
    "$drvlist" "$inf" "$BENCH_DIR/one.map" && cat "$BENCH_DIR/one.map"
  done >"$BENCH_DIR/pack.map"
}
floor=$(median_ms sh -c "find '$pack' -type f -name '*.inf' -exec cat {} + >/dev/null")
shell_loop=$(median_ms loop)
one=$(median_ms "$drvlist" --jobs=1 "$pack" "$BENCH_DIR/pack.map")
all=$(median_ms "$drvlist" "$pack" "$BENCH_DIR/pack.map")
cores=$(nproc)
echo "pack: $files INF files, $((bytes / 1000000)) MB; $cores cores"
echo "| run | ms |"
echo "|---|---:|"
echo "| floor: cat of every file | $floor |"
echo "| shell loop, one drvlist per file | $shell_loop |"
echo "| drvlist --jobs=1 | $one |"
echo "| drvlist, every core | $all |"
awk -v f="$floor" -v l="$shell_loop" -v o="$one" -v a="$all" -v c="$cores" 'BEGIN {
  want = 0.8 * (c < 8 ? c : 8);
  printf "every core: %.1f x faster than --jobs=1 (target %.1f x)\n", o / a, want;
  printf "--jobs=1: %.1f x faster than the shell loop (target 5 x)\n", l / o;
  printf "--jobs=1: %.2f x the floor (target at most 2 x)\n", o / f }'
