#!/usr/bin/env bash
# Makes the archives of the Windows archive-signature tests on the build machine,
# from the signed programs and keys of sign-test-programs.sh, with the release
# tooling's own signer (tools/sign-archive.sh):
#   sign-test-archives.sh <signed programs> <output folder> <pinned key> <probe.exe> <tools folder>
# <pinned key> is the key that the pinned build variant pins; a certificate for it is
# issued here from the test CA, and a setup program and an archive are signed with it.
set -euo pipefail
programs=$(realpath "$1") out=$2 pinned_key=$(realpath "$3") probe=$(realpath "$4") tools=$(realpath "$5")
keys=$programs/keys
publisher="Quorvane Test Publisher"

rm -rf "$out" && mkdir -p "$out/work"
out=$(realpath "$out")
cd "$out/work"

sign_archive() {  # certificate key archive signed [further options]
  "$tools/sign-archive.sh" --cert "$1" --key "$2" "${@:5}" "$3" "$4"
}
here=$(cd "$(dirname "$0")" && pwd)
tsa_pids=()
trap 'for pid in "${tsa_pids[@]}"; do kill "$pid" 2>/dev/null || true; done' EXIT
start_tsa() {  # signer.pem signer.key chain [responder arguments...]; sets tsa_url
  local work=$PWD/tsa-${#tsa_pids[@]} port
  mkdir -p "$work"
  exec {tsa_out}< <(exec python3 "$here/../support/timestamp_authority.py" --clock -15d "${@:1:3}" "$work" "${@:4}")
  tsa_pids+=($!)
  read -r -t 20 port <&"$tsa_out" || { echo "the timestamp authority did not start" >&2; exit 1; }
  tsa_url=http://127.0.0.1:$port
}
printf 'a library the setup program loads from its own folder' >helper.dll
cp "$programs/good.exe" Quorvane_Setup.exe
# The library stored, so that its bytes can be found and changed below.
zip -q -X setup.zip Quorvane_Setup.exe && zip -q -X -0 setup.zip helper.dll

cp setup.zip "$out/unsigned.zip"
sign_archive "$keys/publisher.pem" "$keys/publisher.key" setup.zip "$out/good.zip"
sign_archive "$keys/other.pem" "$keys/other.key" setup.zip "$out/other-publisher.zip"
# The publisher's name on an ECDSA key, from the same CA.
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ecdsa.key -subj "/CN=$publisher" \
  -out ecdsa.csr 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >signing.ext
openssl x509 -req -in ecdsa.csr -CA "$keys/ca.pem" -CAkey "$keys/ca.key" -set_serial 9002 -days 30 \
  -extfile signing.ext -out ecdsa.pem 2>/dev/null
sign_archive ecdsa.pem ecdsa.key setup.zip "$out/good-ecdsa.zip"
head -c -100 "$out/good.zip" >"$out/cut-short.zip"
# An entry added by the ordinary zip tool, which keeps the archive comment.
cp "$out/good.zip" entry-added.zip
printf "the attacker's library" >planted.dll
zip -q entry-added.zip planted.dll
mv entry-added.zip "$out/entry-added.zip"
# One byte of the library's stored data changed.
python3 - "$out/good.zip" "$out/byte-changed.zip" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.index(b"a library the setup program") + 2
data[at] ^= 0x20
open(sys.argv[2], "wb").write(data)
PY

# Timestamps: a certificate that expired ten days ago, stamped 15 days ago by our
# authority, by one over other data, by a certificate without the time-stamping usage
# and by an authority under a root nobody trusts.
c++ -std=c++20 -O1 -o timestamp_responder "$here/../support/timestamp_responder.cpp" -lcrypto
"$here/../support/fake-clock.sh" -30d openssl req -x509 -newkey rsa:2048 -nodes -keyout untrusted-ca.key -out untrusted-ca.pem -days 60 \
  -subj "/CN=Nobody's Root" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout untrusted-tsa.key -out untrusted-tsa.csr -subj "/CN=Nobody's Timestamps" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n' >tsa.ext
openssl x509 -req -in untrusted-tsa.csr -CA untrusted-ca.pem -CAkey untrusted-ca.key -set_serial 9003 -days 30 \
  -extfile tsa.ext -out untrusted-tsa.pem 2>/dev/null
expired=("$keys/expired-since.pem" "$keys/expired-since.key" setup.zip)
start_tsa "$keys/tsa.pem" "$keys/tsa.key" "$keys/ca.pem"
sign_archive "${expired[@]}" "$out/expired-since-stamped.zip" --timestamp "$tsa_url"
sign_archive "${expired[@]}" "$out/expired-since.zip"
start_tsa "$keys/tsa.pem" "$keys/tsa.key" "$keys/ca.pem" "$PWD/timestamp_responder" other-imprint
sign_archive "${expired[@]}" "$out/timestamp-other-imprint.zip" --timestamp "$tsa_url"
start_tsa "$keys/other.pem" "$keys/other.key" "$keys/ca.pem" "$PWD/timestamp_responder" plain
sign_archive "${expired[@]}" "$out/timestamp-no-usage.zip" --timestamp "$tsa_url"
# Its root travels in the token, so that the chain is whole and only its root is not trusted.
start_tsa untrusted-tsa.pem untrusted-tsa.key untrusted-ca.pem
sign_archive "${expired[@]}" "$out/timestamp-untrusted.zip" --timestamp "$tsa_url"
# A code-signing certificate from a CA for TLS servers only, the CA carried along.
sign_archive "$keys/below-tls-ca.pem" "$keys/below-tls-ca.key" setup.zip "$out/below-tls-ca.zip" \
  --extra-certs "$keys/tls-ca.pem"

# The pinned key: its certificate, a setup program and an archive signed with it, and
# the same setup program in an archive signed with the publisher's other key.
openssl req -new -key "$pinned_key" -subj "/CN=$publisher" -out pinned.csr 2>/dev/null
openssl x509 -req -in pinned.csr -CA "$keys/ca.pem" -CAkey "$keys/ca.key" -set_serial 9001 -days 30 \
  -extfile signing.ext -out pinned.pem 2>/dev/null
cat pinned.pem "$keys/ca.pem" >pinned.chain.pem
rm -f Quorvane_Setup.exe
osslsigncode sign -certs pinned.chain.pem -key "$pinned_key" -h sha256 -n "Quorvane test program" \
  -in "$probe" -out Quorvane_Setup.exe >/dev/null
rm -f pinned-setup.zip
zip -q -X pinned-setup.zip Quorvane_Setup.exe && zip -q -X -0 pinned-setup.zip helper.dll
sign_archive pinned.pem "$pinned_key" pinned-setup.zip "$out/pinned.zip"
sign_archive "$keys/publisher.pem" "$keys/publisher.key" pinned-setup.zip "$out/outside-pin.zip"
