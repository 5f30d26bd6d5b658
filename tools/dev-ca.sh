#!/usr/bin/env bash
# A development certificate authority for the demo and the tests, made with the
# openssl command line. Never use it for a real release: its keys lie unprotected
# on disk.
#
#   tools/dev-ca.sh ca <folder>
#       Makes <folder>/ca.key + ca.crt on first use (kept afterwards) and, issued
#       from it, the HTTPS server certificate for 127.0.0.1 (server.key + server.crt)
#       and a time-stamp authority's certificate (timestamp.key + timestamp.crt), so
#       that whoever trusts the CA also trusts timestamps from a local authority.
#   tools/dev-ca.sh signer <folder> <common-name> <out-name>
#       Issues a code-signing certificate for <common-name> from the CA in <folder>:
#       <folder>/<out-name>.key + <out-name>.crt.
set -euo pipefail
case ${1-} in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac  # the header above
for a in "${@:2}"; do case $a in -h | --help) echo "$(basename "$0"): $a is understood only as the first argument" >&2; exit 2 ;; esac; done

die() { echo "dev-ca: $*" >&2; exit 1; }
days=3650

make_ca() {
  local dir=$1
  mkdir -p "$dir"
  if [[ ! -s $dir/ca.key || ! -s $dir/ca.crt ]]; then
    openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days "$days" \
      -keyout "$dir/ca.key" -out "$dir/ca.crt" -subj "/O=Quorvane development/CN=Quorvane Development CA" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
      -addext "subjectKeyIdentifier=hash" 2>/dev/null
    chmod 600 "$dir/ca.key"
  fi
  # The server certificate is made afresh when missing or not issued by this CA.
  if [[ ! -s $dir/server.crt ]] || ! openssl verify -CAfile "$dir/ca.crt" "$dir/server.crt" >/dev/null 2>&1; then
    issue "$dir" server "/O=Quorvane development/CN=127.0.0.1" \
      "basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1"
  fi
  # A time-stamp authority's certificate must carry the time-stamping usage alone,
  # marked critical, or the token is not accepted.
  if [[ ! -s $dir/timestamp.crt ]] || ! openssl verify -CAfile "$dir/ca.crt" -purpose timestampsign "$dir/timestamp.crt" >/dev/null 2>&1; then
    issue "$dir" timestamp "/O=Quorvane development/CN=Quorvane Development Time-Stamp Authority" \
      "basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=critical,timeStamping"
  fi
}

# issue <folder> <out-name> <subject> <extensions>
issue() {
  local dir=$1 name=$2 subject=$3 extensions=$4 work
  work=$(mktemp -d)
  printf '%s\nsubjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n' "$extensions" >"$work/ext"
  openssl req -new -newkey rsa:2048 -nodes -keyout "$dir/$name.key" -out "$work/req" -subj "$subject" 2>/dev/null
  openssl x509 -req -in "$work/req" -CA "$dir/ca.crt" -CAkey "$dir/ca.key" -CAcreateserial -sha256 \
    -days "$days" -extfile "$work/ext" -out "$dir/$name.crt" 2>/dev/null
  chmod 600 "$dir/$name.key"
  rm -rf "$work"
}

case "${1:-}" in
  ca)
    [[ $# -eq 2 ]] || die "usage: dev-ca.sh ca <folder>"
    make_ca "$2"
    ;;
  signer)
    [[ $# -eq 4 ]] || die "usage: dev-ca.sh signer <folder> <common-name> <out-name>"
    [[ -s $2/ca.key && -s $2/ca.crt ]] || die "no CA in $2 (run: dev-ca.sh ca $2)"
    [[ $4 =~ ^[A-Za-z0-9._-]+$ ]] || die "the out-name may hold only letters, digits, '.', '_' and '-'"
    # A common name holding '/' or '=' would be read as further subject fields.
    [[ $3 != */* && $3 != *=* && -n $3 ]] || die "the common name may not be empty or hold '/' or '='"
    issue "$2" "$4" "/O=Quorvane development/CN=$3" \
      "basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=critical,codeSigning"
    ;;
  *)
    die "usage: dev-ca.sh ca <folder> | signer <folder> <common-name> <out-name>"
    ;;
esac
