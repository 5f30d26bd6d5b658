#!/usr/bin/env bash
# Runs a cross-built Windows program under Wine: CTest's emulator for the Windows
# build. The Wine prefix lives in the build folder (the nearest folder above the
# current one that holds CMakeCache.txt) unless WINEPREFIX is set, and is made on
# first use without the Mono and Gecko installers, which would open dialogs.
set -euo pipefail

if [[ -z "${WINEPREFIX:-}" ]]; then
  dir=$PWD
  while [[ $dir != / && ! -f $dir/CMakeCache.txt ]]; do dir=$(dirname "$dir"); done
  [[ -f $dir/CMakeCache.txt ]] || dir=$PWD
  export WINEPREFIX=$dir/wine-prefix
fi
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
export WINEARCH=win64

if [[ ! -f $WINEPREFIX/system.reg ]]; then
  # Two tests starting at once must not both build the prefix.
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  [[ -f $WINEPREFIX/system.reg ]] || { wine wineboot --init >/dev/null 2>&1; wineserver --wait; }
  flock -u 9
fi

exec wine "$@"
