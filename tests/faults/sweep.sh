#!/usr/bin/env bash
# Fails every system call of a real run in turn, and kills the run at each, and checks what
# each leaves behind:
#
#   tests/faults/sweep.sh DRVLIST [KILL_ROUNDS]
#
# For each way of writing a map (a new map, a replaced map, a map written in place, an
# update of each, and a driver pack's map replaced and updated on one thread), one run under strace lists the system calls; then, for each call and each
# of its occurrences, one run fails it (ENOSPC and EIO for writes, flushes and cuts, EACCES
# and EMFILE for opens, EIO for the rest) and one run is killed at it. After each run:
#  - status 0: the map is the whole new map;
#  - status 255: the map is the old one (a new map: absent or empty), except after "was written
#    but may not be on disk" (the new map) and "could not be removed" (the new map, the backup
#    named);
#  - killed: the map is the old or the new one; written in place, it may be neither only when
#    the backup beside it holds the old map;
#  - the INF files are untouched, and after an error no temporary file or backup is left;
#  - no death by any other signal.
# Then KILL_ROUNDS (default 20) kills at random moments of a large in-place write.
set -uo pipefail
DRVLIST=$(realpath "$1")
KILL_ROUNDS=${2:-20}
command -v strace >/dev/null || {
  echo "strace is missing"
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
runs=0
killed=""

# An INF whose map is a few chunks of an in-place write long, and an old map with a user's
# driver for update mode.
awk 'BEGIN { print "[Acme]"; for (i = 1; i <= 6000; i++) printf "%%K%%=Inst, PCI\\VEN_%04X&DEV_0001\r\n", i;
             print "[Strings]"; print "K=\"Card\"" }' >"$work/in.inf"
# The old map is longer than a chunk too, so that a kill mid-write finds neither map whole.
{
  printf '\r\nret="MINE.DOS"\r\nven=0001 "Acme"\r\ndev=0001\t"Card"\r\n'
  for ((i = 0; i < 6000; i++)); do printf '; a note of the map'"'"'s user, line %d\r\n' "$i"; done
} >"$work/old.map"
(cd "$work" && "$DRVLIST" in.inf new.map >/dev/null && cp old.map u.map &&
  "$DRVLIST" -u in.inf u.map >/dev/null && mv u.map new-update.map) || exit 1

# A driver pack of the INF twice, one of them in a subfolder.
make_pack() { # FOLDER
  mkdir -p "$1/pack/sub"
  cp "$work/in.inf" "$1/pack/sub/one.inf"
  cp "$work/in.inf" "$1/pack/Two.INF"
}
make_pack "$work"
(cd "$work" && "$DRVLIST" --jobs=1 pack new-pack.map >/dev/null && cp old.map u.map &&
  "$DRVLIST" --jobs=1 -u pack u.map >/dev/null && mv u.map new-pack-update.map) || exit 1

# Sets up one way of writing in a fresh folder $run: in.inf, and out.map as the way needs.
set_up() { # WAY
  rm -rf "$run"
  mkdir -p "$run"
  cp "$work/in.inf" "$run/in.inf"
  case $1 in
  new) ;;
  replace | update) cp "$work/old.map" "$run/out.map" ;;
  pack | pack_update)
    make_pack "$run"
    cp "$work/old.map" "$run/out.map"
    ;;
  in_place | update_in_place)
    cp "$work/old.map" "$run/out.map"
    ln "$run/out.map" "$run/other.map"
    ;;
  esac
}

args_of() { # WAY
  case $1 in
  update | update_in_place) echo "-u in.inf out.map" ;;
  pack) echo "--jobs=1 pack out.map" ;;
  pack_update) echo "--jobs=1 -u pack out.map" ;;
  *) echo "in.inf out.map" ;;
  esac
}

new_map_of() { # WAY
  case $1 in
  update | update_in_place) echo "$work/new-update.map" ;;
  pack) echo "$work/new-pack.map" ;;
  pack_update) echo "$work/new-pack-update.map" ;;
  *) echo "$work/new.map" ;;
  esac
}

is_old() { # WAY
  if [ "$1" = new ]; then
    [ ! -s "$run/out.map" ]
  else
    cmp -s "$run/out.map" "$work/old.map"
  fi
}

report() {
  echo "FAIL ($way, $what): $*"
  echo "  status $status; stderr: $(tr '\n' '|' <"$run/err" | head -c 300)"
  failures=$((failures + 1))
}

