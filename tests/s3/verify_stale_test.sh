#!/usr/bin/env bash
# verify-release.sh against a release the public origin does not serve yet: a cache
# in front of the store holding the old record or the old archive, and the old
# archive put back in the store itself. Each fails within its wait with one line for
# what is stale, and only for that; a cache that lets the old record go during the
# wait passes.
#   verify_stale_test.sh <store> <tools dir> <demo setup>
set -uo pipefail
store=$1 tools=$2 demo_setup=$3
here=$(dirname "$0")
. "$here/store_test.sh"
bucket=quorvane-stale
begin_test "$store" "$bucket"
make_releases "$tools" "$demo_setup" old 1.0.0 new 2.0.0 || exit 1
old_size=$(stat -c %s "$work/old/downloads/Quorvane_Setup.zip")
old_sha256=$(sha256sum "$work/old/downloads/Quorvane_Setup.zip" | cut -d ' ' -f 1)
new_size=$(stat -c %s "$work/new/downloads/Quorvane_Setup.zip")
new_sha256=$(sha256sum "$work/new/downloads/Quorvane_Setup.zip" | cut -d ' ' -f 1)
stale_archive="it serves $old_size bytes with SHA-256 $old_sha256, not this release's $new_size bytes with SHA-256 $new_sha256"
stale_record='it serves version "1.0.0", not this release'"'"'s "2.0.0"'

upload() {  # upload <release> <prefix>
  "$tools/upload-release.sh" "$work/$1" "s3://$bucket/$2" >"$work/upload.out" 2>&1 ||
    { echo "cannot upload the $1 release:"; cat "$work/upload.out"; return 1; }
}

fail=0 case_number=0
# name | held by the cache (path=seconds), or "store" for the old archive put back | wait | status | the file's line
while IFS='|' read -r name held wait status file line; do
  prefix=case-$((++case_number))
  upload old "$prefix" || exit 1
  direct=https://127.0.0.1:$store_port/$bucket/$prefix
  if [[ $held == store ]]; then
    upload new "$prefix" || exit 1
    store_aws s3 cp --only-show-errors "$work/old/downloads/Quorvane_Setup.zip" "s3://$bucket/$prefix/downloads/Quorvane_Setup.zip" ||
      exit 1
    origin=$direct
  else
    start_cache "$direct" "$held" || exit 1
    # Both files fetched through the cache once, while the store has the old release.
    curl -sf --cacert "$store_ca" -o /dev/null "$cache_origin/version.json" &&
      curl -sf --cacert "$store_ca" -o /dev/null "$cache_origin/downloads/Quorvane_Setup.zip" ||
      { echo "$name: the cache does not answer"; exit 1; }
    upload new "$prefix" || exit 1
    origin=$cache_origin
  fi
  SSL_CERT_FILE=$store_ca "$tools/verify-release.sh" "$work/new" "$origin" --wait "$wait" >"$work/out" 2>"$work/err" &
  verify_pid=$!
  if [[ $held == *=until:* ]]; then
    # The cache lets go once the tool has seen the stale copy, as a CDN does when the
    # publisher's invalidation arrives.
    for _ in $(seq 600); do grep -q '^verify-release: waiting' "$work/out" && break; sleep 0.05; done
    touch "${held#*=until:}"
  fi
  wait "$verify_pid"
  got=$?
  [[ -n $cache_pid ]] && stop_cache
  if [[ $status == 0 ]]; then
    expected="verify-release: $origin serves this release: its version.json, and its archive ($new_size bytes, SHA-256 $new_sha256)"
    [[ $got == 0 && $(tail -n 1 "$work/out") == "$expected" ]] &&
      grep -qF "verify-release: waiting (up to $wait s) for $origin/$file: ${line}" "$work/out" ||
      { echo "$name: status $got, not passed after waiting:"; cat "$work/out" "$work/err"; fail=1; }
  else
    printf '%s\n' "verify-release: still stale after $wait s: $origin/$file: ${line}" >"$work/expected"
    [[ $got == 1 ]] && cmp -s "$work/expected" "$work/err" ||
      { echo "$name: status $got; standard error differs:"; diff "$work/expected" "$work/err"; fail=1; }
  fi
done <<CASES
a cache holds the old archive|/downloads/Quorvane_Setup.zip=3600|2|1|downloads/Quorvane_Setup.zip|$stale_archive
a cache holds the old record|/version.json=3600|2|1|version.json|$stale_record
a cache lets the old record go during the wait|/version.json=until:$work/invalidated|60|0|version.json|$stale_record
the old archive is put back in the store|store|2|1|downloads/Quorvane_Setup.zip|$stale_archive
CASES
exit $fail
