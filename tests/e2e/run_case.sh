#!/usr/bin/env bash
# Runs one end-to-end case against the built binary and compares, byte for byte, what it
# printed, its exit status and the files it left.
#
#   run_case.sh DRVLIST CASE_DIR [crlf]
#
# With crlf (a Windows build, whose console ends lines in CR LF) the CR of every CR LF that
# the case printed is dropped before the comparison; the files are compared as they are.
#
# A case folder holds:
#   cmd      shell commands run in a fresh temporary folder; $DRVLIST is the binary
#   stdout   expected standard output after the banner (missing: nothing)
#   stderr   expected standard error (missing: nothing)
#   status   expected exit status (missing: 0)
#   after/   files expected in the temporary folder afterwards, compared byte for byte
# Every other file of the case is copied into the temporary folder before cmd runs.
set -u

DRVLIST=$(realpath "$1")
CASE=$(realpath "$2")
export DRVLIST CASE

BANNER=$'\nDRVLIST V2.05 - lists the PCI cards of a Windows INF file in a DOS driver map\nWith thanks to everyone who sent in INF files and tested the maps.\n'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for f in "$CASE"/*; do
  case $(basename "$f") in cmd | stdout | stderr | status | after) continue ;; esac
  cp -R "$f" "$work/"
done

(cd "$work" && bash -e "$CASE/cmd" >"$work/.stdout" 2>"$work/.stderr")
actual_status=$?
failed=0
if [ "${3:-}" = crlf ]; then
  for stream in stdout stderr; do
    sed -i 's/\r$//' "$work/.$stream"
  done
fi

show_diff() { # label expected actual
  echo "--- $1 differs (expected, then actual; ^M is CR, ^I is TAB):"
  diff <(cat -A "$2") <(cat -A "$3") | head -40
  failed=1
}

expected_status=0
[ -f "$CASE/status" ] && expected_status=$(cat "$CASE/status")
if [ "$actual_status" != "$expected_status" ]; then
  echo "--- exit status: expected $expected_status, got $actual_status"
  failed=1
fi

printf '%s' "$BANNER" >"$work/.banner"
banner_size=$(stat -c %s "$work/.banner")
if ! cmp -s -n "$banner_size" "$work/.banner" "$work/.stdout"; then
  show_diff "banner" "$work/.banner" <(head -c "$banner_size" "$work/.stdout")
fi
tail -c +"$((banner_size + 1))" "$work/.stdout" >"$work/.stdout.rest"

for stream in stdout stderr; do
  expected="$CASE/$stream"
  [ -f "$expected" ] || expected=/dev/null
  actual="$work/.$stream"
  [ "$stream" = stdout ] && actual="$work/.stdout.rest"
  cmp -s "$expected" "$actual" || show_diff "$stream" "$expected" "$actual"
done

if [ -d "$CASE/after" ]; then
  while IFS= read -r -d '' f; do
    rel=${f#"$CASE/after/"}
    if [ ! -e "$work/$rel" ]; then
      echo "--- file $rel: missing"
      failed=1
    elif ! cmp -s "$f" "$work/$rel"; then
      show_diff "file $rel" "$f" "$work/$rel"
    fi
  done < <(find "$CASE/after" -type f -print0)
fi

exit $failed
