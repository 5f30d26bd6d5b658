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
start_updater "$updater" || exit 1

if ! wait_for_screen 60 shows_published_version "$work/screen.png"; then
  echo "the window never showed the published version; screenshot: $work/screen.png"
  exit 1
fi
press_button "$work/screen.png" || { echo "no button to press"; exit 1; }
wait_for_exit "$updater_pid" 60
status=$?
fail=0
[[ $status -eq 0 ]] || { echo "exit status $status (124: still running)"; cat "$work/err"; fail=1; }

# The setup program inherited standard output, so its own line follows line 5.
wait_for_line "$marker" '^arguments:' 10 || { echo "the setup program did not run"; exit 1; }
expect_output \
  "$(handoff_archive_found "$zip_path")" \
  "$(handoff_archive_opened)" \
  "$(handoff_extracted "$extracted")" \
  "$(handoff_checking_setup_program "$extracted/Quorvane_Setup.exe")" \
  "$(handoff_setup_program_found)" \
  "Quorvane demo setup program started (0 arguments); marker: $marker" || fail=1
printf '%s\n' "program: $extracted/Quorvane_Setup.exe" "folder: $work/cwd" "arguments: 0" >"$work/expected-marker"
cmp -s "$work/expected-marker" "$marker" || { echo "the setup program was started otherwise:"; diff "$work/expected-marker" "$marker"; fail=1; }
[[ -s $work/err ]] && { echo "unexpected standard error:"; cat "$work/err"; fail=1; }
((fail == 0)) && rm -rf "$work"
exit $fail
