#!/usr/bin/env bash
# A release published with --sign-archive is still an ordinary ZIP archive: unzip and
# bsdtar list, test and extract it without a warning, and extract the very bytes of
# the setup program that was published.
#   standard_tools_test.sh <tools folder> <setup program>
set -euo pipefail
tools=$1 program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$tools/dev-ca.sh" ca "$work/ca" >/dev/null
"$tools/dev-ca.sh" signer "$work/ca" "Quorvane Test Publisher" signing >/dev/null
"$tools/publish-release.sh" "$program" 1.0 "$work/ca/signing.key" "$work/ca/signing.crt" "$work/release" \
  --ca "$work/ca/ca.crt" --publisher "Quorvane Test Publisher" --sign-archive >/dev/null
archive=$work/release/downloads/Quorvane_Setup.zip
grep -q QUORVANE-SIGNATURE-V1 "$archive" || fail "the published archive carries no signature"

# Exit status 0 (1 is unzip's "warnings"), nothing on standard error, no warning in the listing.
check() {  # name command...
  local name=$1
  shift
  "$@" >"$work/out" 2>"$work/err" || fail "$name: exit status $? ($(cat "$work/err"))"
  [[ ! -s $work/err ]] || fail "$name wrote to standard error: $(cat "$work/err")"
  ! grep -qi 'warning' "$work/out" || fail "$name warned: $(grep -i -m1 warning "$work/out")"
}
check "unzip -l" unzip -l "$archive"
check "unzip -t" unzip -t "$archive"
check "unzip" unzip -q "$archive" -d "$work/unzip"
check "bsdtar -t" bsdtar -tvf "$archive"
mkdir "$work/bsdtar"
check "bsdtar -x" bsdtar -xf "$archive" -C "$work/bsdtar"

# The Linux setup program is published with its appended signature: compare what was
# extracted with what the archive holds according to a plain listing of names.
[[ $(unzip -Z1 "$archive") == Quorvane_Setup.exe ]] || fail "the archive does not hold exactly Quorvane_Setup.exe"
cmp -s "$work/unzip/Quorvane_Setup.exe" "$work/bsdtar/Quorvane_Setup.exe" || fail "unzip and bsdtar extracted different bytes"
head -c "$(stat -c %s "$program")" "$work/unzip/Quorvane_Setup.exe" | cmp -s - "$program" ||
  fail "the extracted setup program does not begin with the published program's bytes"
echo "unzip and bsdtar read the signed archive without a warning"
