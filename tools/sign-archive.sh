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
# usage: sign-archive.sh --cert CERT.pem --key KEY.pem [--extra-certs CERTS.pem] [--timestamp URL]
#                        [--release VERSION --system SYSTEM] ARCHIVE SIGNED
#   --extra-certs  further certificates to carry in the signature (intermediate CAs)
#   --release, --system
#                  the release's version text and the system it is for (windows-x64 or
#                  linux-x86-64), which the signature's signed attributes then carry,
#                  with its signing time: an updater that requires the archive signature
#                  refuses another system's release, a version other than its version
#                  record's, and one signed before its oldest release. Without them the
#                  signature has no signed attributes (the form of older releases).
#   --timestamp    an RFC 3161 timestamp authority: the signature stays valid after the
#                  certificate expires (tools/timestamp-signature.sh); a token's length
#                  varies too, so it is asked for again with each signing below
#   ARCHIVE must have no comment; SIGNED may be ARCHIVE itself.
set -euo pipefail
case ${1-} in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac  # the header above
for a in "${@:2}"; do case $a in -h | --help) echo "$(basename "$0"): $a is understood only as the first argument" >&2; exit 2 ;; esac; done

usage() {
  echo "usage: $0 --cert CERT.pem --key KEY.pem [--extra-certs CERTS.pem] [--timestamp URL] [--release VERSION --system SYSTEM] ARCHIVE SIGNED" >&2
  exit 2
}
die() { echo "sign-archive: $*" >&2; exit 1; }

cert='' key='' extra='' timestamp='' release='' system='' has_release=0
while (($#)); do
  case "$1" in
    --release) (($# >= 2)) || usage; release=$2; has_release=1; shift 2 ;;
    --system) (($# >= 2)) || usage; system=$2; shift 2 ;;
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
if ((has_release)) || [[ -n $system ]]; then
  ((has_release)) && [[ -n $system ]] || die "--release and --system go together"
  [[ -n $release ]] || die "the release's version text is empty"
  case $system in windows-x64 | linux-x86-64) ;; *) die "--system $system: the system is windows-x64 or linux-x86-64" ;; esac
fi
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

# Builds the signed attributes of a release and signs them, putting them into the
# signature that `openssl cms -sign -noattr` made: openssl cannot add attributes of
# its own to a signature. The attributes are contentType, signingTime and
# messageDigest, as CMS requires, and the release's version and system under the
# updater's UUID arc (2.25.133152311139645475801463237814826371866.1 and .2), each a
# UTF8String, in the order DER gives a SET OF. The SignerInfo is the signature's last
# part, so it is rebuilt and every structure around it gets its new length.
release_der() {
  perl -e '
    use strict;
    sub len { my $n = shift; return chr($n) if $n < 128; my $b = ""; while ($n) { $b = chr($n & 255) . $b; $n >>= 8 }
              return chr(0x80 | length $b) . $b }
    sub tlv { my ($tag, $body) = @_; return chr($tag) . len(length $body) . $body }
    sub hex_bytes { return pack("H*", shift) }
    sub element { # tag, content, whole element at a position
      my ($s, $at) = @_; my $tag = ord substr($s, $at, 1); my $l = ord substr($s, $at + 1, 1); my $h = 2;
      if ($l & 0x80) { my $n = $l & 0x7f; $l = 0; $l = $l * 256 + ord substr($s, $at + 1 + $_, 1) for 1 .. $n; $h += $n }
      return ($tag, substr($s, $at + $h, $l), substr($s, $at, $h + $l)) }
    sub children { my $s = shift; my @out; my $at = 0;
      while ($at < length $s) { my @e = element($s, $at); push @out, [@e]; $at += length $e[2] } return @out }
    sub slurp { local $/; open(my $f, "<:raw", shift) or die "$!
"; return scalar <$f> }
    sub spit { open(my $f, ">:raw", shift) or die "$!
"; print $f shift; close $f or die "$!
" }
    my $mode = shift;
    if ($mode eq "attributes") {
      my ($out) = @ARGV;
      my $arc = "06156981c8ac99f2e5a8fa99e38791e0e6dcb894961a";
      my $time = $ENV{QV_SIGNING_TIME};
      my @attributes = map { tlv(0x30, hex_bytes($_->[0]) . tlv(0x31, $_->[1])) } (
        ["06092a864886f70d010903", hex_bytes("06092a864886f70d010701")],
        ["06092a864886f70d010905", tlv(length($time) == 13 ? 0x17 : 0x18, $time)],
        ["06092a864886f70d010904", tlv(0x04, hex_bytes($ENV{QV_DIGEST}))],
        [$arc . "01", tlv(0x0c, $ENV{QV_RELEASE})],
        [$arc . "02", tlv(0x0c, $ENV{QV_SYSTEM})]);
      spit($out, tlv(0x31, join("", sort @attributes)));
    } else {
      my ($skeleton, $attributes, $value, $out) = @ARGV;
      my @info = children((element(slurp($skeleton), 0))[1]);
      my @wrapper = children($info[1][1]);
      my @data = children($wrapper[0][1]);
      my @signers = children($data[-1][1]);
      die "the signature has not exactly one signer\n" unless @signers == 1 && $data[-1][0] == 0x31;
      my @fields = children($signers[0][1]);
      die "the signer already has attributes\n" unless @fields == 5 && $fields[4][0] == 0x04;
      my $set = (element(slurp($attributes), 0))[1];
      my $signer = tlv(0x30, join("", map { $_->[2] } @fields[0 .. 2]) . tlv(0xa0, $set) . $fields[3][2]
                                . tlv(0x04, slurp($value)));
      my $signed_data = tlv(0x30, join("", map { $_->[2] } @data[0 .. $#data - 1]) . tlv(0x31, $signer));
      spit($out, tlv(0x30, $info[0][2] . tlv(0xa0, $signed_data)));
    }' "$@"
}

with_release_attributes() {  # $work/skeleton.der signed anew with the release's attributes, into $work/signature.der
  local now
  now=$(date -u +%Y)
  # UTCTime up to 2049, as RFC 5652 asks of a signing time, GeneralizedTime from 2050.
  if ((now < 2050)); then now=$(date -u +%y%m%d%H%M%SZ); else now=$(date -u +%Y%m%d%H%M%SZ); fi
  QV_SIGNING_TIME=$now QV_RELEASE=$release QV_SYSTEM=$system \
    QV_DIGEST=$(openssl dgst -sha256 -binary "$work/signed-part" | od -An -v -tx1 | tr -d ' \n') \
    release_der attributes "$work/attributes.der" || die "cannot make the release's attributes"
  openssl dgst -sha256 -sign "$key" -out "$work/attributes.sig" "$work/attributes.der" 2>"$work/sign.log" ||
    die "signing the release's attributes failed: $(tail -n 1 "$work/sign.log")"
  release_der assemble "$work/skeleton.der" "$work/attributes.der" "$work/attributes.sig" "$work/signature.der" ||
    die "cannot put the release's attributes into the signature"
}

sign() {  # the signature over $work/signed-part into $work/signature.der
  local args=(cms -sign -binary -noattr -md sha256 -outform DER -in "$work/signed-part"
    -signer "$cert" -inkey "$key" -out "$work/skeleton.der")
  [[ -z $extra ]] || args+=(-certfile "$extra")
  openssl "${args[@]}" 2>"$work/sign.log" || die "signing failed: $(tail -n 1 "$work/sign.log")"
  if ((has_release)); then with_release_attributes; else mv -f "$work/skeleton.der" "$work/signature.der"; fi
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
