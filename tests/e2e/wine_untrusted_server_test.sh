#!/usr/bin/env bash
# The Windows program under Wine against an update server whose CA the Wine prefix
# does not trust (Wine's own TLS layer would accept it): the window shows
# "Server Error", nothing is written on standard output, and the run's update log
# names the refused certificate.
#   wine_untrusted_server_test.sh <tools dir> <updater.exe> <server> <demo setup.exe> <reference.exe> <port> <publisher>
set -uo pipefail
tools=$1 updater=$2 server=$3 demo_setup=$4 reference=$5 port=$6 publisher=$7
here=$(cd "$(dirname "$0")" && pwd)
. "$here/road.sh"
wine_run=$here/../windows/wine-run.sh
use_build_wine_prefix "$updater"
# A CA of this run's own, which nothing has added to the prefix's roots.
road_init "$tools" "$server" "$demo_setup" "$port" "$publisher" || exit 1

temp=$("$wine_run" cmd /c echo %TEMP% | tr -d '\r\n')
[[ -n $temp ]] || { echo "no temporary folder in Wine"; exit 1; }
log=$("$wine_run" winepath -u "$temp\\Quorvane_Update.log" 2>/dev/null | tr -d '\r\n')
[[ -n $log ]] || { echo "no Unix path for the update log"; exit 1; }

capture_reference "$wine_run" "$reference" "Server Error" || exit 1
release "$work/release" 3.0 || exit 1
start_server "$work/release" || exit 1

(cd "$work/cwd" && exec "$wine_run" "$updater") >"$work/out" 2>"$work/err" &
updater_pid=$!
desktop_pids+=("$updater_pid")
fail=0
if ! wait_for_screen 60 shows_published_version "$work/screen.png"; then
  echo "the window never showed \"Server Error\"; screenshot: $work/screen.png"
  fail=1
fi
grep -q '^GET /version.json' "$work/server.log" && { echo "the version record was served:"; cat "$work/server.log"; fail=1; }
close_updater || fail=1
[[ -s $work/out ]] && { echo "unexpected standard output:"; cat "$work/out"; fail=1; }

# This run's lines: those after the log's last run header.
run=$(awk '/^=== Quorvane Updater run, /{lines=""; next} {lines=lines $0 "\n"} END{printf "%s", lines}' "$log")
expected="Version check failed: TLS: the server's certificate is refused: it does not chain to a trusted root \
(CERT_E_CHAINING); libcurl error 42: \"operation aborted by pre-request callback\"
Version check: \"Server Error\""
if [[ $run != "$expected" ]]; then
  echo "the run's log is not the refused certificate's cause and the version line:"
  diff <(printf '%s\n' "$expected") <(printf '%s\n' "$run") | cat -A
  fail=1
fi
((fail == 0)) && rm -rf "$work"
exit $fail