# Checks what the run in $run left; `killed` when it was killed on purpose.
check() { # WAY killed|error
  local new_map backup=$run/out.map.drvlist-old
  new_map=$(new_map_of "$1")
  cmp -s "$run/in.inf" "$work/in.inf" || report "the INF changed"
  if [ -d "$run/pack" ]; then
    cmp -s "$run/pack/sub/one.inf" "$work/in.inf" && cmp -s "$run/pack/Two.INF" "$work/in.inf" ||
      report "an INF of the pack changed"
  fi
  if [ "$2" = killed ] && [ "$status" = 137 ]; then
    if cmp -s "$run/out.map" "$new_map" || is_old "$1"; then
      [ -e "$backup" ] && ! cmp -s "$backup" "$work/old.map" && report "a backup that is not the old map"
    elif [ ! -e "$backup" ] || ! cmp -s "$backup" "$work/old.map"; then
      report "killed: a map neither old nor new, and no backup of the old one"
    fi
    return
  fi
  case $status in
  0)
    cmp -s "$run/out.map" "$new_map" || report "status 0 without the whole new map"
    ;;
  255)
    if grep -q "may not be on disk" "$run/err"; then
      cmp -s "$run/out.map" "$new_map" || report "not on disk, and not the new map"
    elif grep -q "could not be removed" "$run/err"; then
      cmp -s "$run/out.map" "$new_map" || report "backup kept, and not the new map"
      return
    else
      is_old "$1" || report "status 255 without the old map"
    fi
    ;;
  *)
    report "status $status"
    ;;
  esac
  [ -e "$backup" ] && report "a backup left after an error"
  [ -n "$(find "$run" -name '.drvlist-*' -print -quit)" ] && report "a temporary file left"
}

# The errors each call is failed with.
errors_of() { # CALL
  case $1 in
  write | pwrite64 | writev | fsync | fdatasync | ftruncate | fallocate) echo "ENOSPC EIO" ;;
  open | openat | openat2) echo "EACCES EMFILE" ;;
  *) echo "EIO" ;;
  esac
}

CALLS=open,openat,read,pread64,write,pwrite64,fsync,fdatasync,ftruncate,fallocate,close,fstat
CALLS+=,newfstatat,statx,rename,renameat,renameat2,linkat,unlinkat,flock,fcntl,ioctl,fchown
CALLS+=,fchmod,flistxattr,fgetxattr,fsetxattr,fremovexattr,readlinkat,mmap,munmap,madvise,lseek
CALLS+=,getdents64,dup

run=$work/run
for way in new replace in_place update update_in_place pack pack_update; do
  set_up "$way"
  # shellcheck disable=SC2046
  (cd "$run" && strace -f -qq -o "$work/trace" -e trace="$CALLS" "$DRVLIST" $(args_of "$way") \
    >/dev/null 2>&1)
  counts=$(sed -E 's/^[0-9]+ +//; s/\(.*//' "$work/trace" | grep -E '^[a-z0-9_]+$' | sort | uniq -c)
  tried=0
  declare -A statuses=()
  while read -r count call; do
    for ((k = 1; k <= count; k++)); do
      for error in $(errors_of "$call") KILL; do
        set_up "$way"
        if [ "$error" = KILL ]; then
          inject="inject=$call:signal=KILL:when=$k"
          what="kill at $call #$k"
        else
          inject="inject=$call:error=$error:when=$k"
          what="$call #$k fails with $error"
        fi
        # shellcheck disable=SC2046
        { (cd "$run" && exec strace -f -qq -o /dev/null -e trace="$call" -e "$inject" \
          "$DRVLIST" $(args_of "$way") >/dev/null 2>"$run/err"); } 2>/dev/null
        status=$?
        statuses[$status]=$((${statuses[$status]:-0} + 1))
        check "$way" "$([ "$error" = KILL ] && echo killed || echo error)"
        runs=$((runs + 1))
        tried=$((tried + 1))
      done
    done
  done <<<"$counts"
  summary=""
  for code in "${!statuses[@]}"; do summary+=" status $code: ${statuses[$code]};"; done
  echo "$way: $tried runs;$summary"
  unset statuses
done

# Kills at random moments of a large in-place write: the map is old or new, or the backup
# beside it holds the old map.
way=in_place
what="random kill"
awk 'BEGIN { print "[Acme]"; for (i = 1; i <= 200000; i++) printf "%%K%%=Inst, PCI\\VEN_%04X&DEV_%04X\r\n", i % 65536, i;
             print "[Strings]"; print "K=\"Card\"" }' >"$work/in.inf"
(cd "$work" && "$DRVLIST" in.inf new.map >/dev/null) || exit 1
# The kills fall anywhere in the time an uninterrupted run takes.
set_up in_place
started=$(date +%s%N)
(cd "$run" && "$DRVLIST" in.inf out.map >/dev/null 2>&1)
micros=$((($(date +%s%N) - started) / 1000 + 1))
for ((round = 0; round < KILL_ROUNDS; round++)); do
  set_up in_place
  delay=$(((RANDOM * 32768 + RANDOM) % micros))
  (cd "$run" && exec "$DRVLIST" in.inf out.map >/dev/null 2>"$run/err") &
  pid=$!
  sleep "$((delay / 1000000)).$(printf '%06d' $((delay % 1000000)))"
  kill -KILL "$pid" 2>/dev/null
  { wait "$pid"; } 2>/dev/null
  status=$?
  check in_place killed
  killed+=$([ "$status" = 137 ] && echo 1)
  runs=$((runs + 1))
done
echo "random kills: $KILL_ROUNDS runs within ${micros} µs, ${#killed} of them killed before the end"

echo "$runs runs, $failures failures"
[ "$failures" -eq 0 ]
