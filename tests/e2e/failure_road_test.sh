#!/usr/bin/env bash
# Roads on which the update fails after the button is pressed. Each ends with the
# window open: the exact lines on standard output and the button back, or, when the
# server is gone before the download, the screen staying in its downloading state;
# or with the window closed by the user while the archive is still coming, which
# ends the updater with status 0 and leaves the part received in the temporary folder.
#   failure_road_test.sh <case> <tools dir> <updater> <server> <demo setup> <port> <publisher>
set -uo pipefail
case_name=$1 tools=$2 updater=$3 server=$4 demo_setup=$5 port=$6 publisher=$7
. "$(dirname "$0")/road.sh"
road_init "$tools" "$server" "$demo_setup" "$port" "$publisher" || exit 1
root=$work/release
# The archive is replaced below by one the release tool did not make: the record is
# then one that names no archive (as an older release tool wrote it), so that the
# hand-off goes on to the failure each road is about.
unnamed_record() { printf '{"latest_version": "%s"}\n' "$1" >"$root/version.json"; }

case $case_name in
  other_publisher)
    # Trusted by the system (the same root), but not the publisher the updater was built for.
    "$tools/dev-ca.sh" signer "$ca" "Someone Else Ltd" other || exit 1
    release "$root" 3.0 "$ca/other.key" "$ca/other.crt" || exit 1
    ;;
  no_setup_program)
    release "$root" 3.0 || exit 1
    mkdir -p "$work/content/setup"
    echo "read me" >"$work/content/README.txt"
    cp "$demo_setup" "$work/content/setup/Quorvane_Setup.exe"
    rm "$root/downloads/Quorvane_Setup.zip"
    (cd "$work/content" && zip -q -r "$root/downloads/Quorvane_Setup.zip" README.txt setup) || exit 1
    unnamed_record 3.0
    ;;
  archive_404)
    release "$root" 3.0 || exit 1
    rm -r "$root/downloads"
    unnamed_record 3.0
    ;;
  server_gone | closed_while_downloading)
    release "$root" 3.0 || exit 1
    ;;
  *)
    echo "unknown case $case_name"; exit 2 ;;
esac

if [[ $case_name == closed_while_downloading ]]; then
  # Slow enough that the archive takes many seconds to come.
  archive_size=$(stat -c %s "$root/downloads/Quorvane_Setup.zip")
  start_server "$root" --rate-bytes-per-second $((archive_size / 30 + 1)) || exit 1
else
  start_server "$root" || exit 1
fi
start_updater "$updater" || exit 1
# The version has arrived and been drawn once the server has answered and the screen is idle.
wait_for_line "$work/server.log" '^GET /version.json -> ' 60 || { echo "no version check reached the server"; exit 1; }
sleep 0.5
wait_for_screen 60 shows_button "$work/screen.png" || { echo "no button on the screen: $work/screen.png"; exit 1; }

if [[ $case_name == archive_404 ]]; then
  # The page the server answers with, as a browser would get it.
  curl -s --cacert "$ca/ca.crt" -o "$work/404.html" "https://127.0.0.1:$port/downloads/Quorvane_Setup.zip"
fi
if [[ $case_name == server_gone ]]; then
  stop_server
fi

press_button "$work/screen.png" || { echo "no button to press"; exit 1; }
fail=0
last_line() { printf '%s' "${expected[-1]}"; }

if [[ $case_name == closed_while_downloading ]]; then
  for _ in $(seq 100); do (($(stat -c %s "$zip_path" 2>/dev/null || echo 0) > 0)) && break; sleep 0.1; done
  received=$(stat -c %s "$zip_path" 2>/dev/null || echo 0)
  ((received > 0 && received < archive_size)) || { echo "no part of the archive before the close: $received of $archive_size bytes"; exit 1; }
  close_updater || fail=1
  received=$(stat -c %s "$zip_path" 2>/dev/null || echo 0)
  ((received > 0 && received < archive_size)) || { echo "after the close, $received of $archive_size bytes"; fail=1; }
  cmp -s -n "$received" "$zip_path" "$root/downloads/Quorvane_Setup.zip" ||
    { echo "what stayed is not the start of the served archive"; fail=1; }
  [[ -e $extracted ]] && { echo "an extraction folder was made"; fail=1; }
  [[ -s $work/out ]] && { echo "unexpected standard output:"; cat "$work/out"; fail=1; }
  [[ -s $work/err ]] && { echo "unexpected standard error:"; cat "$work/err"; fail=1; }
  ((fail == 0)) && rm -rf "$work"
  exit $fail
