#!/usr/bin/env bash
# Signs a ZIP archive for the updater's archive check (QUORVANE_REQUIRE_ARCHIVE_SIGNATURE):
# a detached CMS signature (DER, SHA-256, no signed attributes, the signer's
# certificate inside) over every byte in front of the archive comment, stored in
# that comment as base64 text behind a marker line:
#
#   archive up to the end record's comment length | "QUORVANE-SIGNATURE-V1\n" |
#   base64 of the signature in lines of 64 characters, each ended by "\n"
#
# The comment length is part of the signed bytes, so it is set before signing to
# what the signature will need; an ECDSA signature's length varies by a byte or two,
# so signing is repeated until the comment it needs is the one it signed. The result
# is an ordinary ZIP archive for every other tool (unzip shows the comment as text).
#
# usage: sign-archive.sh --cert CERT.pem --key KEY.pem [--extra-certs CERTS.pem] [--timestamp URL] ARCHIVE SIGNED
#   --extra-certs  further certificates to carry in the signature (intermediate CAs)
#   --timestamp    an RFC 3161 timestamp authority: the signature stays valid after the
#                  certificate expires (tools/timestamp-signature.sh); a token's length
#                  varies too, so it is asked for again with each signing below
#   ARCHIVE must have no comment; SIGNED may be ARCHIVE itself.
set -euo pipefail
case ${1-} in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac  # the header above
for a in "${@:2}"; do case $a in -h | --help) echo "$(basename "$0"): $a is understood only as the first argument" >&2; exit 2 ;; esac; done

usage() {
  echo "usage: $0 --cert CERT.pem --key KEY.pem [--extra-certs CERTS.pem] [--timestamp URL] ARCHIVE SIGNED" >&2
  exit 2
}
die() { echo "sign-archive: $*" >&2; exit 1; }

cert='' key='' extra='' timestamp=''
while (($#)); do
  case "$1" in
    --cert) (($# >= 2)) || usage; cert=$2; shift 2 ;;
    --key) (($# >= 2)) || usage; key=$2; shift 2 ;;
    --extra-certs) (($# >= 2)) || usage; extra=$2; shift 2 ;;
    --timestamp) (($# >= 2)) || usage; timestamp=$2; shift 2 ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
(($# == 2)) && [[ -n $cert && -n $key ]] || usage
archive=$1 signed=$2
[[ -f $archive ]] || die "not a file: $archive"

marker='QUORVANE-SIGNATURE-V1'
size=$(stat -c %s "$archive")
((size >= 22)) || die "not a ZIP archive: $archive"
# The end record must be the archive's last 22 bytes: no comment yet, and so none
# that could hide a second end record.
end=$(tail -c 22 "$archive" | od -An -v -tx1 | tr -d ' \n')
[[ ${end:0:8} == 504b0506 ]] || die "the archive has a comment or no end record: $archive"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
head -c $((size - 2)) "$archive" >"$work/front"

sign() {  # the signature over $work/signed-part into $work/signature.der
  local args=(cms -sign -binary -noattr -md sha256 -outform DER -in "$work/signed-part"
    -signer "$cert" -inkey "$key" -out "$work/signature.der")
  [[ -z $extra ]] || args+=(-certfile "$extra")
  openssl "${args[@]}" 2>"$work/sign.log" || die "signing failed: $(tail -n 1 "$work/sign.log")"
  [[ -z $timestamp ]] || "$(dirname "${BASH_SOURCE[0]}")/timestamp-signature.sh" "$work/signature.der" "$timestamp"
}
comment_length() {  # for a signature of $1 bytes
  local chars=$(( ($1 + 2) / 3 * 4 ))
  echo $(( ${#marker} + 1 + chars + (chars + 63) / 64 ))
}
with_length() {  # the signed part with the comment length $1
  { cat "$work/front"; printf "$(printf '\\%03o\\%03o' $(($1 & 255)) $(($1 >> 8 & 255)))"; } >"$work/signed-part"
}

# Done when the new signature needs the comment length that it signed: its text has
# the same length for every size within one group of three bytes. Each try draws the
# signature's (and the timestamp's) sizes anew and settles about three times in four;
# the tries are many, so that bad luck cannot fail a release (with a timestamp, two
# ECDSA signatures and the authority's serial number vary together).
with_length 0
sign
settled=0
for _ in $(seq 200); do
  length=$(stat -c %s "$work/signature.der")
  comment=$(comment_length "$length")
  ((comment <= 65535)) || die "the signature is too large for an archive comment ($length bytes)"
  with_length "$comment"
  sign
  if (($(comment_length "$(stat -c %s "$work/signature.der")") == comment)); then settled=1; break; fi
done
((settled)) || die "the signature's length did not settle"

{
  cat "$work/signed-part"
  printf '%s\n' "$marker"
  openssl base64 -e -in "$work/signature.der"
} >"$work/signed"
(($(stat -c %s "$work/signed") == $(stat -c %s "$work/signed-part") + comment)) ||
  die "the comment does not have the length it was signed with"
mv -f "$work/signed" "$signed"
