#!/usr/bin/env bash
# Times the whole drvlist binary against the floors of what any converter must do.
#
#   bench/run.sh [RUNS]        (default 5 runs of each command, alternating; medians)
#
# 1. The everyday run: every INF file of CORPUS (default ../shared/corpus/inf, when it is
#    there) converted one after another, each to a new map file, against `wc -l` on the same
#    files one after another.
# 2. Large INF files: generated files of each shape, each run writing a new map (the map path
#    does not exist before it), against the floor `wc -l INF` plus `cp MAP COPY` (a new file in
#    the same folder), timed one after the other. Printed per file: the median times, drvlist
#    over the floor and over `wc -l`, the time at 10x the size over the time at 1x, the cost of
#    replacing an existing map (flushed to disk first) over writing a new one, and drvlist's
#    peak resident memory against the target of 1.3 x file + 16 MiB.
# 3. A driver pack made from CORPUS, when it is there (bench/pack.sh).
#
# Environment: BENCH_DIR (where the generated files go; default /tmp/drvlist-bench),
# SIZES (device lines; default "10000 100000 1000000"), SHAPES (default: all), CORPUS.
set -euo pipefail
cd "$(dirname "$0")/.."

RUNS=${1:-5}
BENCH_DIR=${BENCH_DIR:-/tmp/drvlist-bench}
SIZES=${SIZES:-"10000 100000 1000000"}
SHAPES=${SHAPES:-"realistic blank_keys malformed alternating long_lines no_devices"}
CORPUS=${CORPUS:-../shared/corpus/inf}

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

python3 - "$RUNS" "$BENCH_DIR" "$SIZES" "$SHAPES" "$CORPUS" <<'PY'
import glob, os, shutil, statistics, subprocess, sys, time

runs, folder = int(sys.argv[1]), sys.argv[2]
sizes, shapes, corpus = sys.argv[3].split(), sys.argv[4].split(), sys.argv[5]
drvlist = os.path.abspath("build/bench/drvlist")
new_map = os.path.join(folder, "new.map")
old_map = os.path.join(folder, "old.map")
copy_map = os.path.join(folder, "copy.map")

def wall(cmd, before=None):
    if before:
        before()
    start = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start

def remove(*paths):
    for path in paths:
        if os.path.exists(path):
            os.remove(path)

def peak_kib(cmd):
    result = subprocess.run(["/usr/bin/time", "-v"] + cmd, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    for line in result.stderr.splitlines():
        if "Maximum resident set size" in line:
            return int(line.split()[-1])
    return -1

def medians(commands):
    """Runs each (command, before) in turn, `runs` times, and gives each one's median."""
    for command, before in commands:
        wall(command, before)  # warm the page cache
    times = [[] for _ in commands]
    for _ in range(runs):
        for i, (command, before) in enumerate(commands):
            times[i].append(wall(command, before))
    return [statistics.median(t) for t in times]

files = sorted(glob.glob(os.path.join(corpus, "*.inf"))) if os.path.isdir(corpus) else []
if files:
    maps = os.path.join(folder, "corpus-maps")
    def fresh_maps():
        shutil.rmtree(maps, ignore_errors=True)
        os.makedirs(maps)
    convert_all = ["bash", "-c", 'for f; do "$0" "$f" "$MAPS/${f##*/}.map"; done', drvlist] + files
    count_all = ["bash", "-c", 'for f; do wc -l "$f"; done', "wc"] + files
    os.environ["MAPS"] = maps
    t_conv, t_count = medians([(convert_all, fresh_maps), (count_all, None)])
    megabytes = sum(os.path.getsize(f) for f in files) / 1e6
    print(f"corpus: {len(files)} files, {megabytes:.1f} MB, one after another: drvlist "
          f"{t_conv * 1e3:.1f} ms, wc -l {t_count * 1e3:.1f} ms, ratio {t_conv / t_count:.2f} "
          f"(target 1.2)")
    print()

print(f"{'file':<24}{'MB':>7}{'drvlist':>9}{'wc -l':>8}{'+cp':>8}{'/floor':>8}{'/wc':>7}"
      f"{'10x/1x':>7}{'replace':>9}{'peak':>8}{'limit':>8}")
print(f"{'':<24}{'':>7}{'ms':>9}{'ms':>8}{'ms':>8}{'':>8}{'':>7}{'':>7}{'+ms':>9}"
      f"{'MiB':>8}{'MiB':>8}")
for shape in shapes:
    previous = None
    for size in sizes:
        inf = os.path.join(folder, f"{shape}-{size}.inf")
        remove(new_map)
        wall([drvlist, inf, new_map])
        shutil.copyfile(new_map, old_map)
        t_conv, t_count, t_copy, t_replace = medians([
            ([drvlist, inf, new_map], lambda: remove(new_map)),
            (["wc", "-l", inf], None),
            (["cp", new_map, copy_map], lambda: remove(copy_map)),
            ([drvlist, inf, old_map], None),
        ])
        floor = t_count + t_copy
        growth = f"{t_conv / previous:.1f}" if previous else "-"
        previous = t_conv
        megabytes = os.path.getsize(inf) / 1e6
        limit = (1.3 * os.path.getsize(inf) + 16 * 2**20) / 2**20
        remove(new_map)
        peak = peak_kib([drvlist, inf, new_map]) / 1024
        print(f"{shape + '-' + size:<24}{megabytes:>7.1f}{t_conv * 1e3:>9.1f}{t_count * 1e3:>8.1f}"
              f"{t_copy * 1e3:>8.1f}{t_conv / floor:>8.2f}{t_conv / t_count:>7.1f}{growth:>7}"
              f"{(t_replace - t_conv) * 1e3:>9.1f}{peak:>8.1f}{limit:>8.1f}")
        remove(new_map, old_map, copy_map)
PY

# 3. A driver pack: the corpus copied into nested folders, converted into one map on one
#    thread and on every core, against cat of every file and a shell loop (bench/pack.sh).
if [ -d "$CORPUS" ]; then
  echo
  BENCH_DIR=$BENCH_DIR CORPUS=$CORPUS bash bench/pack.sh "$RUNS"
fi
