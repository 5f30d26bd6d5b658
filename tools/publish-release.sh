#!/usr/bin/env bash
# Makes a release folder exactly as the update server serves it:
#
#   <out-folder>/version.json                   {"latest_version": "<version-text>"}
#   <out-folder>/downloads/Quorvane_Setup.zip   Quorvane_Setup.exe, signed, at the top
#
# usage: publish-release.sh <setup-program> <version-text> <signing-key> <signing-cert> <out-folder>
#                           [--ca <ca-cert>] [--publisher <common-name>] [--pin <digest>]...
#                           [--allow-elevation] [--sign-archive]
#   <signing-cert>     PEM: the signing certificate, then any intermediate CAs
#   --ca               the root the signature must chain to (default: the system's trust store)
#   --publisher        the signer's common name must be exactly this (the updater's publisher setting)
#   --pin              a key pin of the updater's QUORVANE_SETUP_PUBLISHER_KEYS; the signing
#                      certificate's chain must carry one of those given, as the updater requires
#   --allow-elevation  publish a Windows program that asks for administrator rights (below)
#   --sign-archive     sign the archive itself too, for updaters built with
#                      QUORVANE_REQUIRE_ARCHIVE_SIGNATURE (tools/sign-archive.sh)
#
# The key pins of the signing certificate's chain are printed, one labelled line
# each (tools/publisher-keys.sh), to be copied into the updater's build setting.
#
# The updater starts the setup program with the plain process call, which Windows
# refuses (ERROR_ELEVATION_REQUIRED) for a program that asks for administrator
# rights: one whose manifest requests requireAdministrator or highestAvailable, or a
# 32-bit one without a requested execution level, which Windows takes for an
# installer by its name. Such a program is refused unless --allow-elevation is given.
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
  echo "usage: publish-release.sh <setup-program> <version-text> <signing-key> <signing-cert> <out-folder> [--ca <ca-cert>] [--publisher <name>] [--pin <digest>]... [--allow-elevation] [--sign-archive]" >&2
  exit 2
}

