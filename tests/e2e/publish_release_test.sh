#!/usr/bin/env bash
# The release tool: what it writes for a good signature, and that it publishes
# nothing when the signed program would not pass the updater's check.
#   publish_release_test.sh <tools dir> <demo setup>
set -uo pipefail
tools=$1 program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ca=$work/ca other_ca=$work/other-ca
"$tools/dev-ca.sh" ca "$ca" && "$tools/dev-ca.sh" signer "$ca" "Quorvane Demo Publisher" signing &&
  "$tools/dev-ca.sh" ca "$other_ca" && "$tools/dev-ca.sh" signer "$other_ca" "Quorvane Demo Publisher" signing || exit 1
"$tools/sign-program.sh" --cert "$ca/signing.crt" --key "$ca/signing.key" "$program" "$work/already-signed" || exit 1
fail=0

# A good release: the version record with the text escaped, the signed program alone
# at the archive's top, its bytes the program's plus the signature.
version=$'2.4.1 "beta" \\ \t é'
out=$work/good
if ! "$tools/publish-release.sh" "$program" "$version" "$ca/signing.key" "$ca/signing.crt" "$out" \
    --ca "$ca/ca.crt" --publisher "Quorvane Demo Publisher" >/dev/null; then
  echo "good release: refused"; fail=1
else
  expected='{"latest_version": "2.4.1 \"beta\" \\ \u0009 é"}'
  [[ $(cat "$out/version.json") == "$expected" ]] || { echo "version.json: $(cat "$out/version.json")"; fail=1; }
  [[ $(unzip -Z1 "$out/downloads/Quorvane_Setup.zip") == Quorvane_Setup.exe ]] ||
    { echo "archive holds: $(unzip -Z1 "$out/downloads/Quorvane_Setup.zip")"; fail=1; }
  unzip -q -d "$work/unpacked" "$out/downloads/Quorvane_Setup.zip"
  size=$(stat -c %s "$program")
  cmp -s <(head -c "$size" "$work/unpacked/Quorvane_Setup.exe") "$program" || { echo "the archived program is not the program"; fail=1; }
  [[ $(tail -c 28 "$work/unpacked/Quorvane_Setup.exe") == "~Module signature appended~" ]] || { echo "no signature marker"; fail=1; }
  [[ -n $(find "$out" -name '*.new') ]] && { echo "temporary files left in the release"; fail=1; }
fi

# Refusals: nothing may be published. Each row: name | program | key | cert | extra options | expected message.
refusals=(
  "certificate of another root|$program|$other_ca/signing.key|$other_ca/signing.crt||signature does not verify"
  "server certificate, not for code signing|$program|$ca/server.key|$ca/server.crt||does not allow code signing"
  "key of another certificate|$program|$other_ca/signing.key|$ca/signing.crt||signing failed"
  "program already signed|$work/already-signed|$ca/signing.key|$ca/signing.crt||signing failed"
  "other publisher than expected|$program|$ca/signing.key|$ca/signing.crt|--publisher Quorvane Software Ltd|but the publisher must be"
)
for row in "${refusals[@]}"; do
  IFS='|' read -r name prog key cert extra message <<<"$row"
  out=$work/refused
  rm -rf "$out"
  options=(--ca "$ca/ca.crt")
  [[ -n $extra ]] && options+=("${extra%% *}" "${extra#* }")
  if "$tools/publish-release.sh" "$prog" 1.0 "$key" "$cert" "$out" "${options[@]}" >/dev/null 2>"$work/err"; then
    echo "$name: published"; fail=1
  elif ! grep -q "$message" "$work/err"; then
    echo "$name: unexpected message: $(cat "$work/err")"; fail=1
  fi
  [[ -e $out ]] && { echo "$name: wrote $(find "$out")"; fail=1; }
done
exit $fail
