#!/usr/bin/env bash
# The publishing guide's Windows road, as a new publisher follows it: a fresh clone,
# and in its root the blocks of docs/PUBLISHING.md marked "road" for both systems and
# for Windows, in order and as written, the settings block alone replaced by this
# test's (an origin on this machine, the demo setup program). That makes a private
# CA, builds the Windows updater, trusts the root in the build's Wine prefix with the
# guide's command and publishes a timestamped release with the archive signature
# required. Then the release is served, the updater is started under Wine from the
# clone's root as the guide shows, the button is clicked and the setup program
# starts; a release by another publisher, or from a root the prefix does not trust,
# is refused in words; and the publish tool's refusals hold for the Windows build.
#   publishing_guide_test.sh <source dir> <update server (a program of this machine)>
set -uo pipefail
source_dir=$1 server=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../gui/desktop.sh"
. "$here/../e2e/handoff_lines.sh"
. "$here/../e2e/release_rows.sh"
. "$source_dir/tools/window-driver.sh"
work=$(mktemp -d)
work=$(cd "$work" && pwd -P)
clone=$work/clone
publisher="Northwind Tools Ltd"
fail=0
# A publisher's shell names no Wine prefix: the tools choose the build's.
unset WINEPREFIX
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-6}

finish() {
  local status=$?
  [[ -d $clone/build/windows-x64/wine-prefix ]] && WINEPREFIX=$clone/build/windows-x64/wine-prefix wineserver -k 2>/dev/null
  stop_desktop
  ((status == 0)) && rm -rf "$work"
}
trap finish EXIT

fresh_clone "$source_dir" "$clone" || exit 1
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

# The guide's blocks: "settings" replaced, "both" and "windows" kept, in their order.
road_blocks() {  # guide
  awk '
    /^<!-- road: [a-z]+ -->$/ { tag = $3; next }
    tag != "" && /^```sh$/ { inside = 1; next }
    inside && /^```$/ { inside = 0; tag = ""; next }
    inside && (tag == "both" || tag == "windows") { print }
    inside && tag == "settings" && !done { print "__settings__"; done = 1 }
  ' "$1"
}
{
  road_blocks "$clone/docs/PUBLISHING.md" | while IFS= read -r line; do
    if [[ $line == __settings__ ]]; then
      printf '%s\n' 'origin_linux=https://localhost:1' "origin_windows=https://localhost:$port" \
        "publisher=\"$publisher\"" 'developer="Northwind Tools Ltd"' 'support_email="support@northwind.example"' \
        'support_phone="+44 20 7946 0000"' 'setup_program=build/windows-x64/tools/quorvane-demo-setup.exe' 'version=2.5.0'
    else
      printf '%s\n' "$line"
    fi
  done
  echo 'kill "$tsa_pid"'
} >"$work/road.sh"
grep -q 'tools/wine-trust-ca.sh build/windows-x64 ca/root.crt' "$work/road.sh" &&
  grep -q 'tools/publish-release.sh' "$work/road.sh" || { echo "the guide's road lost its steps:"; cat "$work/road.sh"; exit 1; }

# Wine's first program of a prefix starts its system processes, which need a display
# and keep the standard streams they were given: the road's go to a file.
start_desktop || exit 1
pointer_aside
if ! (cd "$clone" && bash -euo pipefail "$work/road.sh") >"$work/road.log" 2>&1 </dev/null; then
  echo "the guide's Windows road failed:"; tail -n 40 "$work/road.log"; exit 1
fi
grep -qF 'published version 2.5.0, signed by "Northwind Tools Ltd"' "$work/road.log" ||
  { echo "the road published nothing:"; tail -n 20 "$work/road.log"; exit 1; }
grep -qF 'footer: support e-mail "support@northwind.example"' "$work/road.log" ||
  { echo "configure did not name the footer's contacts"; fail=1; }
grep -E '^[0-9a-f]{4}:(err|fixme):|wine32 is missing' "$work/road.log" && { echo "Wine's noise reached the publisher"; fail=1; }
[[ -e $clone/wine-prefix ]] && { echo "a Wine prefix was made in the clone's root"; fail=1; }
build=$clone/build/windows-x64
export WINEPREFIX=$build/wine-prefix

