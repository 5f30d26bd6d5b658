#!/usr/bin/env bash
# Runs a command, and everything it starts, with the clock moved by an offset in
# libfaketime's format (-30d, +0, ...):
#   fake-clock.sh <offset> <command> [argument...]
# The library is preloaded here rather than through the faketime command: that
# command names a semaphore after its own process ID and leaves it behind when it is
# killed, and a later one that is given the same ID then refuses to start at all.
set -euo pipefail
(($# >= 2)) || { echo "usage: $0 <offset> <command> [argument...]" >&2; exit 2; }
library=''
for candidate in /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1; do
  if [[ -e $candidate ]]; then library=$candidate; break; fi
done
[[ -n $library ]] || { echo "fake-clock: libfaketime is not installed" >&2; exit 1; }
export FAKETIME=$1 LD_PRELOAD=$library${LD_PRELOAD:+:$LD_PRELOAD}
shift
exec "$@"
