#!/bin/sh
# Signs a setup program for the updater on Linux: a detached PKCS#7 signature over
# the program's bytes (SHA-256, no signed attributes, the signer's certificate
# inside), appended in the layout of the Linux kernel's module signatures:
#
#   program | signature (DER) | 12-byte trailer | "~Module signature appended~\n"
#
# The trailer is all zero except id_type = 2 (PKCS#7) and the signature's length as
# a big-endian 32-bit number in its last four bytes. An ELF program runs unchanged.
#
# usage: sign-program.sh --cert CERT.pem --key KEY.pem [--extra-certs CERTS.pem] [--timestamp URL] PROGRAM SIGNED
#   --extra-certs  further certificates to carry in the signature (intermediate CAs)
#   --timestamp    an RFC 3161 timestamp authority: the signature stays valid after the
#                  certificate expires (tools/timestamp-signature.sh)
#   SIGNED may be PROGRAM itself; it keeps PROGRAM's permissions.
set -eu
case ${1-} in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac  # the header above
for a in "$@"; do case $a in -h | --help) echo "$(basename "$0"): $a is understood only as the first argument" >&2; exit 2 ;; esac; done

usage() {
  echo "usage: $0 --cert CERT.pem --key KEY.pem [--extra-certs CERTS.pem] [--timestamp URL] PROGRAM SIGNED" >&2
  exit 2
}

cert= key= extra= timestamp=
while [ $# -gt 0 ]; do
  case "$1" in
    --cert) [ $# -ge 2 ] || usage; cert=$2; shift 2 ;;
    --key) [ $# -ge 2 ] || usage; key=$2; shift 2 ;;
    --extra-certs) [ $# -ge 2 ] || usage; extra=$2; shift 2 ;;
    --timestamp) [ $# -ge 2 ] || usage; timestamp=$2; shift 2 ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -eq 2 ] && [ -n "$cert" ] && [ -n "$key" ] || usage
program=$1 signed=$2
[ -f "$program" ] || { echo "$0: not a file: $program" >&2; exit 1; }

marker='~Module signature appended~'
if [ "$(tail -c 28 "$program" | head -c 27)" = "$marker" ]; then
  echo "$0: already signed: $program" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

set -- -sign -binary -noattr -md sha256 -outform DER -in "$program" -signer "$cert" -inkey "$key" -out "$work/signature.der"
[ -z "$extra" ] || set -- "$@" -certfile "$extra"
openssl cms "$@"
[ -z "$timestamp" ] || "$(dirname "$0")/timestamp-signature.sh" "$work/signature.der" "$timestamp"

length=$(wc -c < "$work/signature.der")
octal() { printf '\\%03o' "$1"; }
{
  cat "$program" "$work/signature.der"
  printf '\000\000\002\000\000\000\000\000'
  printf "$(octal $((length >> 24 & 255)))$(octal $((length >> 16 & 255)))$(octal $((length >> 8 & 255)))$(octal $((length & 255)))"
  printf '%s\n' "$marker"
} > "$work/signed"
chmod "$(stat -c %a "$program")" "$work/signed"
mv -f "$work/signed" "$signed"