# The release, served and taken by the updater under Wine, started from the clone's root.
"$server" --root "$clone/site-windows" --port "$port" --cert "$clone/ca/server.crt" --key "$clone/ca/server.key" \
  >"$work/server.log" 2>&1 &
desktop_pids+=($!)
wait_for_line "$work/server.log" '^listening on' 10 || { echo "the update server did not start"; cat "$work/server.log"; exit 1; }
marker=$work/setup-ran.txt
windows_path() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }
(cd "$clone" && QUORVANE_DEMO_MARKER=$(windows_path "$marker") exec tests/windows/wine-run.sh build/windows-x64/src/quorvane-updater.exe) \
  >"$work/out" 2>"$work/err" </dev/null &
updater_pid=$!
desktop_pids+=("$updater_pid")
wait_for_line "$work/server.log" '^GET /version.json -> ' 90 || { echo "no version check reached the server"; cat "$work/err"; exit 1; }
sleep 1
wait_for_screen 60 shows_button "$work/screen.png" ||
  { echo "no button on the screen: $work/screen.png"; cat "$work/out" "$work/err"; exit 1; }
press_button "$work/screen.png" || { echo "no button to press"; exit 1; }
wait_for_exit "$updater_pid" 90
status=$?
((status == 0)) || { echo "the updater's exit status: $status (124: still running)"; cat "$work/out" "$work/err"; fail=1; }
wait_for_line "$marker" '^arguments: 0' 20 || { echo "the setup program did not run:"; cat "$work/out"; fail=1; }
[[ $(sed -n 5p "$work/out" | tr -d '\r') == "$(handoff_setup_program_found)" ]] ||
  { echo "the updater's lines:"; cat "$work/out"; fail=1; }

# Publishing through the Windows build: each row's release refused with nothing
# written, or published where a flag says so (tests/e2e/release_rows.sh).
ca=$clone/ca
issue() {  # name subject days [issuer]
  local issuer=${4:-$ca/intermediate}
  openssl req -new -newkey rsa:3072 -nodes -keyout "$work/$1.key" -out "$work/$1.csr" -subj "$2" 2>/dev/null &&
    openssl x509 -req -in "$work/$1.csr" -CA "$issuer.crt" -CAkey "$issuer.key" -CAcreateserial -sha256 -days "$3" \
      -extfile "$ca/signing.ext" -out "$work/$1.crt" 2>/dev/null &&
    cat "$work/$1.crt" "$ca/intermediate.crt" >"$work/$1.chain.crt"
}
issue other "/CN=Someone Else Ltd" 365 && issue expiring "/CN=$publisher" 30 || exit 1
openssl req -x509 -newkey rsa:3072 -nodes -sha256 -days 365 -keyout "$work/stranger.key" -out "$work/stranger.crt" \
  -subj "/CN=Stranger Root" -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" 2>/dev/null &&
  issue unrooted "/CN=$publisher" 365 "$work/stranger" && cp "$work/unrooted.crt" "$work/unrooted.chain.crt" || exit 1