fi

case $case_name in
  other_publisher)
    expected=(
      "$(handoff_archive_found "$zip_path")"
      "$(handoff_archive_opened)"
      "$(handoff_extracted "$extracted")"
      "$(handoff_checking_setup_program "$extracted/Quorvane_Setup.exe")"
      "$(handoff_setup_program_found)"
      "$(handoff_setup_program_signature_failed "signed by \"Someone Else Ltd\", not by \"$publisher\"")"
    )
    ;;
  no_setup_program)
    expected=(
      "$(handoff_archive_found "$zip_path")"
      "$(handoff_archive_opened)"
      "$(handoff_extracted "$extracted")"
      "$(handoff_checking_setup_program "$extracted/Quorvane_Setup.exe")"
      "$(handoff_setup_program_missing)"
      "$(handoff_setup_program_missing_hint)"
    )
    ;;
  archive_404)
    expected=(
      "$(handoff_archive_found "$zip_path")"
      "$(handoff_archive_unreadable "invalid Zip archive: Could not find central directory end")"
    )
    ;;
  server_gone)
    expected=()
    ;;
esac

if [[ $case_name == server_gone ]]; then
  # Nothing can be fetched, so nothing is sent: the screen stays in its downloading state.
  wait_for_screen 10 shows_progress_bar "$work/screen.png" || { echo "the screen did not switch to downloading: $work/screen.png"; fail=1; }
  sleep 3
  screen_shot "$work/screen.png"
  shows_progress_bar "$work/screen.png" || { echo "the screen left its downloading state: $work/screen.png"; fail=1; }
  [[ -s $work/out ]] && { echo "unexpected standard output:"; cat "$work/out"; fail=1; }
  [[ -e $zip_path ]] && { echo "an archive was created although nothing was fetched"; fail=1; }
else
  wait_for_line "$work/out" "^$(last_line)\$" 30 || true
  expect_output "${expected[@]}" || fail=1
  wait_for_screen 10 shows_button "$work/screen.png" || { echo "the button did not come back: $work/screen.png"; fail=1; }
fi
if [[ $case_name == archive_404 ]]; then
  cmp -s "$work/404.html" "$zip_path" || { echo "the stored archive is not the server's page"; fail=1; }
fi
[[ -e $marker ]] && { echo "a setup program was started"; fail=1; }

# The update log names the cause, beside the lines standard output carries.
log=$work/tmp/Quorvane_Update.log
case $case_name in
  archive_404)
    size=$(stat -c %s "$work/404.html")
    cause="^Download answered with an error: HTTP status 404, $size of $size bytes received\$"
    ;;
  server_gone)
    cause="^Download failed: connection: no connection to the server: Connection refused \(os error 111\); libcurl error 7: \"Failed to connect to 127\.0\.0\.1 port $port after [0-9]+ ms: Couldn't connect to server\"\$"
    ;;
  *) cause= ;;
esac
if [[ -n $cause ]]; then
  grep -Eq "$cause" "$log" || { echo "the update log does not name the cause ($cause):"; cat "$log"; fail=1; }
else
  grep -q '^Download' "$log" && { echo "the update log names a download failure:"; cat "$log"; fail=1; }
fi

kill -0 "$updater_pid" 2>/dev/null || { echo "the updater ended"; exit 1; }
close_updater || fail=1
[[ -s $work/err ]] && { echo "unexpected standard error:"; cat "$work/err"; fail=1; }
((fail == 0)) && rm -rf "$work"
exit $fail
