#!/usr/bin/env bash
# Runs a cross-built Windows program under Wine: CTest's emulator for the Windows
# build. Unless WINEPREFIX is set, the Wine prefix is the build folder's
# (<build>/wine-prefix), the build folder being the nearest folder above the current
# one, or else above the program, that holds CMakeCache.txt; with neither, nothing is
# run. The prefix is made on first use without the Mono and Gecko installers, which
# would open dialogs.
#
# usage: wine-run.sh <program> [argument...]
#        wine-run.sh --help
set -euo pipefail
case ${1-} in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac  # the header above
(($# >= 1)) || { echo "usage: wine-run.sh <program> [argument...]" >&2; exit 2; }

build_folder_above() {  # folder: the nearest one at or above it that holds CMakeCache.txt
  local dir=$1
  while [[ $dir != / && ! -f $dir/CMakeCache.txt ]]; do dir=$(dirname "$dir"); done
  [[ -f $dir/CMakeCache.txt ]] && echo "$dir"
}

if [[ -z "${WINEPREFIX:-}" ]]; then
  build=$(build_folder_above "$PWD") || true
  if [[ -z $build && $1 == */* && -e $1 ]]; then build=$(build_folder_above "$(cd "$(dirname "$1")" && pwd)") || true; fi
  [[ -n $build ]] || { echo "wine-run: not in a build folder and $1 is in none: set WINEPREFIX" >&2; exit 2; }
  export WINEPREFIX=$build/wine-prefix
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
