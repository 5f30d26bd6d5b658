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

# A good release: the version record with the text escaped and naming the archive
# beside it by its length and SHA-256, printed as written; the signed program alone
# at the archive's top, its bytes the program's plus the signature.
version=$'2.4.1 "beta" \\ \t é'
out=$work/good
if ! "$tools/publish-release.sh" "$program" "$version" "$ca/signing.key" "$ca/signing.crt" "$out" \
    --ca "$ca/ca.crt" --publisher "Quorvane Demo Publisher" >"$work/good.out"; then
  echo "good release: refused"; fail=1
else
  archive=$out/downloads/Quorvane_Setup.zip
  expected='{"latest_version": "2.4.1 \"beta\" \\ \u0009 é", "archive_size": '$(stat -c %s "$archive")', "archive_sha256": "'$(sha256sum "$archive" | cut -d' ' -f1)'"}'
  [[ $(cat "$out/version.json") == "$expected" ]] || { echo "version.json: $(cat "$out/version.json")"; fail=1; }
  [[ $(tail -n 1 "$work/good.out") == "version record: $expected" ]] || { echo "printed: $(tail -n 1 "$work/good.out")"; fail=1; }
  [[ $(unzip -Z1 "$out/downloads/Quorvane_Setup.zip") == Quorvane_Setup.exe ]] ||
    { echo "archive holds: $(unzip -Z1 "$out/downloads/Quorvane_Setup.zip")"; fail=1; }
  unzip -q -d "$work/unpacked" "$out/downloads/Quorvane_Setup.zip"
  size=$(stat -c %s "$program")
  cmp -s <(head -c "$size" "$work/unpacked/Quorvane_Setup.exe") "$program" || { echo "the archived program is not the program"; fail=1; }
  [[ $(tail -c 28 "$work/unpacked/Quorvane_Setup.exe") == "~Module signature appended~" ]] || { echo "no signature marker"; fail=1; }
  [[ -n $(find "$out" -name '*.new') ]] && { echo "temporary files left in the release"; fail=1; }
fi

# Every path with a blank and a bracket, the CA file's name a glob pattern that also
# matches a decoy (another root) beside it: published, verified against the file named.
odd="$work/odd [1]"
mkdir -p "$odd/in put"
cp "$ca/ca.crt" "$odd/ca[1].pem"
cp "$other_ca/ca.crt" "$odd/ca1.pem"
cp "$ca/signing.key" "$odd/signing key [a].pem"
cp "$ca/signing.crt" "$odd/signing cert [a].pem"
cp "$program" "$odd/in put/setup [1]"
if ! "$tools/publish-release.sh" "$odd/in put/setup [1]" 1.0 "$odd/signing key [a].pem" "$odd/signing cert [a].pem" \
    "$odd/out [1]" --ca "$odd/ca[1].pem" --sign-archive >"$work/odd.out" 2>&1; then
  echo "paths with blanks and brackets: refused: $(cat "$work/odd.out")"; fail=1
elif [[ ! -s $odd/out\ \[1\]/downloads/Quorvane_Setup.zip || ! -s $odd/out\ \[1\]/version.json ]]; then
  echo "paths with blanks and brackets: nothing written"; fail=1
fi

# The key pins: one labelled line for the signer, each intermediate and the root;
# a --pin that the chain carries lets the release through.
inter=$work/inter
mkdir -p "$inter"
printf 'basicConstraints=critical,CA:TRUE,pathlen:0\nkeyUsage=critical,keyCertSign\n' >"$inter/ca.ext"
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >"$inter/leaf.ext"
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n' >"$inter/no-eku.ext"
issue() {  # name subject issuer extensions
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$inter/$1.key" -out "$inter/$1.csr" \
    -subj "$2" 2>/dev/null &&
    openssl x509 -req -in "$inter/$1.csr" -CA "$3.crt" -CAkey "$3.key" -CAcreateserial -days 90 \
      -extfile "$inter/$4.ext" -out "$inter/$1.crt" 2>/dev/null
}
issue intermediate "/CN=Demo Intermediate" "$ca/ca" ca && issue leaf "/CN=Quorvane Demo Publisher" "$inter/intermediate" leaf &&
  issue no-eku "/CN=Quorvane Demo Publisher" "$ca/ca" no-eku || exit 1
# The publisher's name as the updater reads it: the one common name of the subject,
# wherever it stands. Two are refused; one beside another attribute in a multi-valued
# RDN is the name.
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$inter/two-names.key" -out "$inter/two-names.csr" \
  -subj "/CN=Quorvane Demo Publisher/CN=Someone Else" 2>/dev/null &&
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$inter/multi-valued.key" \
    -out "$inter/multi-valued.csr" -multivalue-rdn -subj "/O=Demo+CN=Quorvane Demo Publisher/C=GB" 2>/dev/null || exit 1
for name in two-names multi-valued; do
  openssl x509 -req -in "$inter/$name.csr" -CA "$ca/ca.crt" -CAkey "$ca/ca.key" -CAcreateserial -days 90 \
    -extfile "$inter/leaf.ext" -out "$inter/$name.crt" 2>/dev/null || exit 1
