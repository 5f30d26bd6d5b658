#!/usr/bin/env bash
# The happy road of the Windows program under Wine: the local update server (a
# program of the build machine) publishes a release whose setup program carries an
# Authenticode signature; the development CA is added to Wine's trusted roots. The
# window shows the version, the button is clicked where it is drawn, and the updater
# ends with status 0 after lines 1 to 5, the setup program started with no
# arguments in the updater's current folder.
#   wine_happy_road_test.sh <tools dir> <updater.exe> <server> <demo setup.exe> <reference.exe>
#                           <trust_root.exe> <port> <publisher>
set -uo pipefail
tools=$1 updater=$2 server=$3 demo_setup=$4 reference=$5 trust_root=$6 port=$7 publisher=$8
here=$(cd "$(dirname "$0")" && pwd)
. "$here/road.sh"
wine_run=$here/../windows/wine-run.sh
use_build_wine_prefix "$updater"
road_init "$tools" "$server" "$demo_setup" "$port" "$publisher" || exit 1
version='2.4.1 "Aurora"'

# Wine maps the drive Z: onto the root of the file system.
windows_path() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }

openssl x509 -in "$ca/ca.crt" -outform DER -out "$work/ca.der"
"$wine_run" "$trust_root" "$(windows_path "$work/ca.der")" || { echo "cannot trust the test CA in Wine"; exit 1; }
temp=$("$wine_run" cmd /c echo %TEMP% | tr -d '\r\n')
[[ -n $temp ]] || { echo "no temporary folder in Wine"; exit 1; }
zip_path="$temp\\Quorvane_Update.zip"
extracted="$temp\\Quorvane_Extracted"

capture_reference "$wine_run" "$reference" "$version" || exit 1
release "$work/release" "$version" || exit 1
start_server "$work/release" || exit 1

(cd "$work/cwd" && QUORVANE_DEMO_MARKER=$(windows_path "$marker") exec "$wine_run" "$updater") >"$work/out" 2>"$work/err" &
updater_pid=$!
desktop_pids+=("$updater_pid")
if ! wait_for_screen 60 shows_published_version "$work/screen.png"; then
  echo "the window never showed the published version; screenshot: $work/screen.png"
  cat "$work/err"
  exit 1
fi
press_button "$work/screen.png" || { echo "no button to press"; exit 1; }
wait_for_exit "$updater_pid" 90
status=$?
fail=0
[[ $status -eq 0 ]] || { echo "exit status $status (124: still running)"; cat "$work/err"; fail=1; }

wait_for_line "$marker" '^arguments:' 20 || { echo "the setup program did not run"; cat "$work/out"; exit 1; }
head -n 5 "$work/out" >"$work/out5"
printf '%s\n' \
  "$(handoff_archive_found "$zip_path")" \
  "$(handoff_archive_opened)" \
  "$(handoff_extracted "$extracted")" \
  "$(handoff_checking_setup_program "$extracted\\Quorvane_Setup.exe")" \
  "$(handoff_setup_program_found)" >"$work/expected"
cmp -s "$work/expected" "$work/out5" || { echo "lines 1 to 5 differ:"; diff "$work/expected" "$work/out5" | cat -A; fail=1; }
printf '%s\n' "program: $extracted\\Quorvane_Setup.exe" "folder: $(windows_path "$work/cwd")" "arguments: 0" >"$work/expected-marker"
cmp -s "$work/expected-marker" "$marker" || { echo "the setup program was started otherwise:"; diff "$work/expected-marker" "$marker"; fail=1; }
((fail == 0)) && rm -rf "$work"
exit $fail
