#!/usr/bin/env bash
# Runs a Windows program under Wine in a prefix of the build's own, and makes that prefix
# first when it is not there yet. Every step that starts Wine (test discovery, the tests,
# make same-maps) goes through here, so nothing depends on ~/.wine or on what an earlier run
# left behind.
#
#   tools/wine.sh PREFIX PROGRAM.exe [ARG...]   run the program
#   tools/wine.sh PREFIX                        only make the prefix
#
# Wine takes many seconds to make a prefix, and tests start it in parallel: the first caller
# makes it under a lock while the others wait, and a prefix is used only once it is complete.
set -euo pipefail
WINE=${DRVLIST_WINE:-/usr/lib/wine/wine64}
WINESERVER=${DRVLIST_WINESERVER:-/usr/lib/wine/wineserver64}
prefix=$1
shift
case $prefix in
/*) ;;
*) prefix=$PWD/$prefix ;;
esac
export WINEPREFIX=$prefix WINEDEBUG=-all
ready=$prefix/.drvlist-ready

if [ ! -e "$ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  flock 9
  if [ ! -e "$ready" ]; then
    # A prefix without the mark was left by a run that stopped while making it.
    rm -rf "$prefix"
    # No Mono or Gecko (the programs run here need neither, and Wine would ask to fetch them),
    # and no menu entries in the home folder.
    # What Wine says while it works would land in a test's output: it goes to a log, shown
    # only when making the prefix fails.
    if ! WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d' "$WINE" wineboot --init >"$prefix.log" 2>&1 ||
      ! "$WINESERVER" --wait >>"$prefix.log" 2>&1; then
      echo "could not make the Wine prefix $prefix:" >&2
      cat "$prefix.log" >&2
      exit 1
    fi
    touch "$ready"
  fi
  exec 9>&-
fi

[ $# -eq 0 ] && exit 0
# Asking a test program for its tests changes nothing, so a first start of Wine that fails
# under load (seen once: status 1, nothing printed) is tried again.
if [[ " $* " == *" --gtest_list_tests "* ]]; then
  for attempt in 1 2 3; do
    if listed=$("$WINE" "$@"); then
      printf '%s\n' "$listed"
      exit 0
    fi
    echo "Wine failed to list the tests (attempt $attempt)" >&2
    sleep 2
  done
  exit 1
fi
exec "$WINE" "$@"
