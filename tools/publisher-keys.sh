#!/usr/bin/env bash
# Prints the key pins of a signing certificate's chain, one labelled line for the
# signer, each intermediate CA and the root:
#
#   pin signer: <sha-256>  <subject>
#   pin intermediate: <sha-256>  <subject>
#   pin root: <sha-256>  <subject>
#
# A pin is the SHA-256 of the certificate's DER SubjectPublicKeyInfo in lowercase
# hexadecimal: the form of the updater's QUORVANE_SETUP_PUBLISHER_KEYS. Pinning the
# issuing CA's key survives the renewal of the signing certificate; pinning the
# signer's is stricter and must change with every new key.
#
# Given a time-stamp authority's certificate (one whose extended key usage is time
# stamping), the first line reads "pin authority:" instead, and the pins are those of
# the updater's QUORVANE_TIMESTAMP_AUTHORITY_KEYS.
#
# usage: publisher-keys.sh <signing-cert> [--ca <ca-certs>]
#   <signing-cert>  PEM: the signing (or time-stamp authority's) certificate first,
#                   then any intermediate CAs
#   --ca            PEM file of root certificates (default: the system's trust store)
set -euo pipefail
case ${1-} in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac  # the header above
for a in "${@:2}"; do case $a in -h | --help) echo "$(basename "$0"): $a is understood only as the first argument" >&2; exit 2 ;; esac; done

die() { echo "publisher-keys: $*" >&2; exit 1; }
usage() { echo "usage: publisher-keys.sh <signing-cert> [--ca <ca-certs>]" >&2; exit 2; }

cert='' ca=''
while (($#)); do
  case "$1" in
    --ca) (($# >= 2)) || usage; ca=$2; shift 2 ;;
    --*) usage ;;
    *) [[ -z $cert ]] || usage; cert=$1; shift ;;
  esac
done
[[ -n $cert ]] || usage
[[ -f $cert ]] || die "no signing certificate: $cert"
[[ -z $ca || -f $ca ]] || die "no CA certificate: $ca"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# split <pem file> <prefix>: one file per certificate, in order.
split() {
  awk -v prefix="$2" '/-----BEGIN CERTIFICATE-----/ { n++; out = sprintf("%s-%03d.pem", prefix, n) }
                      out { print > out } /-----END CERTIFICATE-----/ { out = "" }' "$1"
}
split "$cert" "$work/given"
[[ -e $work/given-001.pem ]] || die "no certificate in $cert"
if [[ -n $ca ]]; then
  split "$ca" "$work/ca"
elif [[ -n ${SSL_CERT_FILE:-} && -f $SSL_CERT_FILE ]]; then
  split "$SSL_CERT_FILE" "$work/ca"  # the system's trust store, as OpenSSL programs see it
fi

pin() { openssl x509 -in "$1" -noout -pubkey | openssl pkey -pubin -outform DER | openssl dgst -sha256 -r | cut -d' ' -f1; }
subject() { openssl x509 -in "$1" -noout -subject -nameopt RFC2253 | sed 's/^subject=//'; }
issuer_hash() { openssl x509 -in "$1" -noout -issuer_hash; }
subject_hash() { openssl x509 -in "$1" -noout -subject_hash; }
self_issued() { [[ $(issuer_hash "$1") == "$(subject_hash "$1")" ]]; }
# signed_by <cert> <issuer>: the issuer's key made the certificate's signature.
signed_by() {
  openssl verify -partial_chain -no-CApath -no-CAstore -CAfile "$2" -purpose any "$1" >/dev/null 2>&1 ||
    openssl verify -partial_chain -no-CApath -no-CAstore -CAfile "$2" -purpose any -no_check_time "$1" >/dev/null 2>&1
}

# The issuer of a certificate: among the given certificates and the roots, or else
# in the system's certificate folder, where roots are filed by subject hash.
find_issuer() {
  local hash candidate
  hash=$(issuer_hash "$1")
  for candidate in "$work"/given-*.pem "$work"/ca-*.pem; do
    [[ -e $candidate && $candidate != "$1" ]] || continue
    [[ $(subject_hash "$candidate") == "$hash" ]] && signed_by "$1" "$candidate" && { echo "$candidate"; return 0; }
  done
  [[ -n $ca ]] && return 1
  local dir=${SSL_CERT_DIR:-$(openssl version -d | sed 's/^OPENSSLDIR: "\(.*\)"$/\1/')/certs}
  for candidate in "$dir/$hash".*; do
    [[ -e $candidate ]] && signed_by "$1" "$candidate" && { echo "$candidate"; return 0; }
  done
  return 1
}

# The chain, signer first: the issuer of each certificate until one issued itself.
roots=${ca:-"the system's trust store"}
chain=("$work/given-001.pem")
until self_issued "${chain[-1]}"; do
  ((${#chain[@]} < 8)) || die "the chain is longer than eight certificates"
  next=$(find_issuer "${chain[-1]}") ||
    die "the issuer of \"$(subject "${chain[-1]}")\" is neither in $cert nor in $roots"
  chain+=("$next")
done
leaf_role=signer
openssl x509 -in "${chain[0]}" -noout -ext extendedKeyUsage 2>/dev/null | grep -q 'Time Stamping' && leaf_role=authority
for ((i = 0; i < ${#chain[@]}; i++)); do
  if ((i == 0)); then role=$leaf_role; elif ((i == ${#chain[@]} - 1)); then role=root; else role=intermediate; fi
  echo "pin $role: $(pin "${chain[i]}")  $(subject "${chain[i]}")"
done

# The updater refuses a signature that carries a certificate outside the signer's
# chain, so a certificate file must hold nothing else.
for given in "$work"/given-*.pem; do
  in_chain=0
  for member in "${chain[@]}"; do [[ $member == "$given" ]] && in_chain=1; done
  ((in_chain)) || die "\"$(subject "$given")\" in $cert is not in the signing certificate's chain; the updater refuses a signature that carries it"
done