done
if ! "$tools/publish-release.sh" "$program" 1.0 "$inter/multi-valued.key" "$inter/multi-valued.crt" "$work/multi-valued" \
    --ca "$ca/ca.crt" --publisher "Quorvane Demo Publisher" >"$work/multi-valued.out" 2>&1; then
  echo "the name in a multi-valued RDN: refused: $(cat "$work/multi-valued.out")"; fail=1
fi
cat "$inter/leaf.crt" "$inter/intermediate.crt" >"$inter/chain.crt"
cat "$inter/leaf.crt" "$inter/intermediate.crt" "$other_ca/ca.crt" >"$inter/chain-and-more.crt"
pin_of() { openssl x509 -in "$1" -noout -pubkey | openssl pkey -pubin -outform DER | sha256sum | cut -d' ' -f1; }
root_pin=$(pin_of "$ca/ca.crt")
if ! "$tools/publish-release.sh" "$program" 1.0 "$inter/leaf.key" "$inter/chain.crt" "$work/chained" \
    --ca "$ca/ca.crt" --pin "$root_pin" >"$work/chained.out" 2>&1; then
  echo "release through an intermediate, root pinned: refused: $(cat "$work/chained.out")"; fail=1
else
  grep '^pin ' "$work/chained.out" | sed 's/  .*//' >"$work/pins"
  printf '%s\n' "pin signer: $(pin_of "$inter/leaf.crt")" "pin intermediate: $(pin_of "$inter/intermediate.crt")" \
    "pin root: $root_pin" >"$work/expected-pins"
  cmp -s "$work/expected-pins" "$work/pins" || { echo "pins printed:"; diff "$work/expected-pins" "$work/pins"; fail=1; }
fi

# A Windows program that asks for administrator rights, as its manifest or Windows'
# installer detection would: refused before it is signed. Only the headers and the
# manifest's text matter here; signing real programs is the Windows tests' part.
fake_pe() {  # file magic manifest-text
  { printf 'MZ'; head -c 58 /dev/zero; printf '\x40\x00\x00\x00'; printf 'PE\0\0'; head -c 20 /dev/zero
    printf '%b' "$2"; head -c 200 /dev/zero; printf '%s' "$3"; } >"$1"
}
manifest() { printf '<requestedPrivileges><requestedExecutionLevel %s uiAccess="false"/></requestedPrivileges>' "$1"; }
fake_pe "$work/require-admin.exe" '\x0b\x02' "$(manifest 'level="requireAdministrator"')"
fake_pe "$work/highest.exe" '\x0b\x02' "$(manifest "level = 'highestAvailable'")"
fake_pe "$work/installer32.exe" '\x0b\x01' ""

# Refusals: nothing may be published. Each row: name | program | key | cert | extra options | expected message.
refusals=(
  "certificate of another root|$program|$other_ca/signing.key|$other_ca/signing.crt||signature does not verify"
  "server certificate, not for code signing|$program|$ca/server.key|$ca/server.crt||does not allow code signing"
  "key of another certificate|$program|$other_ca/signing.key|$ca/signing.crt||signing failed"
  "program already signed|$work/already-signed|$ca/signing.key|$ca/signing.crt||signing failed"
  "other publisher than expected|$program|$ca/signing.key|$ca/signing.crt|--publisher Quorvane Software Ltd|but the publisher must be"
  "a certificate outside the chain|$program|$inter/leaf.key|$inter/chain-and-more.crt||is not in the signing certificate's chain"
  "no extended key usage|$program|$inter/no-eku.key|$inter/no-eku.crt||does not allow code signing"
  "chain without the pinned key|$program|$other_ca/signing.key|$other_ca/signing.crt|--pin $root_pin|none of the pinned keys"
  "malformed pin|$program|$ca/signing.key|$ca/signing.crt|--pin ${root_pin^^}|a pin is 64 lowercase hexadecimal digits"
  "manifest requires administrator|$work/require-admin.exe|$ca/signing.key|$ca/signing.crt||requests requireAdministrator: .*asInvoker launcher"
  "manifest asks for the highest rights|$work/highest.exe|$ca/signing.key|$ca/signing.crt||requests highestAvailable"
  "two common names|$program|$inter/two-names.key|$inter/two-names.crt|--publisher Quorvane Demo Publisher|the signer's subject holds 2 common names; the updater accepts only a signer with exactly one"
  "32-bit without an execution level|$work/installer32.exe|$ca/signing.key|$ca/signing.crt||32-bit program without a requested execution level"
)
for row in "${refusals[@]}"; do
  IFS='|' read -r name prog key cert extra message <<<"$row"
  out=$work/refused
  rm -rf "$out"
  options=(--ca "$ca/ca.crt")
  [[ $name == "chain without the pinned key" ]] && options=(--ca "$other_ca/ca.crt")
  [[ -n $extra ]] && options+=("${extra%% *}" "${extra#* }")
  if "$tools/publish-release.sh" "$prog" 1.0 "$key" "$cert" "$out" "${options[@]}" >/dev/null 2>"$work/err"; then
    echo "$name: published"; fail=1
  elif ! grep -q "$message" "$work/err"; then
    echo "$name: unexpected message: $(cat "$work/err")"; fail=1
  fi
  [[ -e $out ]] && { echo "$name: wrote $(find "$out")"; fail=1; }
done
exit $fail
