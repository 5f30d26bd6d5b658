#!/usr/bin/env bash
# The demo: the whole road of one update on this machine. Installs what is missing,
# builds the updater's demo variant (its update server is https://127.0.0.1:<demo
# port>, its publisher the demo publisher), makes a development CA on first use,
# publishes a demo release (the setup program and the archive signed), starts the
# local update server and opens the updater. The server stops when the updater ends.
#
# With a display you drive the window yourself. Without one the road runs in a
# virtual display by itself: it waits for the version, presses the button, lets the
# hand-off run, prints the updater's standard output and exit status, and saves a
# screenshot of each state (checking, idle with the version, downloading).
#
#   scripts/run.sh [--version <text>] [--screenshots <folder>] [--headless] [--pin-ca] [--timestamp]
#     --version      the version the demo release publishes (default 2.4.1)
#     --pin-ca       build the updater with the development CA's key pinned
#                    (QUORVANE_DEMO_PUBLISHER_KEYS); without it, nothing is pinned
#     --timestamp    start a local time-stamp authority on 127.0.0.1 (its certificate
#                    issued by the development CA) and publish the release with
#                    --timestamp through it; the authority stops when the demo ends
#     --screenshots  where the headless road saves its screenshots
#                    (default build/linux-release/demo/screenshots)
#     --headless     take the virtual display even when there is a display
set -euo pipefail
case ${1-} in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac  # the header above
cd "$(dirname "$0")/.."
root=$PWD

version=2.4.1 shots='' headless=0 pin_ca=0 timestamp=0
while (($#)); do
  case "$1" in
    --version) version=$2; shift 2 ;;
    --screenshots) shots=$2; shift 2 ;;
    --headless) headless=1; shift ;;
    --pin-ca) pin_ca=1; shift ;;
    --timestamp) timestamp=1; shift ;;
    *) echo "usage: scripts/run.sh [--version <text>] [--screenshots <folder>] [--headless] [--pin-ca] [--timestamp]" >&2; exit 2 ;;
  esac
done
[[ -n ${DISPLAY:-} ]] || headless=1

scripts/install-deps.sh
build=$root/build/linux-release
demo=$build/demo
mkdir -p "$demo"

# The development CA, made on first use: before the build, whose pin may name its key.
ca=$demo/ca
tools/dev-ca.sh ca "$ca"
keys=''
if ((pin_ca)); then
  keys=$(tools/publisher-keys.sh "$ca/ca.crt" | sed -n '1s/^pin [a-z]*: \([0-9a-f]*\) .*/\1/p')
  echo "Pinning the development CA's key: $keys"
fi

echo "Building the demo (log: $demo/build.log)..."
if ! { cmake --preset linux-release -DQUORVANE_DEMO_PUBLISHER_KEYS="$keys" && cmake --build --preset linux-release -j "$(nproc)" \
         --target quorvane-updater-demo quorvane-update-server quorvane-demo-setup; } >"$demo/build.log" 2>&1; then
  tail -n 30 "$demo/build.log" >&2
  exit 1
fi
shots=${shots:-$demo/screenshots}
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
port=$(cache_value QUORVANE_DEMO_PORT)
publisher=$(cache_value QUORVANE_DEMO_PUBLISHER)

# The signing certificate, made again when the demo publisher's name has changed.
if [[ ! -s $ca/signing.crt ]] ||
   [[ $(openssl x509 -in "$ca/signing.crt" -noout -subject -nameopt sep_multiline,utf8,-esc_msb | sed -n 's/^ *CN=//p') != "$publisher" ]]; then
  tools/dev-ca.sh signer "$ca" "$publisher" signing
fi

# Whatever the demo started is stopped when it ends, however it ends.
pids=()
stop_all() {
  local pid
  for pid in ${pids[@]+"${pids[@]}"}; do kill "$pid" 2>/dev/null || true; done
  for pid in ${pids[@]+"${pids[@]}"}; do wait "$pid" 2>/dev/null || true; done
}
trap stop_all EXIT

# The local time-stamp authority: its certificate comes from the development CA,
# which the updater trusts below, so its tokens are accepted. It answers on a port
# of its own choosing and prints that port first.
timestamp_args=()
if ((timestamp)); then
  authority=$demo/authority
  rm -rf "$authority"
  mkdir -p "$authority"
  python3 tools/timestamp-authority.py "$ca/timestamp.crt" "$ca/timestamp.key" "$ca/ca.crt" "$authority" \
    >"$authority/port" 2>"$authority/log" &
  pids+=($!)
  for _ in $(seq 50); do [[ -s $authority/port ]] && break; sleep 0.1; done
  tsa_port=$(head -n 1 "$authority/port")
  if [[ ! $tsa_port =~ ^[0-9]+$ ]]; then
    echo "The time-stamp authority did not start:" >&2
    cat "$authority/log" >&2
    exit 1
  fi
  echo "Time-stamp authority: http://127.0.0.1:$tsa_port/ (log: $authority/log)"
  timestamp_args=(--timestamp "http://127.0.0.1:$tsa_port/")
