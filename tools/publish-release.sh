#!/usr/bin/env bash
# Makes a release folder exactly as the update server serves it:
#
#   <out-folder>/version.json                   {"latest_version": "<version-text>"}
#   <out-folder>/downloads/Quorvane_Setup.zip   Quorvane_Setup.exe, signed, at the top
#
# usage: publish-release.sh <setup-program> <version-text> <signing-key> <signing-cert> <out-folder>
#                           [--ca <ca-cert>] [--publisher <common-name>]
#   --ca         the root the signature must chain to (default: the system's trust store)
#   --publisher  the signer's common name must be exactly this (the updater's publisher setting)
#
# A Windows program (a PE file) gets an Authenticode signature (osslsigncode); any
# other program the appended signature of tools/sign-program.sh. The signed program
# is verified before anything is written, and nothing is published when it fails:
# the signature must match the program's bytes, come from exactly one signer whose
# certificate chains to the root, is within its validity period and allows code
# signing. The archive is replaced before the version record, so a client that sees
# the new version never fetches the old archive.
set -euo pipefail

die() { echo "publish-release: $*" >&2; exit 1; }
usage() {
  echo "usage: publish-release.sh <setup-program> <version-text> <signing-key> <signing-cert> <out-folder> [--ca <ca-cert>] [--publisher <name>]" >&2
  exit 2
}

