#!/usr/bin/env bash
# upload-release.sh's settings and refusals, each against the store in a folder of
# its own: the endpoint from the profile instead of AWS_ENDPOINT_URL; credentials the
# store refuses; an origin that goes on serving the old archive, which keeps the new
# record back. Whatever fails, the store goes on serving the old release whole.
#   upload_test.sh <store> <tools dir> <demo setup>
set -uo pipefail
store=$1 tools=$2 demo_setup=$3
here=$(dirname "$0")
. "$here/store_test.sh"
bucket=quorvane-upload
begin_test "$store" "$bucket"
make_releases "$tools" "$demo_setup" old 1.0.0 new 2.0.0 || exit 1

# Two profiles of the test's own: both name the store's endpoint, one has a secret
# the store refuses.
for profile in endpoint refused; do
  printf '[profile %s]\nendpoint_url = %s\n' "$profile" "$AWS_ENDPOINT_URL"
  sed 1d "$AWS_CONFIG_FILE"
done >"$work/config"
sed 's/^\[default\]/[endpoint]/' "$AWS_SHARED_CREDENTIALS_FILE" >"$work/credentials"
sed 's/^\[default\]/[refused]/; s/^aws_secret_access_key = .*/aws_secret_access_key = wrong/' \
  "$AWS_SHARED_CREDENTIALS_FILE" >>"$work/credentials"

# A cache that keeps the archive it fetched first: the old one.
start_cache "https://127.0.0.1:$store_port/$bucket/held" /downloads/Quorvane_Setup.zip=3600 || exit 1

served() {  # served <prefix> <file>: what the store serves anyone there
  curl -s --cacert "$store_ca" "https://127.0.0.1:$store_port/$bucket/$1/$2"
}

fail=0
# name | prefix | settings (variable=value ...) | options | status | last line of standard error (a pattern; '' for none)
while IFS='|' read -r name prefix settings options status line; do
  "$tools/upload-release.sh" "$work/old" "s3://$bucket/$prefix" >/dev/null 2>"$work/err" ||
    { echo "$name: cannot upload the old release: $(cat "$work/err")"; fail=1; continue; }
  if [[ $prefix == held ]]; then
    curl -sf --cacert "$store_ca" -o /dev/null "$cache_origin/downloads/Quorvane_Setup.zip" || { echo "the cache does not answer"; exit 1; }
  fi
  # shellcheck disable=SC2086
  env AWS_CONFIG_FILE="$work/config" AWS_SHARED_CREDENTIALS_FILE="$work/credentials" $settings SSL_CERT_FILE="$store_ca" \
    "$tools/upload-release.sh" "$work/new" "s3://$bucket/$prefix/" $options >"$work/out" 2>"$work/err"
  got=$?
  [[ $got == "$status" ]] || { echo "$name: status $got, not $status:"; cat "$work/out" "$work/err"; fail=1; }
  # shellcheck disable=SC2053
  [[ $(tail -n 1 "$work/err") == $line ]] ||
    { echo "$name: the last line of standard error is not \"$line\":"; cat "$work/err"; fail=1; }
  expected=new
  ((status == 0)) || expected=old
  served "$prefix" version.json | cmp -s - "$work/$expected/version.json" ||
    { echo "$name: the store does not serve the $expected release's record"; fail=1; }
  if ((status == 0)); then
    served "$prefix" downloads/Quorvane_Setup.zip | cmp -s - "$work/new/downloads/Quorvane_Setup.zip" ||
      { echo "$name: the store does not serve the new archive"; fail=1; }
  fi
done <<CASES
the endpoint from the profile|profile|AWS_PROFILE=endpoint AWS_ENDPOINT_URL=||0|
refused credentials|refused|AWS_PROFILE=refused||1|upload-release: cannot upload s3://$bucket/refused/downloads/Quorvane_Setup.zip: * (the store answered SignatureDoesNotMatch)
the origin goes on serving the old archive|held|AWS_PROFILE=endpoint|--wait-for $cache_origin --wait 2|1|upload-release: $cache_origin does not serve the new archive; the version record is not uploaded, so users still get the previous release whole
CASES
exit $fail
