#!/usr/bin/env bash
# Runs two drvlist binaries on the same INF files and reports every file on which their maps,
# standard output, standard error or exit statuses differ.
#
#   bench/differential.sh OLD NEW [FILE_OR_FOLDER...]
#
# Besides the files named, it converts GENERATED (default 3000) random INF files made by
# bench/random_inf.py, plain and verbose. Then NEW converts the generated files, and each
# folder named, as a driver pack, whose map must be the single-file maps of the same files
# joined, each after its ";INF file" line. Exits 1 when anything differs.
set -euo pipefail
cd "$(dirname "$0")/.."
old=$(realpath "$1")
new=$(realpath "$2")
shift 2
# The runs start in a folder of their own: every file or folder named is made absolute.
named=()
for path in "$@"; do named+=("$(realpath "$path")"); done
set -- "${named[@]}"
count=${GENERATED:-3000}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/generated"
python3 bench/random_inf.py "$count" "$work/generated"

run() { # BINARY INF OUT_PREFIX VERBOSE
  local status=0
  (cd "$work" && "$1" $4 "$2" run.map >"$3.out" 2>"$3.err") || status=$?
  echo "$status" >"$3.status"
  if [ -f "$work/run.map" ]; then mv "$work/run.map" "$3.map"; else : >"$3.map"; fi
}

checked=0
differ=0
while IFS= read -r -d '' inf; do
  for verbose in "" -v; do
    run "$old" "$inf" "$work/old" "$verbose"
    run "$new" "$inf" "$work/new" "$verbose"
    for part in map out err status; do
      if ! cmp -s "$work/old.$part" "$work/new.$part"; then
        echo "differs ($part${verbose:+, verbose}): $inf"
        differ=$((differ + 1))
        break
      fi
    done
    checked=$((checked + 1))
  done
done < <(find "$work/generated" "$@" -type f -print0)
echo "$checked runs, $differ with a difference"

# A pack's map against its files' own maps, joined in the pack's order (its -v run's
# "Reading" lines), every path as the pack run names it.
pack_differs=0
check_pack() { # FOLDER (below $work) NAME
  (cd "$work" && "$new" -v "$1" pack.map >pack.out 2>/dev/null) || {
    echo "pack run failed: $2"
    pack_differs=$((pack_differs + 1))
    return
  }
  : >"$work/joined.map"
  sed -n 's/^Reading "\(.*\)"$/\1/p' "$work/pack.out" | while IFS= read -r path; do
    rm -f "$work/one.map"
    (cd "$work" && "$new" "$path" one.map >/dev/null 2>&1) || true
    if [ -s "$work/one.map" ]; then
      printf ';INF file "%s"\r\n' "$path" >>"$work/joined.map"
      cat "$work/one.map" >>"$work/joined.map"
    fi
  done
  if ! cmp -s "$work/pack.map" "$work/joined.map"; then
    echo "pack differs from its joined maps: $2"
    pack_differs=$((pack_differs + 1))
  fi
}
# GENERATED=0 leaves the folder empty, and an empty folder is no pack either.
[ "$count" -gt 0 ] && check_pack generated generated
for folder in "$@"; do
  # A folder without INF files is no pack (the fuzzer's corpus names its files by their hash).
  if [ -d "$folder" ] && [ -n "$(find "$folder" -iname '*.inf' -print -quit)" ]; then
    rm -rf "$work/named"
    cp -R "$folder" "$work/named"
    check_pack named "$folder"
  fi
done
echo "packs: $pack_differs with a difference"
[ "$differ" -eq 0 ] && [ "$pack_differs" -eq 0 ]
