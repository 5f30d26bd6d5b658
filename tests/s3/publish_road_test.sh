#!/usr/bin/env bash
# A release published to the object store and updated to through the real window:
# the release tool uploads to the bucket and checks the public origin, a gateway of
# the store serving the bucket under its own host name on the updater's origin; the
# objects carry their types and cache settings; the updater shows the version, the
# button is clicked, and the setup program from the store's archive runs.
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

# The public gateway's certificate comes from the CA the updater trusts.
printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature,keyEncipherment" \
  "extendedKeyUsage=serverAuth" "subjectAltName=DNS:$store_bucket.localhost" >"$work/origin.ext"
openssl req -new -newkey rsa:2048 -nodes -keyout "$work/origin.key" -out "$work/origin.req" -subj "/CN=$store_bucket.localhost" 2>/dev/null &&
  openssl x509 -req -in "$work/origin.req" -CA "$ca/ca.crt" -CAkey "$ca/ca.key" -CAcreateserial -days 2 -sha256 \
    -extfile "$work/origin.ext" -out "$work/origin.crt" 2>/dev/null || { echo "cannot issue the origin's certificate"; exit 1; }
# The gateway binds without SO_REUSEADDR: the port is refused while connections of
# the test before linger in TIME-WAIT on it (a minute at most), so it tries again;
# a gateway that ends otherwise gets two more tries, its status and log kept.
ended=0
for _ in $(seq 90); do
  bash "$here/ceph_store.sh" gateway "$store_dir" "$port" "$work/origin.crt" "$work/origin.key" >"$work/gateway.log" 2>&1 &
  gateway_pid=$!
  for _ in $(seq 300); do
    curl -s --cacert "$ca/ca.crt" -o /dev/null "$origin/" && break 2
    kill -0 "$gateway_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$gateway_pid" 2>/dev/null
  wait "$gateway_pid"
  echo "the gateway ended with status $?" >>"$work/gateway.log"
  if ! grep -q 'failed to bind' "$work/gateway.log"; then
    cp "$work/gateway.log" "$work/gateway-$((++ended)).log"
    ((ended < 3)) || break
  fi
  sleep 1
done
desktop_pids+=("$gateway_pid")
curl -s --cacert "$ca/ca.crt" -o /dev/null "$origin/" || {
  echo "the origin's gateway does not answer on port $port:"
  tail -n 5 "$work"/gateway*.log "$store_dir/log/client.rgw.origin.log"
  exit 1
}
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
