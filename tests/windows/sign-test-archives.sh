#!/usr/bin/env bash
# Makes the archives of the Windows archive-signature tests on the build machine,
# from the signed programs and keys of sign-test-programs.sh, with the release
# tooling's own signer (tools/sign-archive.sh): exactly those of the tests' table
# (tests/archive_signature/cases.hpp), as list_test_archives.cpp prints it.
#   sign-test-archives.sh <signed programs> <output folder> <pinned key> <probe.exe> <tools folder>
#                         <pinned authority key>
# <pinned key> is the key that the pinned build variant pins; a certificate for it is
# issued here from the test CA, and a setup program and an archive are signed with it.
# <pinned authority key> is the timestamp authority's key it pins, likewise.
set -euo pipefail
programs=$(realpath "$1") out=$2 pinned_key=$(realpath "$3") probe=$(realpath "$4") tools=$(realpath "$5")
pinned_authority_key=$(realpath "$6")
keys=$programs/keys
publisher="Quorvane Test Publisher"

rm -rf "$out" && mkdir -p "$out/work"
out=$(realpath "$out")
cd "$out/work"

here=$(cd "$(dirname "$0")" && pwd)
. "$here/stamps.sh"
# The table's list, from a program of the build machine's own compiler.
c++ -std=c++20 -I "$here/.." -o list_test_archives "$here/list_test_archives.cpp"
./list_test_archives >archives.txt

# The publisher's name on an ECDSA key, from the same CA.
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ecdsa.key -subj "/CN=$publisher" \
  -out ecdsa.csr 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >signing.ext
openssl x509 -req -in ecdsa.csr -CA "$keys/ca.pem" -CAkey "$keys/ca.key" -set_serial 9002 -days 30 \
  -extfile signing.ext -out ecdsa.pem 2>/dev/null
# The publisher's name from the root nobody trusts (not carried along), and on a certificate for
# TLS servers only from the trusted CA.
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout untrusted-root.key -subj "/CN=$publisher" \
  -out untrusted-root.csr 2>/dev/null
openssl x509 -req -in untrusted-root.csr -CA "$keys/nobody.pem" -CAkey "$keys/nobody.key" -set_serial 9004 -days 30 \
  -extfile signing.ext -out untrusted-root.pem 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server-only.key -subj "/CN=$publisher" \
  -out server-only.csr 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n' >server.ext
openssl x509 -req -in server-only.csr -CA "$keys/ca.pem" -CAkey "$keys/ca.key" -set_serial 9005 -days 30 \
  -extfile server.ext -out server-only.pem 2>/dev/null
# The key that the pinned variant pins.
openssl req -new -key "$pinned_key" -subj "/CN=$publisher" -out pinned.csr 2>/dev/null
# Valid at the authorities' times, so that the pinned authority can stamp it.
"$here/../support/fake-clock.sh" -20d openssl x509 -req -in pinned.csr -CA "$keys/ca.pem" -CAkey "$keys/ca.key" \
  -set_serial 9001 -days 50 -extfile signing.ext -out pinned.pem 2>/dev/null
# The timestamp authority that the pinned variant pins.
openssl req -new -key "$pinned_authority_key" -subj "/CN=Quorvane Pinned Timestamps" -out pinned-tsa.csr 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n' >tsa.ext
"$here/../support/fake-clock.sh" -25d openssl x509 -req -in pinned-tsa.csr -CA "$keys/ca.pem" -CAkey "$keys/ca.key" \
  -set_serial 9006 -days 60 -extfile tsa.ext -out pinned-tsa.pem 2>/dev/null
cp "$pinned_authority_key" pinned-tsa.key
pinned_tsa=$PWD/pinned-tsa.pem
cat pinned.pem "$keys/ca.pem" >pinned.chain.pem

# The contents: the probe signed by the publisher (good.exe) or with the pinned key,
# and a library beside it, stored so that its bytes can be found and changed.
printf 'a library the setup program loads from its own folder' >helper.dll
for contents in publishers pinned; do
  rm -f Quorvane_Setup.exe
  if [[ $contents == pinned ]]; then
    osslsigncode sign -certs pinned.chain.pem -key "$pinned_key" -h sha256 -n "Quorvane test program" \
      -in "$probe" -out Quorvane_Setup.exe >/dev/null
  else
    cp "$programs/good.exe" Quorvane_Setup.exe
  fi
  zip -q -X "contents-$contents.zip" Quorvane_Setup.exe && zip -q -X -0 "contents-$contents.zip" helper.dll
done
printf "the attacker's library" >planted.dll

# The list on its own descriptor, since the commands in the loop may read standard input.
while read -r archive contents signer stamp change release clock <&3; do
  options=()
  case $signer in
    none) ;;
    publisher) options=(--cert "$keys/publisher.pem" --key "$keys/publisher.key") ;;
    publisher_ecdsa) options=(--cert ecdsa.pem --key ecdsa.key) ;;
    other_publisher) options=(--cert "$keys/other.pem" --key "$keys/other.key") ;;
    expired_since) options=(--cert "$keys/expired-since.pem" --key "$keys/expired-since.key") ;;
    not_yet_valid) options=(--cert "$keys/not-yet-valid.pem" --key "$keys/not-yet-valid.key") ;;
    lifetime_expired_since) options=(--cert "$keys/lifetime-since.pem" --key "$keys/lifetime-since.key") ;;
    below_tls_ca) options=(--cert "$keys/below-tls-ca.pem" --key "$keys/below-tls-ca.key" --extra-certs "$keys/tls-ca.pem") ;;
    pinned) options=(--cert pinned.pem --key "$pinned_key") ;;
    untrusted_root) options=(--cert untrusted-root.pem --key untrusted-root.key) ;;
    server_only) options=(--cert server-only.pem --key server-only.key) ;;
    *) echo "no signer $signer for $archive" >&2; exit 1 ;;
  esac
  if [[ $stamp != none ]]; then
    stamp_url "$stamp"
    options+=(--timestamp "$tsa_url")
  fi
  case $release in
    unnamed) ;;
    this_system) options+=(--release 2.1.0 --system windows-x64) ;;
    other_system) options+=(--release 2.1.0 --system linux-x86-64) ;;
    *) echo "no release $release for $archive" >&2; exit 1 ;;
  esac
  clock_run=()
  [[ $clock == 2020 ]] && clock_run=("$here/../support/fake-clock.sh" '2020-06-01 00:00:00')
  made=$PWD/$archive
  if [[ $signer == none ]]; then
    cp "contents-$contents.zip" "$made"
  else
    ${clock_run[@]+"${clock_run[@]}"} "$tools/sign-archive.sh" "${options[@]}" "contents-$contents.zip" "$made"
  fi
  case $change in
    none) ;;
    byte_changed | not_base64)
      python3 - "$made" "$change" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
if sys.argv[2] == "byte_changed":
    data[data.index(b"a library the setup program") + 2] ^= 0x20
else:  # the signature text's last line, which ends the file, begins with '!'
    data[data.rindex(b"\n", 0, len(data) - 1) + 1] = ord("!")
open(sys.argv[1], "wb").write(data)
PY
      ;;
    entry_added) zip -q "$made" planted.dll ;;  # the ordinary zip tool keeps the archive comment
    cut_short) truncate -s -100 "$made" ;;
    data_after) printf tail >>"$made" ;;
    *) echo "no change $change for $archive" >&2; exit 1 ;;
  esac
  mv "$made" "$out/$archive"
done 3<archives.txt
