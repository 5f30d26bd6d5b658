#!/usr/bin/env bash
# One update driven by a screen reader's client on Linux: with a session bus and
# the accessibility bus started here, an AT-SPI client (pyatspi) finds the window,
# reads its texts and its button, presses the button through its "click" action
# and reads the progress while the server sends the archive slowly. The update
# then ends as always, with status 0.
#   atspi_road_test.sh <tools dir> <updater> <server> <demo setup> <port> <publisher>
set -uo pipefail
tools=$1 updater=$2 server=$3 demo_setup=$4 port=$5 publisher=$6
. "$(dirname "$0")/road.sh"
road_init "$tools" "$server" "$demo_setup" "$port" "$publisher" || exit 1
version='2.4.1 "Aurora"'

release "$work/release" "$version" || exit 1
# About six seconds for the archive, so the client can read the bar as it fills.
size=$(stat -c %s "$work/release/downloads/Quorvane_Setup.zip")
# The version arrives after two seconds, so the client hears "Checking..." change.
start_server "$work/release" --rate-bytes-per-second $((size / 6 + 1)) --version-delay-ms 2000 || exit 1

start_session_bus "$work/runtime" || exit 1

start_updater "$updater" || exit 1
fail=0
# Debian's own Python, which python3-pyatspi installs into.
line() { printf 'Latest Available Version: %s | Professional Engine & Analytics Tool' "$1"; }
/usr/bin/python3 "$(dirname "$0")/atspi_client.py" "$(line Checking...)" "$(line "$version")" || fail=1

wait_for_exit "$updater_pid" 60
status=$?
[[ $status -eq 0 ]] || { echo "exit status $status (124: still running)"; cat "$work/err"; fail=1; }
wait_for_line "$marker" '^arguments:' 10 || { echo "the setup program did not run"; fail=1; }
[[ -s $work/err ]] && { echo "unexpected standard error:"; cat "$work/err"; fail=1; }
((fail == 0)) && rm -rf "$work"
exit $fail
