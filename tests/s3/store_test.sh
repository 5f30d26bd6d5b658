# shellcheck shell=bash
# Sourced by the tests of publishing to object storage.
#   use_store <store folder>   the store the suite started: its AWS_* settings and
#                              store_port, store_bucket, store_ca, store_origin;
#                              leaves with 77 (skipped) when it could not be started
#   store_aws <aws arguments...>   Debian's aws, talking to the store
#   public_read <bucket>       readable by anyone, as a publisher's bucket is: its
#                              objects may be fetched, not listed
#   make_bucket <name>         a bucket of the test's own, publicly readable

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
