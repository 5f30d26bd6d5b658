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

sign_archive() {  # certificate key archive signed
  "$tools/sign-archive.sh" --cert "$1" --key "$2" "$3" "$4"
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
