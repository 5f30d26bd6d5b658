#!/usr/bin/env bash
# Closing the window ends the program at once with status 0, even while the
# version check, and then also the download stream, is blocked on a server that
# accepts and never answers. Command-line arguments change none of it: the same
# window, the same server asked, the same silent close.
set -uo pipefail
updater=$1 blackhole=$2 port=$3
. "$(dirname "$0")/blackhole.sh"
start_blackhole_desktop "$blackhole" "$port" || exit 1

# run_and_close <name> <press the button first: yes/no> [arguments of the updater...]
run_and_close() {
  local name=$1 press=$2 before pid status
  shift 2
  before=$(connections)
  "$updater" "$@" >"$work/out" 2>"$work/err" &
  pid=$!
  if ! timeout 20 xdotool search --sync --onlyvisible --name '^Quorvane$' >/dev/null; then
    echo "$name: the window did not appear"; cat "$work/err"; return 1
  fi
  local wanted=$((before + 1))
  if [[ $press == yes ]]; then
    pointer_aside
    wait_for_screen 20 shows_button "$work/screen.png" || { echo "$name: no button"; return 1; }
    press_button "$work/screen.png"
    wanted=$((before + 2))
  fi
  # Every exchange must be inside the never-answering server before we close.
  for _ in $(seq 100); do (($(connections) >= wanted)) && break; sleep 0.1; done
  (($(connections) >= wanted)) || { echo "$name: expected $wanted connections, saw $(connections)"; return 1; }

  wmctrl -c Quorvane
  wait_for_exit "$pid" 10
  status=$?
  local fail=0
  [[ $status -eq 0 ]] || { echo "$name: exit status $status after closing (124: still running)"; fail=1; }
  [[ -s $work/out ]] && { echo "$name: unexpected standard output:"; cat "$work/out"; fail=1; }
  [[ -s $work/err ]] && { echo "$name: unexpected standard error:"; cat "$work/err"; fail=1; }
  return $fail
}

fail=0
run_and_close "during the version check" no || fail=1
run_and_close "during the download" yes || fail=1
# Options a user might try, another server's origin and a file's name among them.
run_and_close "with arguments, during the download" yes --help -h /? --version \
  --origin=https://127.0.0.1:1 https://127.0.0.1:1 Quorvane_Setup.zip "" || fail=1
exit $fail
