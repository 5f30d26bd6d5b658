#!/usr/bin/env bash
# Uploads a release folder (as tools/publish-release.sh writes it) to an S3-compatible
# object store: Amazon S3, Cloudflare R2, Ceph's RADOS Gateway, MinIO, ...
#
# usage: upload-release.sh <release-folder> s3://<bucket>[/<prefix>] [--wait-for <origin> [--wait <seconds>]]
#   --wait-for   the public origin (https://...) that serves the bucket, through a CDN
#                or not: the version record is uploaded only once the origin serves
#                the new archive (tools/verify-release.sh --archive-only)
#   --wait       how long the origin may take to serve it (default 300)
#   -h, --help   this text; nothing is done
#
# The order keeps every update whole. Users may fetch at any moment: one who sees
# the new version must get the new archive, so
#   1. <prefix>/downloads/Quorvane_Setup.zip is uploaded, then read back from the store
#      and compared with the local file (size and SHA-256);
#   2. with --wait-for, the origin must serve it (a CDN's copy invalidated, or expired);
#   3. <prefix>/version.json is uploaded and read back likewise.
# Each object is replaced by a single upload, which the store makes visible whole or
# not at all; nothing is deleted first.
#
#   object                      Content-Type       Cache-Control
#   downloads/Quorvane_Setup.zip  application/zip    public, max-age=86400
#   version.json                application/json   no-cache
# The record is revalidated on every request (an unchanged one costs a 304); the
# archive stays at a CDN's edges, which a release invalidates (docs/PUBLISHING.md).
#
# The client is Debian's awscli, /usr/bin/aws (package awscli), whatever other aws is
# first on PATH. Credentials, region and endpoint come only from the standard AWS
# variables and files, never from this command line: AWS_ACCESS_KEY_ID,
# AWS_SECRET_ACCESS_KEY, AWS_SESSION_TOKEN, AWS_PROFILE, AWS_REGION, AWS_CA_BUNDLE,
# AWS_CONFIG_FILE, AWS_SHARED_CREDENTIALS_FILE, ~/.aws/config, ~/.aws/credentials. A
# store other than Amazon S3 is named by AWS_ENDPOINT_URL_S3, AWS_ENDPOINT_URL or the
# profile's endpoint_url (read here and handed to aws: Debian's awscli 2.9 predates
# them; AWS_IGNORE_CONFIGURED_ENDPOINT_URLS=true ignores them). Path-style addressing,
# for stores without a host name per bucket: aws configure set default.s3.addressing_style path
set -euo pipefail
case ${1-} in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac  # the header above

die() { echo "upload-release: $*" >&2; exit 1; }
usage() {
  echo "usage: upload-release.sh <release-folder> s3://<bucket>[/<prefix>] [--wait-for <origin> [--wait <seconds>]]" >&2
  exit 2
}

positional=() wait_for='' wait_seconds=()
while (($#)); do
  case "$1" in
    --wait-for) (($# >= 2)) && [[ -n $2 ]] || usage; wait_for=$2; shift 2 ;;
    --wait) (($# >= 2)) && [[ $2 =~ ^[0-9]+$ ]] || usage; wait_seconds=(--wait "$2"); shift 2 ;;
    --*) usage ;;
    *) positional+=("$1"); shift ;;
  esac
done
((${#positional[@]} == 2)) || usage
folder=${positional[0]} destination=${positional[1]}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Bucket names are lowercase letters, digits, dots and hyphens; a prefix is any key path.
[[ $destination =~ ^s3://([a-z0-9][a-z0-9.-]*[a-z0-9])(/(.*))?$ ]] ||
  die "the destination must be s3://<bucket>[/<prefix>]: $destination"
bucket=${BASH_REMATCH[1]} prefix=${BASH_REMATCH[3]}
while [[ $prefix == */ ]]; do prefix=${prefix%/}; done
[[ $prefix != /* && $prefix != *//* ]] || die "the prefix holds an empty path segment: $destination"
base=s3://$bucket${prefix:+/$prefix}
record=$folder/version.json archive=$folder/downloads/Quorvane_Setup.zip
[[ -f $record ]] || die "no version record in the release folder: $record"
[[ -f $archive ]] || die "no archive in the release folder: $archive"

aws=/usr/bin/aws
[[ -x $aws ]] || die "Debian's awscli is needed ($aws; apt-get install awscli)"
aws_command=("$aws")
endpoint=''
if [[ ${AWS_IGNORE_CONFIGURED_ENDPOINT_URLS-} != true ]]; then
  endpoint=${AWS_ENDPOINT_URL_S3:-${AWS_ENDPOINT_URL:-$("$aws" configure get endpoint_url 2>/dev/null || true)}}
fi
[[ -n $endpoint ]] && aws_command+=(--endpoint-url "$endpoint")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Why the last aws command failed: its own last line, and the store's error code.
# The code is taken from aws's debug log: Debian's awscli 2.9 fails on an error that
# carries an empty message (as Ceph's gateway sends), saying only "argument of type
# 'NoneType' is not iterable".
aws_failure() {
  local line code
  line=$(grep -v -E '^([0-9]{4}-[0-9]{2}-[0-9]{2} |Traceback|  |$)' "$work/aws.log" | tail -n 1)
  code=$(grep -o '<Code>[^<]*</Code>' "$work/aws.log" | tail -n 1 | sed 's/<[^>]*>//g')
  printf '%s%s' "$line" "${code:+ (the store answered $code)}"
}

# upload <local file> <key> <content type> <cache control>: stored, then read back whole.
upload() {
  local file=$1 url=$base/$2 size sha256 stored_size stored_sha256
  size=$(stat -c %s "$file")
  sha256=$(sha256sum "$file" | cut -d ' ' -f 1)
  "${aws_command[@]}" --debug s3 cp --only-show-errors --no-progress --content-type "$3" --cache-control "$4" \
    "$file" "$url" >"$work/aws.log" 2>&1 || die "cannot upload $url: $(aws_failure)"
  rm -f "$work/back"
  "${aws_command[@]}" --debug s3 cp --only-show-errors --no-progress "$url" "$work/back" >"$work/aws.log" 2>&1 ||
    die "cannot read $url back: $(aws_failure)"
  stored_size=$(stat -c %s "$work/back")
  stored_sha256=$(sha256sum "$work/back" | cut -d ' ' -f 1)
  [[ $stored_size == "$size" && $stored_sha256 == "$sha256" ]] ||
    die "$url reads back as $stored_size bytes with SHA-256 $stored_sha256, not $size bytes with SHA-256 $sha256: another upload may have replaced it"
  echo "upload-release: stored $url ($size bytes, SHA-256 $sha256)"
}

upload "$archive" downloads/Quorvane_Setup.zip application/zip "public, max-age=86400"
if [[ -n $wait_for ]]; then
  echo "upload-release: the version record waits until $wait_for serves the new archive (invalidate $wait_for/downloads/Quorvane_Setup.zip on a CDN now)"
  "$here/verify-release.sh" "$folder" "$wait_for" --archive-only ${wait_seconds[@]+"${wait_seconds[@]}"} ||
    die "$wait_for does not serve the new archive; the version record is not uploaded, so users still get the previous release whole"
fi
upload "$record" version.json application/json no-cache
