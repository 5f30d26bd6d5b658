#!/usr/bin/env bash
# Makes the signed programs of the Windows signature tests, on the build machine
# (osslsigncode and openssl are Linux programs): a test CA, code-signing
# certificates under it, and a Windows program signed in several ways.
#   sign-test-programs.sh <program.exe> <output folder>
# The CAs are written as ca.der and second-ca.der; the tests add them to the (Wine)
# root store. The key pins of the root and of the publisher's certificate, as the
# release tool prints them, are written as root.pin and signer.pin, and that of the
# timestamp authority as authority.pin. The programs of the table of timestamp
# cases (tests/archive_signature/timestamp_cases.hpp) are token-*.exe.
set -euo pipefail
program=$1
out=$2
publisher="Quorvane Test Publisher"
here=$(cd "$(dirname "$0")" && pwd)
tools=$here/../../tools

rm -rf "$out" && mkdir -p "$out/keys"
cd "$out/keys"

# Roots valid from a month ago, as real ones are long before anything is signed: a
# timestamp in the past is judged against the chain as it was then.
make_ca() {  # name subject
  "$here/../support/fake-clock.sh" -30d openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 60 -subj "/CN=$2" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}
make_signer() {  # name common-name ca [subject] [extensions] [clock and days, e.g. "-20d 10"]
  local clock=("$here/../support/fake-clock.sh" +0) days=30
  if [[ -n ${6:-} ]]; then clock=("$here/../support/fake-clock.sh" "${6% *}"); days=${6#* }; fi
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "${4:-/CN=$2}" 2>/dev/null
  printf '%b' "${5:-basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n}" >"$1.ext"
  "${clock[@]}" openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -CAcreateserial -days "$days" \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  cat "$1.pem" "$3.pem" >"$1.chain.pem"
}
sign() {  # signer output [extra osslsigncode arguments]
  local signer=$1 output=$2
  shift 2
  osslsigncode sign -certs "$signer.chain.pem" -key "$signer.key" -h sha256 -n "Quorvane test program" \
    "$@" -in "$program" -out "$out/$output" >/dev/null
}

make_ca ca "Quorvane Test Root"
make_ca second-ca "Another Trusted Root"
make_signer publisher "$publisher" ca
make_signer other "Other Publisher" ca
make_signer renewed "$publisher" ca
make_signer elsewhere "$publisher" second-ca
make_signer no-eku "$publisher" ca "" 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n'
make_signer no-cn "" ca "/O=$publisher"
tsa_ext='basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n'
# Valid long before the authorities' clocks, which run up to 15 days behind; and one
# valid only from yesterday, too new for them.
make_signer tsa "Quorvane Test Timestamps" ca "" "$tsa_ext" "-25d 60"
make_signer tsa-yesterday "Quorvane Test Timestamps" ca "" "$tsa_ext" "-1d 30"
# Valid from 20 days ago until 10 days ago: expired now, valid when the authority
# below (its clock 15 days behind) stamped it.
make_signer expired-since "$publisher" ca "" "" "-20d 10"
# The same with the Lifetime Signing usage, and one valid only from tomorrow.
make_signer lifetime-since "$publisher" ca "" \
  'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning,1.3.6.1.4.1.311.10.3.13\n' "-20d 10"
make_signer not-yet-valid "$publisher" ca "" "" "+1d 30"
# A CA that may only issue TLS server certificates, and a code-signing certificate from it.
make_signer tls-ca "Quorvane Test TLS Intermediate" ca "" \
  'basicConstraints=critical,CA:TRUE,pathlen:0\nkeyUsage=critical,keyCertSign,cRLSign\nextendedKeyUsage=serverAuth\n' "-29d 60"
make_signer below-tls-ca "$publisher" tls-ca
# Timestamp authorities from it: valid long ago, and only from yesterday.
make_signer tsa-below-tls "Quorvane Test Timestamps" tls-ca "" "$tsa_ext" "-25d 60"
make_signer tsa-below-tls-yesterday "Quorvane Test Timestamps" tls-ca "" "$tsa_ext" "-1d 30"
# Our name from a root that nobody trusts: with that root carried along, and alone;
# and our name on a certificate that is its own issuer.
make_ca nobody "Nobody's Root"
make_signer untrusted-root "$publisher" nobody
make_signer untrusted-tsa "Nobody's Timestamps" nobody "" "$tsa_ext" "-25d 60"
cp untrusted-root.key untrusted-root-alone.key && cp untrusted-root.pem untrusted-root-alone.chain.pem
openssl req -x509 -newkey rsa:2048 -nodes -keyout self-signed.key -out self-signed.chain.pem -days 30 \
  -subj "/CN=$publisher" -addext "basicConstraints=CA:FALSE" -addext "keyUsage=critical,digitalSignature" \
  -addext "extendedKeyUsage=codeSigning" 2>/dev/null
openssl x509 -in ca.pem -outform DER -out "$out/ca.der"
openssl x509 -in second-ca.pem -outform DER -out "$out/second-ca.der"
"$tools/publisher-keys.sh" publisher.pem --ca ca.pem >pins.txt
sed -n 's/^pin root: \([0-9a-f]*\) .*/\1/p' pins.txt >"$out/root.pin"
sed -n 's/^pin signer: \([0-9a-f]*\) .*/\1/p' pins.txt >"$out/signer.pin"
"$tools/publisher-keys.sh" tsa.pem --ca ca.pem | sed -n 's/^pin authority: \([0-9a-f]*\) .*/\1/p' >"$out/authority.pin"

# What anyone can add to a signed program without the key, made by a program of
# the build machine.
c++ -std=c++20 -O1 -o add_to_signature "$here/../support/add_to_signature.cpp" -lcrypto
c++ -std=c++20 -O1 -o timestamp_responder "$here/../support/timestamp_responder.cpp" -lcrypto
c++ -std=c++20 -I "$here/.." -o list_test_archives "$here/list_test_archives.cpp"

sign publisher good.exe
sign other other-publisher.exe
# The signer is another; our publisher's certificate only travels along in the signature.
sign other extra-certificate.exe -ac publisher.pem
# Ours, carrying a certificate that has nothing to do with its chain.
sign publisher unrelated-certificate.exe -ac other.pem
sign renewed renewed.exe
sign elsewhere elsewhere.exe
sign no-eku no-eku.exe
sign no-cn no-cn.exe
# A timestamp, from a timestamp authority of our own: the one unsigned attribute allowed.
. "$here/stamps.sh"
keys=$PWD
start_tsa +0 tsa.pem tsa.key ca.pem
sign publisher timestamped.exe -ts "$tsa_url"
stamp_url trusted
sign expired-since expired-since-stamped.exe -ts "$tsa_url"
sign expired-since expired-since.exe
sign publisher sha1.exe -h sha1
# The table of timestamp cases, one program a row (rows that differ only in the pins
# the check is given share theirs).
./list_test_archives programs >token-programs.txt
while read -r file signer stamp <&3; do
  [[ -e $out/$file.exe ]] && continue
  case $signer in
    expired_since) who=expired-since ;;
    not_yet_valid) who=not-yet-valid ;;
    lifetime_expired_since) who=lifetime-since ;;
    *) echo "no signer $signer for $file" >&2; exit 1 ;;
  esac
  stamp_url "$stamp"
  sign "$who" "$file.exe" -ts "$tsa_url"
done 3<token-programs.txt
sign below-tls-ca below-tls-ca.exe
sign untrusted-root untrusted-root.exe
sign untrusted-root-alone untrusted-root-alone.exe
sign self-signed self-signed.exe
./add_to_signature "$out/good.exe" "$out/added-certificate.exe" certificate other.pem
./add_to_signature "$out/good.exe" "$out/added-crl.exe" crl
./add_to_signature "$out/good.exe" "$out/added-attribute.exe" unsigned-attribute
cp "$program" "$out/unsigned.exe"
