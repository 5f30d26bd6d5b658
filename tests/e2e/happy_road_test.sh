#!/usr/bin/env bash
# The whole road of one update with the real program: the window shows the version
# the server publishes, the button (found where the layout draws it) is clicked, the
# archive is downloaded, extracted and its signed setup program started, and the
# updater ends with status 0 after lines 1 to 5. With a clock offset, the updater runs
# under tests/support/fake-clock.sh: the window must take the click all the same.
#   happy_road_test.sh <tools dir> <updater> <server> <demo setup> <reference screen> <port> <publisher> [<clock offset>]
set -uo pipefail
tools=$1 updater=$2 server=$3 demo_setup=$4 reference=$5 port=$6 publisher=$7
. "$(dirname "$0")/road.sh"
road_init "$tools" "$server" "$demo_setup" "$port" "$publisher" || exit 1
updater_clock=${8-}
version='2.4.1 "Aurora"'

capture_reference "$reference" "$version" || exit 1
release "$work/release" "$version" || exit 1
start_server "$work/release" || exit 1
update_through_window "$updater" || exit 1
rm -rf "$work"
