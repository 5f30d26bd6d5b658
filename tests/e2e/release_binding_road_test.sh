#!/usr/bin/env bash
# Roads on which what the window showed must be what is started, through the real
# window against a real nginx: the version record names its archive by size and
# SHA-256, and (with the archive signature required) the signature names the
# release's version and system and is dated.
#   release_binding_road_test.sh <case> <tools dir> <updater> <server> <demo setup> <port> <publisher>
# The cases, with the updater each needs:
#   stale_archive      plain build: nginx still serves the old release's archive from its
#                      open-file cache behind the new record: refused by its size
#   other_digest       plain build: a record naming an archive of this size but another
#                      SHA-256: refused by its digest
#   named_archive      plain build: the record names the archive served: started
#   record_unnamed     plain build: a record without the archive's members: started, with
#                      the lines of any release
#   other_system       signature required: a release signed for Windows: refused
#   other_version      signature required: signed as 2.1.0, the record announces 2.2.0: refused
#   before_floor       signature required, oldest release 2021-01-01T00:00:00Z: a release
#                      signed in 2020: refused
#   before_floor_unset signature required, no oldest release: the same release: started
set -uo pipefail
case_name=$1 tools=$2 updater=$3 server=$4 demo_setup=$5 port=$6 publisher=$7
. "$(dirname "$0")/road.sh"
. "$(dirname "$0")/../support/nginx.sh"
road_init "$tools" "$server" "$demo_setup" "$port" "$publisher" || exit 1
root=$work/release
version=2.1.0

# The record of the release in $root, rewritten: [version] [size] [sha256]; an empty
# size leaves the archive unnamed.
write_record() {
  if [[ -z ${2-} ]]; then
    printf '{"latest_version": "%s"}\n' "$1" >"$root/version.json"
  else
    printf '{"latest_version": "%s", "archive_size": %s, "archive_sha256": "%s"}\n' "$1" "$2" "$3" >"$root/version.json"
  fi
}
archive_size() { stat -c %s "$root/downloads/Quorvane_Setup.zip"; }
archive_sha256() { sha256sum "$root/downloads/Quorvane_Setup.zip" | cut -d ' ' -f 1; }

# A release whose archive is signed with the clock at <clock> (or now) for <system>,
# as version <version>: the setup program published as usual, its archive signed anew.
signed_release() {  # version system [clock]
  release "$root" "$1" || return 1
  local clock=()
  [[ -n ${3-} ]] && clock=("$(dirname "$0")/../support/fake-clock.sh" "$3")
  mkdir -p "$work/unsigned"
  (cd "$work/unsigned" && unzip -q -o "$root/downloads/Quorvane_Setup.zip" && rm -f archive.zip &&
    zip -q -X -D archive.zip Quorvane_Setup.exe) || return 1
  ${clock[@]+"${clock[@]}"} "$tools/sign-archive.sh" --cert "$ca/signing.crt" --key "$ca/signing.key" \
    --release "$1" --system "$2" "$work/unsigned/archive.zip" "$root/downloads/Quorvane_Setup.zip" || return 1
  write_record "$1" "$(archive_size)" "$(archive_sha256)"
}

serve_with_nginx_conf() {  # open-file cache on or off
  local cache=''
  [[ $1 == on ]] && cache='open_file_cache max=100 inactive=120s; open_file_cache_valid 120s; open_file_cache_min_uses 1;'
  chmod 755 "$work"
  chmod -R a+rX "$root"
  nginx_conf "$work" "$port" "$root" "$ca/server.crt" "$ca/server.key" "$work/nginx-access.log" "$cache"
}
start_nginx() {
  nginx -e "$work/nginx-error.log" -p "$work" -c "$work/nginx.conf" &
  server_pid=$!
  desktop_pids+=("$server_pid")
  local i
  for i in $(seq 100); do
    curl -s -o /dev/null --cacert "$ca/ca.crt" "https://127.0.0.1:$port/downloads/Quorvane_Setup.zip" && return 0
    sleep 0.1
  done
  echo "nginx did not start:"; cat "$work/nginx-error.log"; return 1
}

cache=off
case $case_name in
  stale_archive)
    # The old release's setup program is another size, as a new build's is.
    cp "$demo_setup" "$work/old-setup"
    head -c 4096 /dev/urandom >>"$work/old-setup"
    demo_setup=$work/old-setup release "$root" 2.0.0 || exit 1
    cache=on
    ;;
  other_digest)
    release "$root" "$version" || exit 1
    sha=$(archive_sha256)
    write_record "$version" "$(archive_size)" "$(printf '%s' "$sha" | tr 0-9a-f 1-9a-f0)"
    ;;
  named_archive) release "$root" "$version" || exit 1 ;;
  record_unnamed)
    release "$root" "$version" || exit 1
    write_record "$version"
    ;;
  other_system) signed_release "$version" windows-x64 || exit 1 ;;
  other_version)
    signed_release "$version" linux-x86-64 || exit 1
    write_record 2.2.0 "$(archive_size)" "$(archive_sha256)"
    ;;
  before_floor | before_floor_unset) signed_release "$version" linux-x86-64 '2020-06-01 00:00:00' || exit 1 ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac
[[ $(cat "$root/version.json") == *'"archive_size"'* || $case_name == record_unnamed ]] ||
  { echo "the record names no archive: $(cat "$root/version.json")"; exit 1; }

serve_with_nginx_conf "$cache"
start_nginx || exit 1
if [[ $case_name == stale_archive ]]; then
  # The archive is in nginx's open-file cache; the new release replaces both files by
  # renames, and the record, never asked for yet, is read afresh.
  old_size=$(archive_size)
  release "$root" "$version" || exit 1
  new_size=$(archive_size)
  chmod -R a+rX "$root"
  curl -s --cacert "$ca/ca.crt" -o "$work/served.zip" "https://127.0.0.1:$port/downloads/Quorvane_Setup.zip"
  [[ $(stat -c %s "$work/served.zip") == "$old_size" ]] || { echo "nginx serves the new archive already"; exit 1; }
fi
announced=$(sed -n 's/^{"latest_version": "\([^"]*\)".*/\1/p' "$root/version.json")

start_updater "$updater" || exit 1
wait_for_line "$work/nginx-access.log" '"GET /version.json ' 60 || { echo "no version check reached nginx"; exit 1; }
sleep 0.5
wait_for_screen 60 shows_button "$work/screen.png" || { echo "no button on the screen: $work/screen.png"; exit 1; }
press_button "$work/screen.png" || { echo "no button to press"; exit 1; }

started_lines=(
  "$(handoff_archive_found "$zip_path")"
  "$(handoff_archive_opened)"
  "$(handoff_extracted "$extracted")"
  "$(handoff_checking_setup_program "$extracted/Quorvane_Setup.exe")"
  "$(handoff_setup_program_found)"
  "Quorvane demo setup program started (0 arguments); marker: $marker"
)
starts=0
case $case_name in
  stale_archive)
    expected=("$(handoff_archive_found "$zip_path")"
      "$(handoff_archive_not_announced "size $old_size bytes where $new_size were announced (an old copy in a cache, or a download cut short)")") ;;
  other_digest)
    expected=("$(handoff_archive_found "$zip_path")"
      "$(handoff_archive_not_announced "SHA-256 $sha where $(sed -n 's/.*"archive_sha256": "\([0-9a-f]*\)".*/\1/p' "$root/version.json") was announced (an old copy in a cache, or another archive under its name)")") ;;
  other_system)
    expected=("$(handoff_archive_found "$zip_path")" "$(handoff_archive_signature_failed "this release is for Windows, not for Linux")") ;;
  other_version)
    expected=("$(handoff_archive_found "$zip_path")"
      "$(handoff_archive_signature_failed "this release is version \"2.1.0\", but the version record announced \"2.2.0\"")") ;;
  before_floor)
    expected=("$(handoff_archive_found "$zip_path")"
      "$(handoff_archive_signature_failed "this release was signed at 2020-06-01T00:00:00Z, before 2021-01-01T00:00:00Z, the oldest release this updater takes")") ;;
  *) expected=("${started_lines[@]}") starts=1 ;;
esac

fail=0
if ((starts)); then
  wait_for_exit "$updater_pid" 60
  status=$?
  [[ $status -eq 0 ]] || { echo "exit status $status (124: still running)"; cat "$work/err"; fail=1; }
  wait_for_line "$marker" '^arguments:' 10 || { echo "the setup program did not run"; fail=1; }
  expect_output "${expected[@]}" || fail=1
else
  wait_for_line "$work/out" "^$(printf '%s' "${expected[-1]}" | sed 's/[][\.*^$/]/\\&/g')\$" 30 || true
  expect_output "${expected[@]}" || fail=1
  wait_for_screen 10 shows_button "$work/screen.png" || { echo "the button did not come back: $work/screen.png"; fail=1; }
  [[ -e $marker ]] && { echo "a setup program was started"; fail=1; }
  [[ -z $(ls -A "$extracted" 2>/dev/null) ]] || { echo "something was extracted: $(ls -A "$extracted")"; fail=1; }
  kill -0 "$updater_pid" 2>/dev/null || { echo "the updater ended"; exit 1; }
  close_updater || fail=1
fi
[[ $announced == "${version}" || $case_name == other_version ]] || { echo "the record announced $announced"; fail=1; }
[[ -s $work/err ]] && { echo "unexpected standard error:"; cat "$work/err"; fail=1; }
((fail == 0)) && rm -rf "$work"
exit $fail