positional=() ca='' publisher='' has_publisher=0 pins=() allow_elevation=0 sign_archive=0
while (($#)); do
  case "$1" in
    --ca) (($# >= 2)) || usage; ca=$2; shift 2 ;;
    --publisher) (($# >= 2)) || usage; publisher=$2; has_publisher=1; shift 2 ;;
    --pin) (($# >= 2)) || usage; pins+=("$2"); shift 2 ;;
    --allow-elevation) allow_elevation=1; shift ;;
    --sign-archive) sign_archive=1; shift ;;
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
for p in ${pins[@]+"${pins[@]}"}; do
  [[ $p =~ ^[0-9a-f]{64}$ ]] || die "--pin $p: a pin is 64 lowercase hexadecimal digits (SHA-256 of the DER SubjectPublicKeyInfo)"
done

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

# Where the certificate limits its key usage, it must allow digital signatures; it
# must carry the code-signing extended key usage, which the updater requires.
check_code_signing_usage() {
  local text
  text=$(openssl x509 -in "$1" -noout -ext keyUsage,extendedKeyUsage 2>/dev/null)
  if grep -q 'Key Usage:' <<<"$(grep -v Extended <<<"$text")"; then
    grep -A1 '^X509v3 Key Usage' <<<"$text" | grep -q 'Digital Signature' ||
      die "the signing certificate does not allow digital signatures"
  fi
  grep -A1 'Extended Key Usage' <<<"$text" | grep -q 'Code Signing' ||
    die "the signing certificate does not allow code signing (its extended key usage must name it)"
}

# --- key pins ---------------------------------------------------------------------

# Prints the pins of the signing certificate's chain and, with --pin, refuses a chain
# that carries none of them: the updater built with those pins would refuse it.
print_and_check_key_pins() {
  local ca_args=() lines p
  [[ -n $ca ]] && ca_args=(--ca "$ca")
  lines=$("$here/publisher-keys.sh" "$cert" ${ca_args[@]+"${ca_args[@]}"}) || die "cannot work out the key pins"
  printf '%s\n' "$lines"
  ((${#pins[@]})) || return 0
  for p in "${pins[@]}"; do
    grep -q "^pin [a-z]*: $p " <<<"$lines" && return 0
  done
  die "the signing certificate's chain carries none of the pinned keys (--pin): the updater would refuse this program"
}

# --- elevation ----------------------------------------------------------------------

# The requestedExecutionLevel of a Windows program's manifest (UTF-8), if it has one.
requested_execution_level() {
  LC_ALL=C grep -a -o -E "requestedExecutionLevel[^>]*[[:space:]]level[[:space:]]*=[[:space:]]*[\"'][A-Za-z]*[\"']" "$1" |
    head -n 1 | sed -E "s/.*[\"']([A-Za-z]*)[\"']$/\1/" || true
}

# 32 or 64, from the PE optional header's magic.
pe_bits() {
  local at magic
  at=$(od -An -t u4 -j 60 -N 4 "$1" | tr -d ' ')
  magic=$(od -An -t x2 -j $((at + 24)) -N 2 "$1" | tr -d ' ')
  case $magic in 010b) echo 32 ;; 020b) echo 64 ;; *) echo unknown ;; esac
}

check_elevation() {
  ((allow_elevation)) && return 0
  local level advice
  level=$(requested_execution_level "$1")
  advice="the updater starts the setup program with the plain process call, which Windows refuses on every user's machine for a program that asks for administrator rights (ERROR_ELEVATION_REQUIRED). Publish an asInvoker launcher that elevates itself instead (ShellExecute with the \"runas\" verb), or pass --allow-elevation if you know it will be started otherwise"
  case $level in
    requireAdministrator | highestAvailable)
      die "the setup program's manifest requests $level: $advice" ;;
    '')
      [[ $(pe_bits "$1") == 32 ]] &&
        die "the setup program is a 32-bit program without a requested execution level in its manifest, which Windows takes for an installer by its name and elevates: $advice"
      ;;
  esac
  return 0
}

is_windows_program() { [[ $(head -c 2 "$1") == MZ ]]; }

sign_and_verify_appended() {
  # The certificate file may hold intermediate CAs after the signing certificate:
  # they travel in the signature.
  awk '{ print } /-----END CERTIFICATE-----/ { exit }' "$cert" >"$work/signing.pem"
  awk '/-----BEGIN CERTIFICATE-----/ { n++ } n > 1 { print }' "$cert" >"$work/intermediates.pem"
  local extra=()
  [[ -s $work/intermediates.pem ]] && extra=(--extra-certs "$work/intermediates.pem")
  "$here/sign-program.sh" --cert "$work/signing.pem" --key "$key" ${extra[@]+"${extra[@]}"} "$program" "$signed" ||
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
  check_elevation "$program"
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
print_and_check_key_pins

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

# The archive's own signature, by the same certificate, over every byte in front of
# the archive comment that carries it; verified again as the updater verifies it.
sign_and_verify_archive() {
  awk '{ print } /-----END CERTIFICATE-----/ { exit }' "$cert" >"$work/archive-signer.pem"
  awk '/-----BEGIN CERTIFICATE-----/ { n++ } n > 1 { print }' "$cert" >"$work/archive-intermediates.pem"
  local extra=()
  [[ -s $work/archive-intermediates.pem ]] && extra=(--extra-certs "$work/archive-intermediates.pem")
  "$here/sign-archive.sh" --cert "$work/archive-signer.pem" --key "$key" ${extra[@]+"${extra[@]}"} \
    "$work/archive.zip" "$work/archive.signed.zip" || die "signing the archive failed"

  # The comment begins where the unsigned archive ended; its length is the end record's last field.
  local front size declared
  front=$(stat -c %s "$work/archive.zip")
  size=$(stat -c %s "$work/archive.signed.zip")
  declared=$(head -c "$front" "$work/archive.signed.zip" | tail -c 2 | od -An -tu2 --endian=little | tr -d ' ')
  ((declared == size - front)) || die "the archive comment does not end the signed archive"
  head -c "$front" "$work/archive.signed.zip" >"$work/archive.front"
  tail -c +$((front + 1)) "$work/archive.signed.zip" >"$work/archive.comment"
  [[ $(head -n 1 "$work/archive.comment") == QUORVANE-SIGNATURE-V1 ]] || die "the archive comment carries no signature"
  tail -n +2 "$work/archive.comment" | openssl base64 -d >"$work/archive.signature.der" ||
    die "the archive signature is not base64"
  # shellcheck disable=SC2046
  openssl cms -verify -binary -inform DER -in "$work/archive.signature.der" -content "$work/archive.front" \
    -purpose any $(trust_args) -out /dev/null 2>"$work/archive-verify.log" ||
    die "the archive signature does not verify: $(tail -n 1 "$work/archive-verify.log")"
  mv -f "$work/archive.signed.zip" "$work/archive.zip"
}
if ((sign_archive)); then sign_and_verify_archive; fi
printf '{"latest_version": %s}\n' "$(json_string "$version")" >"$work/version.json"

# Renames within the folder, so the server never serves a half-written file.
cp "$work/archive.zip" "$out/downloads/.Quorvane_Setup.zip.new"
mv -f "$out/downloads/.Quorvane_Setup.zip.new" "$out/downloads/Quorvane_Setup.zip"
cp "$work/version.json" "$out/.version.json.new"
mv -f "$out/.version.json.new" "$out/version.json"

echo "published version $version, signed by \"$signer\", in $out"
