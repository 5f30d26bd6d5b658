#!/usr/bin/env bash
# The publishing guide's Linux road, as a new publisher follows it: a fresh clone, and
# in its root the blocks of docs/PUBLISHING.md marked "road" for both systems and for
# Linux, in order and as written, the settings block alone replaced by this test's.
# That makes a private CA, builds the Linux updater with the intermediate pinned and
# the archive signature required, and publishes a timestamped release, judged by the
# build's own hand-off; another publisher's release is refused with the user's line.
#   publishing_guide_linux_test.sh <source dir> <demo setup>
set -uo pipefail
source_dir=$1 demo_setup=$2
. "$(dirname "$0")/handoff_lines.sh"
. "$(dirname "$0")/release_rows.sh"
work=$(mktemp -d)
clone=$work/clone
trap 'status=$?; ((status == 0)) && rm -rf "$work"' EXIT
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-6}
fresh_clone "$source_dir" "$clone" || exit 1

awk '
  /^<!-- road: [a-z]+ -->$/ { tag = $3; next }
  tag != "" && /^```sh$/ { inside = 1; next }
  inside && /^```$/ { inside = 0; tag = ""; next }
  inside && (tag == "both" || tag == "linux") { print }
  inside && tag == "settings" && !done {
    print "origin_linux=https://localhost:8443"; print "origin_windows=https://localhost:8444"
    print "publisher=\"Northwind Tools Ltd\""; print "developer=\"Northwind Tools Ltd\""
    print "support_email=\"support@northwind.example\""; print "support_phone=\"+44 20 7946 0000\""
    print "setup_program=\"" setup "\""; print "version=2.5.0"; done = 1 }
' setup="$demo_setup" "$clone/docs/PUBLISHING.md" >"$work/road.sh"
echo 'kill "$tsa_pid"' >>"$work/road.sh"
grep -q 'tools/publish-release.sh' "$work/road.sh" || { echo "the guide's road lost its steps:"; cat "$work/road.sh"; exit 1; }
if ! (cd "$clone" && bash -euo pipefail "$work/road.sh") >"$work/road.log" 2>&1 </dev/null; then
  echo "the guide's Linux road failed:"; tail -n 40 "$work/road.log"; exit 1
fi
fail=0
grep -qF 'published version 2.5.0, signed by "Northwind Tools Ltd"' "$work/road.log" ||
  { echo "the road published nothing:"; tail -n 20 "$work/road.log"; exit 1; }
grep -qF 'archive signature required' "$work/road.log" || { echo "the build does not require the archive signature"; fail=1; }

ca=$clone/ca
openssl req -new -newkey rsa:3072 -nodes -keyout "$work/other.key" -out "$work/other.csr" -subj "/CN=Someone Else Ltd" 2>/dev/null &&
  openssl x509 -req -in "$work/other.csr" -CA "$ca/intermediate.crt" -CAkey "$ca/intermediate.key" -CAcreateserial \
    -days 365 -extfile "$ca/signing.ext" -out "$work/other.crt" 2>/dev/null || exit 1
cat "$work/other.crt" "$ca/intermediate.crt" >"$work/other.chain.crt"
line=$(handoff_archive_signature_failed "signed by \"Someone Else Ltd\", not by \"Northwind Tools Ltd\"")
if (cd "$clone" && tools/publish-release.sh "$demo_setup" 2.6.0 "$work/other.key" "$work/other.chain.crt" site-linux \
    --build build/linux-release --ca ca/root.crt --sign-archive --no-timestamp) >"$work/out" 2>"$work/err"; then
  echo "another publisher: published"; fail=1
elif ! grep -qxF -- "$line" "$work/err"; then
  echo "another publisher: expected"; echo "  $line"; echo "got:"; cat "$work/err"; fail=1
fi
grep -qF '"latest_version": "2.5.0"' "$clone/site-linux/version.json" || { echo "the record changed"; fail=1; }
exit $fail
