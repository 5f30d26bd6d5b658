#!/usr/bin/env bash
# Start-up failures: one "Error: " line on standard error, nothing on standard output, status 1.
set -uo pipefail
updater=$1
. "$(dirname "$0")/desktop.sh"
fail=0
out=$(mktemp) err=$(mktemp)

check() {  # check <name> <expected stderr prefix> <status>
  local status=$3
  if [[ $status -ne 1 ]]; then echo "$1: exit status $status, expected 1"; fail=1; fi
  if [[ -s $out ]]; then echo "$1: standard output not empty:"; cat "$out"; fail=1; fi
  if [[ $(wc -l <"$err") -ne 1 || $(head -c ${#2} "$err") != "$2" || $(tail -c 2 "$err") != ")" ]]; then
    echo "$1: standard error is not one '$2...)' line:"; cat "$err"; fail=1
  fi
}

# No display at all: the window cannot be made.
env -u DISPLAY -u WAYLAND_DISPLAY "$updater" >"$out" 2>"$err"
check "no display" "Error: WindowCreationFailed(" $?

# A display without OpenGL: the window system is there but no renderer can be made.
start_desktop -extension GLX
"$updater" >"$out" 2>"$err"
check "no OpenGL" "Error: GraphicsCreationFailed(" $?

exit $fail