fi

release=$demo/release
rm -rf "$release"
pin_args=()
((pin_ca)) && pin_args=(--pin "$keys")
tools/publish-release.sh "$build/tools/quorvane-demo-setup" "$version" "$ca/signing.key" "$ca/signing.crt" "$release" \
  --ca "$ca/ca.crt" --publisher "$publisher" ${pin_args[@]+"${pin_args[@]}"} --sign-archive \
  ${timestamp_args[@]+"${timestamp_args[@]}"}

# Slow enough that the progress bar is seen moving: the archive takes about six
# seconds. The version record is held back two seconds, so "Checking..." is seen;
# six in the virtual display, where the window takes longer to come up and the
# screenshot of that state must be taken first.
archive_size=$(stat -c %s "$release/downloads/Quorvane_Setup.zip")
rate=$((archive_size / 6 + 1))
delay_ms=$((headless ? 6000 : 2000))
"$build/tools/quorvane-update-server" --root "$release" --port "$port" --cert "$ca/server.crt" --key "$ca/server.key" \
  --version-delay-ms "$delay_ms" --rate-bytes-per-second "$rate" >"$demo/server.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -q '^listening on' "$demo/server.log" && break; sleep 0.1; done
if ! grep -q '^listening on' "$demo/server.log"; then
  echo "The update server did not start on port $port:" >&2
  cat "$demo/server.log" >&2
  exit 1
fi
echo "Update server: https://127.0.0.1:$port serving $release (log: $demo/server.log)"

# The updater trusts the development CA for HTTPS and for the setup program's
# signature; the demo setup program writes its marker where we can show it.
export SSL_CERT_FILE=$ca/ca.crt
export QUORVANE_DEMO_MARKER=$demo/setup-ran.txt
rm -f "$QUORVANE_DEMO_MARKER"
updater=$build/tools/quorvane-updater-demo

if ((!headless)); then
  echo "Starting the updater; its standard output follows."
  status=0
  "$updater" || status=$?
  echo "updater exit status: $status"
  exit "$status"
fi

# --- headless: the same road in a virtual display, driven by this script ---------
. tests/gui/desktop.sh
. tools/window-driver.sh
trap 'stop_all; stop_desktop' EXIT
start_desktop
pointer_aside
mkdir -p "$shots"
out=$demo/updater.out err=$demo/updater.err
"$updater" >"$out" 2>"$err" &
updater_pid=$!
desktop_pids+=("$updater_pid")

fail() { echo "$*" >&2; cat "$err" >&2; exit 1; }
wait_for_screen 30 shows_button "$demo/screen.png" || fail "The updater's window did not appear."
sleep 0.5  # the maximized size settles
screen_shot "$shots/e2e-checking.png"
grep -q '^GET /version.json -> ' "$demo/server.log" &&
  echo "(the version arrived before the first screenshot: it may show the version, not \"Checking...\")"

wait_for_line "$demo/server.log" '^GET /version.json -> ' 30 || fail "The updater never asked for the version."
sleep 1
wait_for_screen 10 shows_button "$shots/e2e-idle.png" || fail "The button is not on the screen."
press_button "$shots/e2e-idle.png" || fail "No button to press."
if wait_for_screen 10 shows_progress_bar "$demo/screen.png"; then
  sleep 2  # part of the way, so the bar shows progress
  screen_shot "$shots/e2e-downloading.png"
  shows_progress_bar "$shots/e2e-downloading.png" || cp "$demo/screen.png" "$shots/e2e-downloading.png"
else
  echo "(the downloading state was not seen)"
fi

status=0
wait_for_exit "$updater_pid" 120 || status=$?
wait_for_line "$QUORVANE_DEMO_MARKER" '^arguments:' 10 || true

echo
echo "--- the updater's standard output ---"
cat "$out"
if [[ -s $err ]]; then
  echo "--- the updater's standard error ---"
  cat "$err"
fi
echo "--- updater exit status: $status$( ((status == 124)) && echo ' (still running after 120 s: stopped)') ---"
if [[ -s $QUORVANE_DEMO_MARKER ]]; then
  echo "The demo setup program ran; its marker $QUORVANE_DEMO_MARKER says:"
  sed 's/^/  /' "$QUORVANE_DEMO_MARKER"
fi
echo
echo "No display here: the road ran in a virtual display. Screenshots:"
for state in checking idle downloading; do
  [[ -e $shots/e2e-$state.png ]] && echo "  $state: $shots/e2e-$state.png"
done
exit "$status"
