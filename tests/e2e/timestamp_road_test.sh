#!/usr/bin/env bash
# A release whose signing certificate has expired, served to the real window, with a
# timestamp from before the expiry: started when an authority that was valid then
# made it ("honest"), never started when the authority's certificate was issued only
# yesterday ("backdated": a leaked key plus an authority that can be made to lie).
#   timestamp_road_test.sh <case> <tools dir> <updater> <server> <demo setup> <port> <publisher>
set -uo pipefail
case_name=$1 tools=$2 updater=$3 server=$4 demo_setup=$5 port=$6 publisher=$7
fake_clock=$(dirname "$0")/../support/fake-clock.sh
# The CA (and its time-stamp authority) from 40 days ago, so that the release can be
# made 35 days ago, while its certificate was valid.
road_ca_clock=-40d
. "$(dirname "$0")/road.sh"
road_init "$tools" "$server" "$demo_setup" "$port" "$publisher" || exit 1

# Valid from 40 days ago for ten days: long expired now.
pki=$work/pki
mkdir -p "$pki"
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >"$pki/signing.ext"
"$fake_clock" -40d openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$pki/expired.key" \
  -out "$pki/expired.csr" -subj "/CN=$publisher" 2>/dev/null &&
  "$fake_clock" -40d openssl x509 -req -in "$pki/expired.csr" -CA "$ca/ca.crt" -CAkey "$ca/ca.key" -CAcreateserial \
    -days 10 -extfile "$pki/signing.ext" -out "$pki/expired.crt" 2>/dev/null || exit 1

case $case_name in
  honest) authority=("$ca/timestamp.crt" "$ca/timestamp.key") ;;
  backdated)
    # A time-stamping certificate issued yesterday by the same trusted CA.
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n' \
      >"$pki/tsa.ext"
    openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$pki/tsa.key" -out "$pki/tsa.csr" \
      -subj "/CN=Backdating Timestamps" 2>/dev/null &&
      "$fake_clock" -1d openssl x509 -req -in "$pki/tsa.csr" -CA "$ca/ca.crt" -CAkey "$ca/ca.key" -CAcreateserial \
        -days 30 -extfile "$pki/tsa.ext" -out "$pki/tsa.crt" 2>/dev/null || exit 1
    authority=("$pki/tsa.crt" "$pki/tsa.key")
    ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac
mkdir -p "$work/authority"
exec {authority_out}< <(exec python3 "$(dirname "$0")/../../tools/timestamp-authority.py" --clock -35d \
  "${authority[@]}" "$ca/ca.crt" "$work/authority")
desktop_pids+=($!)
read -r -t 20 authority_port <&"$authority_out" || { echo "the time-stamp authority did not start"; exit 1; }
# The whole release made 35 days ago, the tool's own checks passing then.
"$fake_clock" -35d "$tools/publish-release.sh" "$demo_setup" 4.0 "$pki/expired.key" "$pki/expired.crt" "$work/release" \
  --ca "$ca/ca.crt" --timestamp "http://127.0.0.1:$authority_port/" >/dev/null || { echo "the release was not made"; exit 1; }

start_server "$work/release" || exit 1
start_updater "$updater" || exit 1
wait_for_line "$work/server.log" '^GET /version.json -> ' 60 || { echo "no version check reached the server"; exit 1; }
sleep 0.5
wait_for_screen 60 shows_button "$work/screen.png" || { echo "no button on the screen: $work/screen.png"; exit 1; }
press_button "$work/screen.png" || { echo "no button to press"; exit 1; }
fail=0
lines=(
  "$(handoff_archive_found "$zip_path")"
  "$(handoff_archive_opened)"
  "$(handoff_extracted "$extracted")"
  "$(handoff_checking_setup_program "$extracted/Quorvane_Setup.exe")"
  "$(handoff_setup_program_found)"
)
if [[ $case_name == honest ]]; then
  wait_for_exit "$updater_pid" 60
  status=$?
  [[ $status -eq 0 ]] || { echo "exit status $status (124: still running)"; cat "$work/err"; fail=1; }
  wait_for_line "$marker" '^arguments:' 10 || { echo "the setup program did not run"; exit 1; }
  expect_output "${lines[@]}" "Quorvane demo setup program started (0 arguments); marker: $marker" || fail=1
else
  lines+=("$(handoff_setup_program_signature_failed \
    "the timestamp is not trusted: its authority's chain was not valid at the time it vouches for")")
  wait_for_line "$work/out" 'the timestamp is not trusted' 30 || true
  expect_output "${lines[@]}" || fail=1
  wait_for_screen 10 shows_button "$work/screen.png" || { echo "the button did not come back: $work/screen.png"; fail=1; }
  [[ -e $marker ]] && { echo "the backdated release was started"; fail=1; }
  kill -0 "$updater_pid" 2>/dev/null || { echo "the updater ended"; exit 1; }
  close_updater || fail=1
fi
[[ -s $work/err ]] && { echo "unexpected standard error:"; cat "$work/err"; fail=1; }
((fail == 0)) && rm -rf "$work"
exit $fail
