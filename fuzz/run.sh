#!/usr/bin/env bash
# Builds the libFuzzer target with clang++ and runs it, seeded with the golden test inputs.
#
#   fuzz/run.sh [SECONDS]       (default 60)
#
# New inputs that found new paths stay in build/fuzz/corpus for the next run; a crash leaves
# its input as build/fuzz/crash-* and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN=${1:-60}

cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDRVLIST_FUZZ=ON -DDRVLIST_TESTS=OFF -DDRVLIST_WERROR=ON >/dev/null
cmake --build build/fuzz --target drvlist_fuzz -j "$(nproc)"

seeds=build/fuzz/seeds
rm -rf "$seeds"
mkdir -p "$seeds" build/fuzz/corpus
n=0
while IFS= read -r -d '' file; do
  n=$((n + 1))
  cp "$file" "$seeds/seed-$n"
done < <(find tests/data examples -type f \( -name '*.inf' -o -name '*.bin' -o -name '*.map' \) -size -64k -print0)

build/fuzz/fuzz/drvlist_fuzz -max_total_time="$SECONDS_TO_RUN" -max_len=8192 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=build/fuzz/ \
  build/fuzz/corpus "$seeds"
