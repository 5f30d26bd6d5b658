# shellcheck shell=bash
# Sourced by the tests of publishing to object storage.
#   use_store <store folder>   the store the suite started: its AWS_* settings and
#                              store_port, store_bucket, store_ca, store_origin;
#                              leaves with 77 (skipped) when it could not be started
#   store_aws <aws arguments...>   Debian's aws, talking to the store
#   public_read <bucket>       readable by anyone, as a publisher's bucket is: its
#                              objects may be fetched, not listed
#   make_bucket <name>         a bucket of the test's own, publicly readable
#   begin_test, make_releases, start_cache: below

use_store() {
  if [[ ! -f $1/env ]]; then
    [[ -d $1 ]] || { echo "the store is not there (its packages are missing: scripts/install-deps.sh s3)"; exit 77; }
    echo "the store did not start; see $1/log"
    exit 1
  fi
  . "$1/env"
}

store_aws() { /usr/bin/aws --endpoint-url "$AWS_ENDPOINT_URL" "$@"; }

public_read() {
  store_aws s3api put-bucket-policy --bucket "$1" --policy "$(printf '%s' \
    '{"Version": "2012-10-17", "Statement": [{"Effect": "Allow", "Principal": "*",' \
    ' "Action": "s3:GetObject", "Resource": "arn:aws:s3:::'"$1"'/*"}]}')"
}

make_bucket() {
  store_aws s3api create-bucket --bucket "$1" >/dev/null && public_read "$1"
}

# begin_test <store folder> <bucket>: the store, a scratch folder $work (removed on
# exit, with any cache started), and a bucket of the test's own, publicly readable.
begin_test() {
  use_store "$1"
  work=$(mktemp -d)
  cache_pid=''
  trap 'end_test' EXIT
  make_bucket "$2" || { echo "cannot make the bucket $2"; exit 1; }
}
end_test() {
  [[ -n $cache_pid ]] && kill "$cache_pid" 2>/dev/null
  rm -rf "$work"
}

# make_releases <tools dir> <demo setup> <name> <version> [<name> <version>]...:
# a signing CA in $work/ca and, for each name, a release folder $work/<name> of the
# demo setup program with the name appended, so that no two archives are alike
# whatever the clock.
make_releases() {
  local tools=$1 demo_setup=$2 name version
  shift 2
  "$tools/dev-ca.sh" ca "$work/ca" && "$tools/dev-ca.sh" signer "$work/ca" "Quorvane S3 Publisher" signing || return 1
  while (($# >= 2)); do
    name=$1 version=$2
    shift 2
    cp "$demo_setup" "$work/$name-setup" && printf 'release %s\n' "$name" >>"$work/$name-setup"
    "$tools/publish-release.sh" "$work/$name-setup" "$version" "$work/ca/signing.key" "$work/ca/signing.crt" \
      "$work/$name" --ca "$work/ca/ca.crt" >/dev/null || { echo "cannot make the release $name"; return 1; }
  done
}

# start_cache <upstream> <path>=<seconds>: tests/s3/stale_cache.py in front of the
# store, at $cache_origin; stopped by stop_cache or on exit.
start_cache() {
  python3 "$(dirname "${BASH_SOURCE[0]}")/stale_cache.py" "$1" "$store_ca" "$store_dir/tls/server.crt" \
    "$store_dir/tls/server.key" "$2" >"$work/cache.out" 2>&1 &
  cache_pid=$!
  # A loaded machine may take seconds to start Python.
  for _ in $(seq 600); do
    grep -q '^listening on' "$work/cache.out" && break
    kill -0 "$cache_pid" 2>/dev/null || break
    sleep 0.05
  done
  cache_origin=https://127.0.0.1:$(sed -n 's/^listening on //p' "$work/cache.out")
  grep -q '^listening on' "$work/cache.out" || { echo "the cache did not start:"; cat "$work/cache.out"; return 1; }
}
stop_cache() {
  kill "$cache_pid" 2>/dev/null
  wait "$cache_pid" 2>/dev/null
  cache_pid=''
}
