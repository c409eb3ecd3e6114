#!/usr/bin/env bash
# Converts every INF file among the test suite's fixtures (and the bundled sample), and every
# driver pack among them (a folder named pack), with each build given and checks that every
# build writes the same map, byte for byte, as the first (a pack's paths aside, whose
# separators differ).
#
#   tools/same-maps.sh NAME=COMMAND ...
#   e.g. tools/same-maps.sh linux=build/test/drvlist "aarch64=qemu-aarch64 -L /usr/aarch64-linux-gnu build/aarch64/drvlist"
#
# Each run gets the same argument strings (in.inf or pack, then out.map) in its own folder.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
compared=0
differed=0

# Runs one build's COMMAND on AS in the build's folder NAME, writing out.map there.
convert_in() { # NAME COMMAND AS
  (cd "$work/$1" && eval "$2" "$3" out.map >/dev/null 2>&1)
}

# Converts SOURCE (an INF file, or a pack's folder) copied as AS into each build's folder, and
# compares each map with the first build's. A pack's paths are compared with / as separator.
compare_builds() { # SOURCE AS BUILD...
  local source=$1 as=$2 first="" build name command
  shift 2
  for build in "$@"; do
    name=${build%%=*}
    command=${build#*=}
    mkdir -p "$work/$name"
    rm -rf "${work:?}/$name/$as" "$work/$name/out.map"
    cp -R "$source" "$work/$name/$as"
    convert_in "$name" "$command" "$as"
    # A run that leaves no map where the first build wrote one is made once more: Wine now and
    # then fails to start at all under load (status 1, nothing run). A build that truly writes
    # no map writes none the second time either, and is counted as differing.
    if [ -n "$first" ] && [ -e "$work/$first/out.map" ] && [ ! -e "$work/$name/out.map" ]; then
      echo "no map from $name for ${source#"$root"/}: run again" >&2
      sleep 1
      convert_in "$name" "$command" "$as"
    fi
    sed -E '/^;(INF file|File) /s#\\#/#g' "$work/$name/out.map" >"$work/$name/out.slashes"
    if [ -z "$first" ]; then
      first=$name
    elif ! cmp -s "$work/$first/out.slashes" "$work/$name/out.slashes"; then
      echo "differs: ${source#"$root"/} ($first and $name)"
      differed=$((differed + 1))
    fi
  done
  compared=$((compared + 1))
}

while IFS= read -r -d '' inf; do
  compare_builds "$inf" in.inf "$@"
done < <(find "$root/tests/data" "$root/examples" -name '*.inf' -print0 | sort -z)
while IFS= read -r -d '' pack; do
  compare_builds "$pack" pack "$@"
done < <(find "$root/tests/data" -type d -name pack -print0 | sort -z)
echo "$compared INF files and packs, $# builds: $differed differences"
[ "$differed" -eq 0 ]
