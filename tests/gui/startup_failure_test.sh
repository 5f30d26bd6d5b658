#!/usr/bin/env bash
# Start-up failures: one "Error: " line on standard error, nothing on standard output,
# status 1, and the initial tasks dropped: the version check never reaches the server.
set -uo pipefail
updater=$1 blackhole=$2 port=$3 no_threads=$4
. "$(dirname "$0")/blackhole.sh"
fail=0

check() {  # check <name> <expected stderr prefix> <status>
  local status=$3
  if [[ $status -ne 1 ]]; then echo "$1: exit status $status, expected 1"; fail=1; fi
  if [[ -s $out ]]; then echo "$1: standard output not empty:"; cat "$out"; fail=1; fi
  if [[ $(wc -l <"$err") -ne 1 || $(head -c ${#2} "$err") != "$2" || $(tail -c 2 "$err") != ")" ]]; then
    echo "$1: standard error is not one '$2...)' line:"; cat "$err"; fail=1
  fi
  # A version check that had started would have connected by now.
  sleep 1
  if (($(connections) != 0)); then echo "$1: the version check reached the server"; fail=1; fi
}

# A display of 16-bit colour: the window can be made, but not drawn into.
start_blackhole_desktop "$blackhole" "$port" -screen 0 1280x800x16 || exit 1
out=$work/out err=$work/err

# No display at all: the window cannot be made.
env -u DISPLAY -u WAYLAND_DISPLAY "$updater" >"$out" 2>"$err"
check "no display" "Error: WindowCreationFailed(" $?

# The window system is there but no renderer can be made.
"$updater" >"$out" 2>"$err"
check "16-bit colour" "Error: GraphicsCreationFailed(" $?

# No thread can be made: the executor fails first, with the system's reason.
LD_PRELOAD=$no_threads "$updater" >"$out" 2>"$err"
check "no threads" "Error: ExecutorCreationFailed(" $?
expected="Error: ExecutorCreationFailed($(LD_PRELOAD= perl -e '$! = 11; print "$!"') (os error 11))"
[[ $(cat "$err") == "$expected" ]] || { echo "no threads: expected '$expected', got '$(cat "$err")'"; fail=1; }

# Neither: the display is reached for first, but its absence fails the window, which
# comes after the executor.
env -u DISPLAY -u WAYLAND_DISPLAY LD_PRELOAD=$no_threads "$updater" >"$out" 2>"$err"
check "no display and no threads" "Error: ExecutorCreationFailed(" $?

exit $fail
