#!/usr/bin/env bash
# Times the whole drvlist binary on generated INF files against `wc -l` on the same files.
#
#   bench/run.sh [RUNS]        (default 5 runs of each command per file, alternating)
#
# Environment: BENCH_DIR (where the generated files go; default /tmp/drvlist-bench),
# SIZES (device lines; default "10000 100000 1000000"), SHAPES (default: all).
# Prints per file the median wall times, drvlist / wc -l, the time at 10x the size over the
# time at 1x, and drvlist's peak resident memory against the target of 1.3 x file + 16 MiB.
set -euo pipefail
cd "$(dirname "$0")/.."

RUNS=${1:-5}
BENCH_DIR=${BENCH_DIR:-/tmp/drvlist-bench}
SIZES=${SIZES:-"10000 100000 1000000"}
SHAPES=${SHAPES:-"realistic blank_keys malformed alternating long_lines no_devices"}

missing=()
[ -x /usr/bin/time ] || missing+=(time)
[ -f /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
command -v python3 >/dev/null 2>&1 || missing+=(python3)
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
fi

cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DDRVLIST_TESTS=OFF -DDRVLIST_BENCH=ON >/dev/null
cmake --build build/bench -j "$(nproc)" >/dev/null

mkdir -p "$BENCH_DIR"
for shape in $SHAPES; do
  for size in $SIZES; do
    file="$BENCH_DIR/$shape-$size.inf"
    [ -f "$file" ] || build/bench/bench/drvlist_generate "$shape" "$size" "$file"
  done
done

python3 - "$RUNS" "$BENCH_DIR" "$SIZES" "$SHAPES" <<'PY'
import os, statistics, subprocess, sys, time

runs, folder = int(sys.argv[1]), sys.argv[2]
sizes, shapes = sys.argv[3].split(), sys.argv[4].split()
drvlist = os.path.abspath("build/bench/drvlist")
out_map = os.path.join(folder, "out.map")

def wall(cmd):
    start = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start

def peak_kib(cmd):
    result = subprocess.run(["/usr/bin/time", "-v"] + cmd, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    for line in result.stderr.splitlines():
        if "Maximum resident set size" in line:
            return int(line.split()[-1])
    return -1

print(f"{'file':<26}{'MB':>8}{'drvlist ms':>12}{'wc -l ms':>10}{'ratio':>8}{'10x/1x':>8}"
      f"{'peak MiB':>10}{'limit MiB':>11}")
for shape in shapes:
    previous = None
    for size in sizes:
        inf = os.path.join(folder, f"{shape}-{size}.inf")
        conv = [drvlist, inf, out_map]
        count = ["wc", "-l", inf]
        wall(conv); wall(count)  # warm the page cache
        a, b = [], []
        for _ in range(runs):
            a.append(wall(conv))
            b.append(wall(count))
        t_conv, t_count = statistics.median(a), statistics.median(b)
        growth = f"{t_conv / previous:.1f}" if previous else "-"
        previous = t_conv
        megabytes = os.path.getsize(inf) / 1e6
        limit = (1.3 * os.path.getsize(inf) + 16 * 2**20) / 2**20
        peak = peak_kib(conv) / 1024
        print(f"{shape + '-' + size:<26}{megabytes:>8.1f}{t_conv * 1e3:>12.1f}{t_count * 1e3:>10.1f}"
              f"{t_conv / t_count:>8.1f}{growth:>8}{peak:>10.1f}{limit:>11.1f}")
PY