positional=() ca='' publisher='' has_publisher=0
while (($#)); do
  case "$1" in
    --ca) (($# >= 2)) || usage; ca=$2; shift 2 ;;
    --publisher) (($# >= 2)) || usage; publisher=$2; has_publisher=1; shift 2 ;;
    --) shift; positional+=("$@"); break ;;
    --*) usage ;;
    *) positional+=("$1"); shift ;;
  esac
done
((${#positional[@]} == 5)) || usage
program=${positional[0]} version=${positional[1]} key=${positional[2]} cert=${positional[3]} out=${positional[4]}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

[[ -f $program ]] || die "not a file: $program"
[[ -f $key ]] || die "no signing key: $key"
[[ -f $cert ]] || die "no signing certificate: $cert"
[[ -z $ca || -f $ca ]] || die "no CA certificate: $ca"
iconv -f UTF-8 -t UTF-8 <<<"$version" >/dev/null 2>&1 || die "the version text is not UTF-8"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
signed=$work/Quorvane_Setup.exe

# --- sign and verify -------------------------------------------------------------

trust_args() {  # the trust anchors for openssl's verification
  if [[ -n $ca ]]; then echo "-CAfile $ca -no-CApath -no-CAstore"; fi
}

signer_common_name() {  # the CN of a PEM certificate
  openssl x509 -in "$1" -noout -subject -nameopt sep_multiline,utf8,-esc_msb | sed -n 's/^ *CN=//p' | head -n 1
}

# Where the certificate limits its use, it must allow digital signatures and code signing.
check_code_signing_usage() {
  local text
  text=$(openssl x509 -in "$1" -noout -ext keyUsage,extendedKeyUsage 2>/dev/null)
  if grep -q 'Key Usage:' <<<"$(grep -v Extended <<<"$text")"; then
    grep -A1 '^X509v3 Key Usage' <<<"$text" | grep -q 'Digital Signature' ||
      die "the signing certificate does not allow digital signatures"
  fi
  if grep -q 'Extended Key Usage' <<<"$text"; then
    grep -A1 'Extended Key Usage' <<<"$text" | grep -q 'Code Signing' ||
      die "the signing certificate does not allow code signing"
  fi
}

is_windows_program() { [[ $(head -c 2 "$1") == MZ ]]; }

sign_and_verify_appended() {
  "$here/sign-program.sh" --cert "$cert" --key "$key" "$program" "$signed" ||
    die "signing failed"

  # Take the signature apart again: program | PKCS#7 | 12-byte trailer | marker.
  local size marker_text trailer length body
  size=$(stat -c %s "$signed")
  marker_text=$(tail -c 28 "$signed" | head -c 27)
  [[ $marker_text == "~Module signature appended~" ]] || die "the signed program carries no signature"
  trailer=$(tail -c 40 "$signed" | head -c 12 | od -An -v -tu1 | tr -s ' \n' ' ')
  read -r -a t <<<"$trailer"
  [[ ${t[0]} == 0 && ${t[1]} == 0 && ${t[2]} == 2 && ${t[3]} == 0 && ${t[4]} == 0 &&
     ${t[5]} == 0 && ${t[6]} == 0 && ${t[7]} == 0 ]] || die "the signature trailer is malformed"
  length=$(( (t[8] << 24) | (t[9] << 16) | (t[10] << 8) | t[11] ))
  body=$((size - 40 - length))
  ((length > 0 && body > 0)) || die "the signature length is out of range"
  head -c "$body" "$signed" >"$work/program.bin"
  tail -c $((length + 40)) "$signed" | head -c "$length" >"$work/signature.der"
  cmp -s "$work/program.bin" "$program" || die "the signature does not cover the program's bytes"

  # purpose "any": openssl's default S/MIME purpose would refuse a code-signing-only
  # certificate; code signing itself is checked below.
  # shellcheck disable=SC2046
  openssl cms -verify -binary -inform DER -in "$work/signature.der" -content "$work/program.bin" \
    -purpose any $(trust_args) -signer "$work/signer.pem" -out /dev/null 2>"$work/verify.log" ||
    die "the signature does not verify: $(tail -n 1 "$work/verify.log")"
  (($(grep -c 'BEGIN CERTIFICATE' "$work/signer.pem") == 1)) || die "the signature must have exactly one signer"
}

sign_and_verify_authenticode() {
  osslsigncode sign -certs "$cert" -key "$key" -h sha256 -n "Quorvane Setup" \
    -in "$program" -out "$signed" >"$work/sign.log" 2>&1 || die "signing failed: $(tail -n 1 "$work/sign.log")"
  local verify=(osslsigncode verify -in "$signed")
  [[ -n $ca ]] && verify+=(-CAfile "$ca")
  "${verify[@]}" >"$work/verify.log" 2>&1 || die "the signature does not verify: $(grep -i -m1 'fail\|error' "$work/verify.log")"
  # The signer is the signing certificate given: Authenticode carries it inside.
  cp "$cert" "$work/signer.pem"
}

if is_windows_program "$program"; then
  command -v osslsigncode >/dev/null || die "osslsigncode is needed to sign a Windows program"
  sign_and_verify_authenticode
else
  sign_and_verify_appended
fi
check_code_signing_usage "$work/signer.pem"
signer=$(signer_common_name "$work/signer.pem")
if ((has_publisher)) && [[ $signer != "$publisher" ]]; then
  die "signed by \"$signer\", but the publisher must be \"$publisher\""
fi

# --- write the release -----------------------------------------------------------

json_string() {  # JSON string literal of UTF-8 text
  local text=$1 out='' c i code
  local LC_ALL=C
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    case "$c" in
      '"') out+='\"' ;;
      '\') out+='\\' ;;
      *)
        printf -v code '%d' "'$c"
        if ((code >= 0 && code < 32 || code == 127)); then
          printf -v c '\\u%04x' "$code"
        fi
        out+=$c
        ;;
    esac
  done
  printf '"%s"' "$out"
}

mkdir -p "$out/downloads"
(cd "$work" && zip -q -X -D archive.zip Quorvane_Setup.exe) || die "cannot make the archive"
printf '{"latest_version": %s}\n' "$(json_string "$version")" >"$work/version.json"

# Renames within the folder, so the server never serves a half-written file.
cp "$work/archive.zip" "$out/downloads/.Quorvane_Setup.zip.new"
mv -f "$out/downloads/.Quorvane_Setup.zip.new" "$out/downloads/Quorvane_Setup.zip"
cp "$work/version.json" "$out/.version.json.new"
mv -f "$out/.version.json.new" "$out/version.json"

echo "published version $version, signed by \"$signer\", in $out"