site=$clone/site-windows
setup=$build/tools/quorvane-demo-setup.exe
lower() { printf '%s' "publish-release: version \"$1\" sorts lower than the version already published in $site (\"$2\"): the updater would offer it as the latest. Pass --allow-lower-version to publish it all the same"; }
good="$ca/signing.key|$ca/signing-chain.crt"
rows=(
  "another publisher|2.6.0|$work/other.key|$work/other.chain.crt||$(handoff_archive_signature_failed "signed by \"Someone Else Ltd\", not by \"$publisher\"")"
  "a root the prefix does not trust|2.6.0|$work/unrooted.key|$work/unrooted.chain.crt||$(handoff_archive_signature_failed "the signer is not trusted: no chain to a trusted root can be built (CERT_E_CHAINING)")"
  "a version of blanks|  |$good||publish-release: the version text holds only blanks: the updater would show an empty version"
  "lower|2.4.9|$good||$(lower 2.4.9 2.5.0)"
  "a pre-release of the published version|2.5.0-rc1|$good||$(lower 2.5.0-rc1 2.5.0)"
  "a leading v|v2.4|$good||$(lower v2.4 2.5.0)"
  "-h after the first argument|2.6.0|$good|-h|publish-release: -h is understood only as the first argument; nothing was published"
  "expiring, no timestamp|2.6.0|$work/expiring.key|$work/expiring.chain.crt||publish-release: the signing certificate expires on $(date -u -d "$(openssl x509 -in "$work/expiring.crt" -noout -enddate | sed 's/^notAfter=//')" +%Y-%m-%d), within 60 days, and no --timestamp is given: every update signed with it would fail from that day. Pass --timestamp <url>, or --no-timestamp to publish without one"
  "expiring, no timestamp on purpose|2.6.0|$work/expiring.key|$work/expiring.chain.crt|--no-timestamp|published"
  "lower, on purpose|2.5.1|$good|--allow-lower-version|published"
)
publish_over() {  # version key cert options...
  local version=$1 key=$2 cert=$3
  shift 3
  (cd "$clone" && tools/publish-release.sh "$setup" "$version" "$key" "$cert" "$site" --build "$build" --sign-archive "$@")
}
expect_release_rows "$site" publish_over "${rows[@]}" || fail=1

# The publisher's name without --build, read as the updater reads it: two common names
# are refused, one in a multi-valued RDN is the name.
openssl req -new -newkey rsa:3072 -nodes -keyout "$work/two.key" -out "$work/two.csr" \
  -subj "/CN=$publisher/CN=Someone Else Ltd" 2>/dev/null &&
  openssl req -new -newkey rsa:3072 -nodes -keyout "$work/multi.key" -out "$work/multi.csr" -multivalue-rdn \
    -subj "/O=Northwind+CN=$publisher" 2>/dev/null || exit 1
for name in two multi; do
  openssl x509 -req -in "$work/$name.csr" -CA "$ca/intermediate.crt" -CAkey "$ca/intermediate.key" -CAcreateserial \
    -days 365 -extfile "$ca/signing.ext" -out "$work/$name.crt" 2>/dev/null && cat "$work/$name.crt" "$ca/intermediate.crt" >"$work/$name.chain.crt"
done
if tools_out=$(cd "$clone" && tools/publish-release.sh "$setup" 1.0 "$work/two.key" "$work/two.chain.crt" "$work/two-site" \
    --ca "$ca/root.crt" --publisher "$publisher" 2>&1); then
  echo "two common names, without --build: published"; fail=1
elif [[ $tools_out != *"publish-release: the signer's subject holds 2 common names; the updater accepts only a signer with exactly one"* ]]; then
  echo "two common names, without --build: $tools_out"; fail=1
fi
[[ -e $work/two-site ]] && { echo "two common names: wrote $(find "$work/two-site")"; fail=1; }
(cd "$clone" && tools/publish-release.sh "$setup" 1.0 "$work/multi.key" "$work/multi.chain.crt" "$work/multi-site" \
  --ca "$ca/root.crt" --publisher "$publisher") >"$work/multi.out" 2>&1 ||
  { echo "the name in a multi-valued RDN, without --build: refused:"; cat "$work/multi.out"; fail=1; }

# The build's download limit below the archive's size: the download would write
# nothing, and the updater find an empty file.
cmake -DQUORVANE_MAX_EXTRACTED_BYTES=1024 "$build" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
if (cd "$clone" && tools/publish-release.sh "$setup" 2.7.0 "$ca/signing.key" "$ca/signing-chain.crt" "$work/too-large" \
    --build "$build" --sign-archive) >"$work/stdout" 2>"$work/stderr"; then
  echo "an archive over the download limit: published"; fail=1
elif ! grep -qxF -- "$(handoff_archive_signature_failed "it is not a ZIP archive")" "$work/stderr" ||
     ! grep -qE '^publish-release: the archive is [0-9]+ bytes, more than the 1024 this build downloads' "$work/stderr"; then
  echo "an archive over the download limit:"; cat "$work/stderr"; fail=1
fi
[[ -e $work/too-large ]] && { echo "an archive over the download limit: wrote $(find "$work/too-large")"; fail=1; }
exit $fail
