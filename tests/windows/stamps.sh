# shellcheck shell=bash
# Sourced by sign-test-programs.sh and sign-test-archives.sh: the timestamp
# authorities behind the tables' Stamp values (tests/archive_signature/cases.hpp), on
# 127.0.0.1, each started when a row first needs it and killed when the script ends.
# The authorities' certificates and keys are those sign-test-programs.sh writes into
# $keys; $pinned_tsa names the pinned authority's certificate (its key beside it,
# .key for .pem) where a script has one.
#   stamp_url <stamp>: sets tsa_url
stamps_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tsa_pids=()
trap 'for pid in "${tsa_pids[@]}"; do kill "$pid" 2>/dev/null || true; done' EXIT
declare -A tsa_urls

start_tsa() {  # clock signer.pem signer.key chain [responder arguments...]; sets tsa_url
  local work=$PWD/tsa-${#tsa_pids[@]} port out
  mkdir -p "$work"
  exec {out}< <(exec python3 "$stamps_here/../../tools/timestamp-authority.py" --clock "$1" "${@:2:3}" "$work" "${@:5}")
  tsa_pids+=($!)
  read -r -t 20 port <&"$out" || { echo "the timestamp authority did not start" >&2; exit 1; }
  tsa_url=http://127.0.0.1:$port
}

stamp_url() {
  if [[ -z ${tsa_urls[$1]-} ]]; then
    local responder=$keys/timestamp_responder
    # Every clock but one runs 15 days behind, while the certificate that expired ten
    # days ago was valid.
    case $1 in
      trusted) start_tsa -15d "$keys/tsa.pem" "$keys/tsa.key" "$keys/ca.pem" ;;
      other_imprint) start_tsa -15d "$keys/tsa.pem" "$keys/tsa.key" "$keys/ca.pem" "$responder" other-imprint ;;
      no_usage) start_tsa -15d "$keys/other.pem" "$keys/other.key" "$keys/ca.pem" "$responder" plain ;;
      # Its root travels in the token, so that the chain is whole and only its root is not trusted.
      untrusted) start_tsa -15d "$keys/untrusted-tsa.pem" "$keys/untrusted-tsa.key" "$keys/nobody.pem" ;;
      issued_yesterday) start_tsa -15d "$keys/tsa-yesterday.pem" "$keys/tsa-yesterday.key" "$keys/ca.pem" ;;
      below_tls_ca) start_tsa -15d "$keys/tsa-below-tls.pem" "$keys/tsa-below-tls.key" "$keys/tls-ca.pem" ;;
      below_tls_ca_issued_yesterday)
        start_tsa -15d "$keys/tsa-below-tls-yesterday.pem" "$keys/tsa-below-tls-yesterday.key" "$keys/tls-ca.pem" ;;
      ahead) start_tsa +5d "$keys/tsa.pem" "$keys/tsa.key" "$keys/ca.pem" ;;
      sha1_signature) start_tsa -15d "$keys/tsa.pem" "$keys/tsa.key" "$keys/ca.pem" "$responder" sha1-signature ;;
      sha1_imprint) start_tsa -15d "$keys/tsa.pem" "$keys/tsa.key" "$keys/ca.pem" "$responder" sha1-imprint ;;
      pinned_authority) start_tsa -15d "$pinned_tsa" "${pinned_tsa%.pem}.key" "$keys/ca.pem" ;;
      *) echo "no timestamp authority $1" >&2; exit 1 ;;
    esac
    tsa_urls[$1]=$tsa_url
  fi
  tsa_url=${tsa_urls[$1]}
}
