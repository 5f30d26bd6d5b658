#!/usr/bin/env bash
# One update heard through Orca, the screen reader blind Linux users run, with its
# debug log telling what it says. First a GTK window with two buttons, which Orca
# is known to read: its frame, and after Tab the second button. Then the updater:
# its frame and its focused button when it comes up; after Tab the key echoed and
# nothing else (the focus stays on the only button), and Orca's "where am I" (the
# keypad's Enter, which Orca takes: no download starts) names the button and its
# role; after Enter the downloading screen with the bar's percentage, then a later
# percentage. The update ends as always; a window opened after the updater has
# gone is still read, so Orca was not left stuck.
#   screen_reader_road_test.sh <tools dir> <updater> <server> <demo setup> <port> <publisher> [<control window>]
# Exits 77 (skipped) only where Orca cannot run at all.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../gui/screen_reader.sh"
run_in_own_pid_namespace "$0" "$@"
missing=$(screen_reader_missing)
[[ -z $missing ]] || { echo "SKIP: Orca cannot run here, not installed: $missing"; exit 77; }

tools=$1 updater=$2 server=$3 demo_setup=$4 port=$5 publisher=$6
control_window=${7:-$here/../gui/control_window.py}
. "$here/road.sh"
road_init "$tools" "$server" "$demo_setup" "$port" "$publisher" || exit 1
version='2.4.1 "Aurora"'
release "$work/release" "$version" || exit 1
# About fourteen seconds for the archive: Orca tells a bar's value at most every ten.
size=$(stat -c %s "$work/release/downloads/Quorvane_Setup.zip")
start_server "$work/release" --rate-bytes-per-second $((size / 14 + 1)) || exit 1
start_screen_reader "$work/reader"
status=$?
((status == 0)) || exit $status

fail=0
failed() {
  echo "$1; Orca said since:"
  spoken_since "$2" | sed 's/^/  /'
  fail=1
}

# control <title>: the GTK window, active, and read. GTK's window can take the focus
# before its bridge is on the bus, and Orca then reads its focused button without
# its frame: either tells that Orca reads it.
control() {
  /usr/bin/python3 "$control_window" "$1" >/dev/null 2>&1 &
  control_pid=$!
  desktop_pids+=("$control_pid")
  local window
  window=$(timeout 20 xdotool search --sync --onlyvisible --name "^$1\$" | head -1)
  [[ -n $window ]] && xdotool windowactivate --sync "$window" 2>/dev/null
  wait_spoken "$mark" "^($1 frame|First Button push button)\\.\$" 30
}

mark=$(speech_mark)
control "Control Before" || failed "the control window was not read" "$mark"
mark=$(speech_mark)
xdotool key Tab
wait_spoken "$mark" '^Second Button push button\.$' 10 || failed "Tab in the control window was not read" "$mark"
kill "$control_pid"
wait "$control_pid" 2>/dev/null
((fail == 0)) || { echo "the screen reader itself does not work here: the updater was not tried"; exit 1; }

mark=$(speech_mark)
start_updater "$updater" || exit 1
window=$(xdotool search --onlyvisible --name '^Quorvane$' | head -1)
xdotool windowactivate --sync "$window" 2>/dev/null
wait_spoken "$mark" '^Quorvane frame\.$' 30 || failed "the updater's frame was not read" "$mark"
wait_spoken "$mark" '^Start Download Latest Version push button\.$' 10 ||
  failed "the updater's focused button was not read" "$mark"

# Tab keeps the focus on the only button: the key is echoed, nothing else is said.
mark=$(speech_mark)
xdotool key Tab
wait_spoken "$mark" '^tab *$' 10 || failed "Orca did not hear Tab in the updater's window" "$mark"
sleep 1
said=$(spoken_since "$mark" | grep -v '^tab *$')
[[ -z $said ]] || failed "Tab on the only button was announced as a change" "$mark"
mark=$(speech_mark)
xdotool key KP_Enter
wait_spoken "$mark" '^Start Download Latest Version push button\.$' 10 ||
  failed "Orca's where am I did not name the focused button" "$mark"
sleep 1
! grep -q 'Quorvane_Setup.zip' "$work/server.log" || { echo "the keypad's Enter, Orca's own, also started the download"; fail=1; }

mark=$(speech_mark)
xdotool key Return
wait_spoken "$mark" '^Latest Version Downloading\.\.\. [0-9]+ percent\.$' 20 ||
  failed "Enter did not take the focus to the download's progress bar" "$mark"
wait_spoken "$mark" '^([1-9][0-9]?|100) percent\.$' 30 || failed "no progress was read during the download" "$mark"

wait_for_exit "$updater_pid" 60
status=$?
[[ $status -eq 0 ]] || { echo "exit status $status (124: still running)"; cat "$work/err"; fail=1; }
wait_for_line "$marker" '^arguments:' 10 || { echo "the setup program did not run"; fail=1; }
[[ -s $work/err ]] && { echo "unexpected standard error:"; cat "$work/err"; fail=1; }

mark=$(speech_mark)
control "Control After" || failed "a window after the updater was not read" "$mark"

((fail == 0)) && rm -rf "$work"
exit $fail
