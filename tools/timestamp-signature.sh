#!/bin/sh
# Adds an RFC 3161 timestamp to a detached CMS signature made by `openssl cms -sign`
# with one signer (tools/sign-program.sh, tools/sign-archive.sh), so that the
# signature stays valid after the signing certificate expires: the authority at URL
# stamps the digest (SHA-256) of the signer's signature value, and its token goes
# into the signer's unsigned attribute id-aa-timeStampToken (1.2.840.113549.1.9.16.2.14),
# the standard CMS form.
#
# usage: timestamp-signature.sh SIGNATURE.der URL
#   SIGNATURE.der is rewritten in place. The request goes by HTTP POST
#   (application/timestamp-query) and asks for the authority's certificate in the token.
#
# The signer's SignerInfo is the last element of the signature, and so are the
# structures around it (signerInfos, SignedData, its [0] wrapper, ContentInfo): the
# attribute is appended at the very end, and each of those five headers gets the
# longer length.
set -eu

usage() {
  echo "usage: $0 SIGNATURE.der URL" >&2
  exit 2
}
die() { echo "timestamp-signature: $*" >&2; exit 1; }
case ${1-} in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac  # the header above
for a in "$@"; do case $a in -h | --help) echo "$(basename "$0"): $a is understood only as the first argument" >&2; exit 2 ;; esac; done
[ $# -eq 2 ] || usage
signature=$1 url=$2
[ -f "$signature" ] || die "not a file: $signature"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# offset, header length and length of: the ContentInfo, [0], SignedData, the
# signerInfos set, the one SignerInfo, and the SignerInfo's last field (the signature
# value, when the signer has no unsigned attributes yet).
openssl asn1parse -inform DER -in "$signature" >"$work/parse" 2>"$work/log" || die "not a DER signature: $signature"
awk '
  { split($1, at, ":"); offset = at[1] + 0; depth = substr(at[2], 3) + 0
    line = $0; sub(/^.*hl=/, "", line); header = line + 0
    line = $0; sub(/^.* l= */, "", line); length_ = line + 0
    if (depth <= 4) { o[depth] = offset; h[depth] = header; l[depth] = length_ }
    if (depth == 3) signers = 0
    if (depth == 4) signers++
    if (depth == 5) { o5 = offset; h5 = header; l5 = length_; last = $0 }
  }
  END {
    if (signers != 1 || last !~ /prim: OCTET STRING/) exit 1
    for (d = 0; d <= 4; d++) print o[d], h[d], l[d]
    print o5, h5, l5
  }' "$work/parse" >"$work/layout" || die "not a signature with one signer and no unsigned attributes: $signature"

size=$(wc -c <"$signature")
set -- $(sed -n 6p "$work/layout")
dd if="$signature" of="$work/value" bs=1 skip=$(($1 + $2)) count=$3 2>/dev/null
[ "$(wc -c <"$work/value")" -eq "$3" ] || die "cannot read the signature value"

openssl ts -query -data "$work/value" -sha256 -cert -out "$work/query.tsq" 2>"$work/log" ||
  die "cannot make the timestamp request: $(tail -n 1 "$work/log")"
curl -sS --fail --max-time 60 -H 'Content-Type: application/timestamp-query' --data-binary @"$work/query.tsq" \
  -o "$work/reply.tsr" "$url" 2>"$work/log" || die "the timestamp authority did not answer: $(tail -n 1 "$work/log")"
openssl ts -reply -in "$work/reply.tsr" -text 2>/dev/null | grep -q '^Status: Granted\.$' ||
  die "the timestamp authority refused: $(openssl ts -reply -in "$work/reply.tsr" -text 2>&1 | sed -n 's/^Status info:.*//;/^Status/p;/^Failure/p' | tr '\n' ' ')"
openssl ts -reply -in "$work/reply.tsr" -token_out -out "$work/token.der" 2>"$work/log" ||
  die "the timestamp reply holds no token: $(tail -n 1 "$work/log")"


octal() { printf '\\%03o' "$1"; }
# A DER header: tag byte (decimal) and content length.
header() {
  tag=$1 n=$2
  if [ "$n" -lt 128 ]; then
    printf "$(octal "$tag")$(octal "$n")"
  elif [ "$n" -lt 256 ]; then
    printf "$(octal "$tag")\\201$(octal "$n")"
  elif [ "$n" -lt 65536 ]; then
    printf "$(octal "$tag")\\202$(octal $((n >> 8)))$(octal $((n & 255)))"
  else
    printf "$(octal "$tag")\\203$(octal $((n >> 16)))$(octal $((n >> 8 & 255)))$(octal $((n & 255)))"
  fi
}
token_size=$(wc -c <"$work/token.der")
{ header 49 "$token_size"; cat "$work/token.der"; } >"$work/values"  # SET OF
oid='\006\013\052\206\110\206\367\015\001\011\020\002\016'
{ printf "$oid"; cat "$work/values"; } >"$work/attribute-body"
{ header 48 "$(wc -c <"$work/attribute-body")"; cat "$work/attribute-body"; } >"$work/attribute"
# [1] IMPLICIT SET OF Attribute
{ header 161 "$(wc -c <"$work/attribute")"; cat "$work/attribute"; } >"$work/unsigned"
grow=$(wc -c <"$work/unsigned")

# The new lengths from the inside out: an inner header that needs more length bytes
# makes every outer structure longer by as much.
header_size() {
  if [ "$1" -lt 128 ]; then echo 2; elif [ "$1" -lt 256 ]; then echo 3; elif [ "$1" -lt 65536 ]; then echo 4; else echo 5; fi
}
extra=$grow depth=4
while [ $depth -ge 0 ]; do
  set -- $(sed -n "$((depth + 1))p" "$work/layout")
  offset=$1 head=$2 length=$3
  [ $((offset + head + length)) -eq "$size" ] || die "the signer is not the signature's last part"
  new_length=$((length + extra))
  eval "new_length_$depth=$new_length"
  extra=$((extra + $(header_size "$new_length") - head))
  depth=$((depth - 1))
done

{
  depth=0
  while [ $depth -le 4 ]; do
    set -- $(sed -n "$((depth + 1))p" "$work/layout")
    offset=$1 head=$2
    tag=$(od -An -tu1 -j "$offset" -N 1 "$signature" | tr -d ' ')
    eval "header \"\$tag\" \"\$new_length_$depth\""
    if [ $depth -lt 4 ]; then
      next=$(sed -n "$((depth + 2))p" "$work/layout" | cut -d' ' -f1)
      tail -c +$((offset + head + 1)) "$signature" | head -c $((next - offset - head))
    else
      tail -c +$((offset + head + 1)) "$signature"
    fi
    depth=$((depth + 1))
  done
  cat "$work/unsigned"
} >"$work/stamped"
openssl cms -cmsout -inform DER -in "$work/stamped" -noout 2>/dev/null || die "the timestamped signature does not parse"
mv -f "$work/stamped" "$signature"
