#!/usr/bin/env bash
# A release published to the object store and updated to through the real window:
# the release tool uploads to the bucket and checks the public origin, the store's
# gateway serving the bucket under its own host name (over its own TLS, on the
# updater's port through a byte relay); the objects carry their types and cache
# settings; the updater shows the version, the button is clicked, and the setup
# program from the store's archive runs.
#   publish_road_test.sh <store> <tools dir> <updater> <demo setup> <reference screen> <port> <publisher>
set -uo pipefail
store=$1 tools=$2 updater=$3 demo_setup=$4 reference=$5 port=$6 publisher=$7
here=$(dirname "$0")
. "$here/store_test.sh"
use_store "$store"
. "$here/../e2e/road.sh"
road_init "$tools" "" "$demo_setup" "$port" "$publisher" || exit 1
version='3.1.0 "Boreal"'
origin=https://$store_bucket.localhost:$port

# The gateway's certificate, for the bucket's host name, is from the store's CA, which
# the updater is given to trust beside the test's own.
cat "$store_ca" >>"$ca/ca.crt"
# The updater's origin has the port it was built with: a relay takes it to the gateway.
python3 "$here/port_relay.py" "$port" "$store_port" >"$work/relay.log" 2>&1 &
desktop_pids+=($!)
for _ in $(seq 600); do
  grep -q '^listening on' "$work/relay.log" && break
  sleep 0.05
done
curl -s --cacert "$ca/ca.crt" -o /dev/null "$origin/" ||
  { echo "the gateway does not answer through port $port:"; cat "$work/relay.log"; exit 1; }
public_read "$store_bucket" || { echo "cannot make the bucket public"; exit 1; }

capture_reference "$reference" "$version" || exit 1
# With SSL_CERT_FILE the check trusts the test CA as the users' systems trust theirs.
if ! SSL_CERT_FILE=$ca/ca.crt "$tools/publish-release.sh" "$demo_setup" "$version" "$ca/signing.key" "$ca/signing.crt" \
    "$work/release" --ca "$ca/ca.crt" --upload "s3://$store_bucket" --verify-url "$origin" >"$work/publish.out" 2>&1; then
  echo "publishing to the store failed:"; cat "$work/publish.out"; exit 1
fi
fail=0
grep -q "^verify-release: $origin serves this release" "$work/publish.out" ||
  { echo "the release tool did not check the origin:"; cat "$work/publish.out"; fail=1; }

# header <path> <name>: that header of the origin's answer, without its line end.
header() { curl -sSI --cacert "$ca/ca.crt" "$origin/$1" | tr -d '\r' | sed -n "s/^$2: //Ip"; }
while read -r path name expected; do
  got=$(header "$path" "$name")
  [[ $got == "$expected" ]] || { echo "$path: $name is \"$got\", not \"$expected\""; fail=1; }
done <<'HEADERS'
version.json Content-Type application/json
version.json Cache-Control no-cache
downloads/Quorvane_Setup.zip Content-Type application/zip
downloads/Quorvane_Setup.zip Cache-Control public, max-age=86400
HEADERS

update_through_window "$updater" || fail=1
((fail == 0)) && rm -rf "$work"
exit $fail
