#!/usr/bin/env bash
# Makes the signed programs of the Windows signature tests, on the build machine
# (osslsigncode and openssl are Linux programs): a test CA, code-signing
# certificates under it, and a Windows program signed in several ways.
#   sign-test-programs.sh <program.exe> <output folder>
# The CA is written as ca.der; the tests add it to the (Wine) root store.
set -euo pipefail
program=$1
out=$2
publisher="Quorvane Test Publisher"

rm -rf "$out" && mkdir -p "$out/keys"
cd "$out/keys"

make_ca() {  # name subject
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 30 -subj "/CN=$2" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}
make_signer() {  # name common-name ca
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$2" 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >"$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -CAcreateserial -days 30 -extfile "$1.ext" \
    -out "$1.pem" 2>/dev/null
  cat "$1.pem" "$3.pem" >"$1.chain.pem"
}
sign() {  # signer output [extra osslsigncode arguments]
  local signer=$1 output=$2
  shift 2
  osslsigncode sign -certs "$signer.chain.pem" -key "$signer.key" -h sha256 -n "Quorvane test program" \
    "$@" -in "$program" -out "$out/$output" >/dev/null
}

make_ca ca "Quorvane Test Root"
make_signer publisher "$publisher" ca
make_signer other "Other Publisher" ca
openssl x509 -in ca.pem -outform DER -out "$out/ca.der"

sign publisher good.exe
sign other other-publisher.exe
# The signer is another; our publisher's certificate only travels along in the signature.
sign other extra-certificate.exe -ac publisher.pem
cp "$program" "$out/unsigned.exe"
