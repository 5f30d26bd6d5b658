#!/usr/bin/env bash
# Runs a command, and everything it starts, with the wall clock moved by an offset in
# libfaketime's format (-30d, +0, ...). The monotonic clock is left alone: it measures
# intervals, not dates, and a faked one stalls the window's event loop, which waits
# on it (a click is then ignored for as long as the offset says, even at +0).
#
# usage: fake-clock.sh <offset> <command> [argument...]
#        fake-clock.sh --help
#
# The library is preloaded here rather than through the faketime command: that
# command names a semaphore after its own process ID and leaves it behind when it is
# killed, and a later one that is given the same ID then refuses to start at all.
set -euo pipefail
case ${1-} in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac  # the header above
(($# >= 2)) || { echo "usage: $0 <offset> <command> [argument...]" >&2; exit 2; }
library=''
for candidate in /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1; do
  if [[ -e $candidate ]]; then library=$candidate; break; fi
done
[[ -n $library ]] || { echo "fake-clock: libfaketime is not installed" >&2; exit 1; }
export FAKETIME=$1 FAKETIME_DONT_FAKE_MONOTONIC=1 LD_PRELOAD=$library${LD_PRELOAD:+:$LD_PRELOAD}
shift
exec "$@"
