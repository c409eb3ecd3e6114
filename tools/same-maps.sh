#!/usr/bin/env bash
# Converts every INF file among the test suite's fixtures (and the bundled sample), and every
# driver pack among them (a folder named pack), with each build given and checks that every
# build writes the same map, byte for byte, as the first (a pack's paths aside, whose
# separators differ).
#
#   tools/same-maps.sh NAME=COMMAND ...
#   e.g. tools/same-maps.sh linux=build/test/drvlist "aarch64=qemu-aarch64 -L /usr/aarch64-linux-gnu build/aarch64/drvlist"
#
# Each run gets the same argument strings (in.inf out.map) in a fresh folder.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
compared=0
differed=0
while IFS= read -r -d '' inf; do
  first=""
  for build in "$@"; do
    name=${build%%=*}
    command=${build#*=}
    mkdir -p "$work/$name"
    cp "$inf" "$work/$name/in.inf"
    rm -f "$work/$name/out.map"
    (cd "$work/$name" && eval "$command" in.inf out.map >/dev/null 2>&1)
    if [ -z "$first" ]; then
      first=$name
    elif ! cmp -s "$work/$first/out.map" "$work/$name/out.map"; then
      echo "differs: ${inf#"$root"/} ($first and $name)"
      differed=$((differed + 1))
    fi
  done
  compared=$((compared + 1))
done < <(find "$root/tests/data" "$root/examples" -name '*.inf' -print0 | sort -z)
# Driver packs: the same map from every build, the separators in its paths aside.
while IFS= read -r -d '' pack; do
  first=""
  for build in "$@"; do
    name=${build%%=*}
    command=${build#*=}
    rm -rf "$work/$name/pack" "$work/$name/pack.map"
    cp -R "$pack" "$work/$name/pack"
    (cd "$work/$name" && eval "$command" pack pack.map >/dev/null 2>&1)
    sed -E '/^;(INF file|File) /s#\\#/#g' "$work/$name/pack.map" >"$work/$name/pack.slashes"
    if [ -z "$first" ]; then
      first=$name
    elif ! cmp -s "$work/$first/pack.slashes" "$work/$name/pack.slashes"; then
      echo "differs: ${pack#"$root"/} ($first and $name)"
      differed=$((differed + 1))
    fi
  done
  compared=$((compared + 1))
done < <(find "$root/tests/data" -type d -name pack -print0 | sort -z)
echo "$compared INF files and packs, $# builds: $differed differences"
[ "$differed" -eq 0 ]
