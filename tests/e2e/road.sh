# shellcheck shell=bash
# Sourced by the end-to-end tests: a scratch world for one run of the real updater
# against the local update server, in a private virtual display.
#   road_init <tools dir> <server> <demo setup> <port> <publisher>
# then release, start_server, start_updater; checks on $work/out afterwards. With
# road_ca_clock set (such as -40d), the CA is made with the clock moved so.

. "$(dirname "${BASH_SOURCE[0]}")/../gui/desktop.sh"
. "$(dirname "${BASH_SOURCE[0]}")/handoff_lines.sh"

# use_build_wine_prefix <program.exe>: the Wine prefix of the build the program
# belongs to, unless WINEPREFIX is set (the programs start in scratch folders, where
# wine-run.sh would look for none).
use_build_wine_prefix() {
  [[ -n ${WINEPREFIX:-} ]] && return 0
  local dir
  dir=$(cd "$(dirname "$1")" && pwd)
  while [[ $dir != / && ! -f $dir/CMakeCache.txt ]]; do dir=$(dirname "$dir"); done
  export WINEPREFIX=$dir/wine-prefix
}

road_init() {
  tools=$1 server=$2 demo_setup=$3 port=$4 publisher=$5
  . "$tools/window-driver.sh"
  work=$(mktemp -d)
  work=$(cd "$work" && pwd -P)
  mkdir -p "$work/cwd" "$work/tmp"
  ca=$work/ca
  ${road_ca_clock:+"$(dirname "${BASH_SOURCE[0]}")/../support/fake-clock.sh" "$road_ca_clock"} \
    "$tools/dev-ca.sh" ca "$ca" || return 1
  "$tools/dev-ca.sh" signer "$ca" "$publisher" signing || return 1
  # What the updater's log lines name, worked out here from TMPDIR.
  zip_path=$work/tmp/Quorvane_Update.zip
  extracted=$work/tmp/Quorvane_Extracted
  marker=$work/setup-ran.txt
  start_desktop || return 1
  pointer_aside
}

# release <folder> <version> [<key> <cert>]: the demo setup program published there.
release() {
  "$tools/publish-release.sh" "$demo_setup" "$2" "${3:-$ca/signing.key}" "${4:-$ca/signing.crt}" "$1" --ca "$ca/ca.crt" >/dev/null
}

# start_server <root> [options...]: on the port the updater was built for.
start_server() {
  local root=$1
  shift
  "$server" --root "$root" --port "$port" --cert "$ca/server.crt" --key "$ca/server.key" "$@" >"$work/server.log" 2>&1 &
  server_pid=$!
  desktop_pids+=("$server_pid")
  wait_for_line "$work/server.log" '^listening on' 10 || { echo "the update server did not start:"; cat "$work/server.log"; return 1; }
}

stop_server() {
  kill "$server_pid" 2>/dev/null
  wait "$server_pid" 2>/dev/null
  return 0
}

# start_updater <updater>: in $work/cwd, trusting the test CA, temp folder $work/tmp;
# under a moved clock when updater_clock holds an offset (tests/support/fake-clock.sh).
updater_clock=''
start_updater() {
  local clock=()
  [[ -z $updater_clock ]] || clock=("$(dirname "${BASH_SOURCE[0]}")/../support/fake-clock.sh" "$updater_clock")
  (cd "$work/cwd" && SSL_CERT_FILE=$ca/ca.crt TMPDIR=$work/tmp QUORVANE_DEMO_MARKER=$marker exec ${clock[@]+"${clock[@]}"} "$1") \
    >"$work/out" 2>"$work/err" &
  updater_pid=$!
  desktop_pids+=("$updater_pid")
  timeout 60 xdotool search --sync --onlyvisible --name '^Quorvane$' >/dev/null || {
    echo "the window did not appear"; cat "$work/err"; return 1; }
}

# expect_output <line>...: standard output is exactly these lines.
expect_output() {
  printf '%s\n' "$@" >"$work/expected"
  if ! cmp -s "$work/expected" "$work/out"; then
    echo "standard output differs from what was expected:"
    diff "$work/expected" "$work/out"
    return 1
  fi
}

# close_updater: the window is closed as a user closes it; the updater ends with 0.
close_updater() {
  local status
  wmctrl -c Quorvane
  wait_for_exit "$updater_pid" 10
  status=$?
  [[ $status -eq 0 ]] || { echo "exit status $status after closing (124: still running)"; return 1; }
}

# capture_reference <command...>: what the screen must look like once the version
# has arrived, drawn by the same view code from a state holding that version (the
# command runs the reference screen). Keeps the part above the button, where the
# header, the rule and the module list are, for shows_published_version.
capture_reference() {
  "$@" >/dev/null 2>&1 &
  local pid=$! button
  desktop_pids+=("$pid")
  wait_for_screen 60 shows_button "$work/reference.png" || { echo "the reference screen did not appear"; return 1; }
  sleep 1  # let the maximized size settle before the picture that counts
  screen_shot "$work/reference.png"
  read -r -a button <<<"$(colour_area "$work/reference.png" "$colour_button")"
  header_rows=${button[4]}
  wmctrl -c Quorvane
  wait_for_exit "$pid" 10 >/dev/null
  convert "$work/reference.png" -crop "x${header_rows}+0+0" +repage "$work/reference-header.png"
}

shows_published_version() {
  convert "$1" -crop "x${header_rows}+0+0" +repage "$work/header.png" &&
    [[ $(compare -metric AE "$work/header.png" "$work/reference-header.png" null: 2>&1) == 0 ]]
}
