#!/usr/bin/env bash
# The release settings are checked when the build is configured: each malformed
# origin, an empty publisher and a malformed oldest release stop the configure step
# with their reason, and a
# good configuration prints the settings it takes in one block.
#   configure_settings_test.sh <source dir>
set -uo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

configure() {  # configure options...: a configure step of the whole project; its messages in one line
  local status=0
  cmake -S "$source_dir" -B "$work/build" -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=OFF "$@" >"$work/out" 2>&1 || status=$?
  tr -s ' \n' ' ' <"$work/out" >"$work/flat"
  return $status
}

# Each row: origin | the reason the configure step must give.
rows=(
  "http://updates.example.com|must begin with https://"
  "https://updates.example.com/|ends with a slash"
  "https://updates.example.com/releases|holds a path"
  "https://updates.example.com/releases/|holds a path"
  "https://updates .example.com|holds a blank"
  " https://updates.example.com|holds a blank"
  "https://updates.example.com:0|port is out of range"
  "https://updates.example.com:65536|port is out of range"
  "https://updates.example.com:port|host or the port is malformed"
  "https://|host or the port is malformed"
  "https://user@updates.example.com|user name"
  "https://updates.example.com?x=1|query"
  "|it is empty"
)
for row in "${rows[@]}"; do
  IFS='|' read -r origin reason <<<"$row"
  if configure "-DQUORVANE_UPDATE_SERVER_ORIGIN=$origin"; then
    echo "origin \"$origin\": configured"; fail=1
  elif ! grep -qF "QUORVANE_UPDATE_SERVER_ORIGIN is \"$origin\": " "$work/flat" || ! grep -qF "$reason" "$work/flat"; then
    echo "origin \"$origin\": expected \"$reason\":"; cat "$work/out"; fail=1
  fi
done

if configure -DQUORVANE_UPDATE_SERVER_ORIGIN=https://updates.example.com -DQUORVANE_SETUP_PUBLISHER=; then
  echo "empty publisher: configured"; fail=1
elif ! grep -qF "QUORVANE_SETUP_PUBLISHER is empty" "$work/flat"; then
  echo "empty publisher: unexpected output:"; cat "$work/out"; fail=1
fi

pin_a=$(printf 'a%.0s' {1..64}) pin_b=$(printf 'b%.0s' {1..64})
# The oldest release: a UTC time that exists, and only with the archive signature.
floor_rows=(
  "2027-01-01|ON|not a date and time written YYYY-MM-DDTHH:MM:SSZ"
  "2027-01-01 00:00:00Z|ON|not a date and time written YYYY-MM-DDTHH:MM:SSZ"
  "2027-02-29T00:00:00Z|ON|no such date and time"
  "2027-13-01T00:00:00Z|ON|no such date and time"
  "2027-01-01T24:00:00Z|ON|no such date and time"
  "2027-01-01T00:00:00Z|OFF|but QUORVANE_REQUIRE_ARCHIVE_SIGNATURE is not"
)
for row in "${floor_rows[@]}"; do
  IFS='|' read -r floor required reason <<<"$row"
  if configure -DQUORVANE_UPDATE_SERVER_ORIGIN=https://updates.example.com -DQUORVANE_SETUP_PUBLISHER=Example \
      "-DQUORVANE_REQUIRE_ARCHIVE_SIGNATURE=$required" "-DQUORVANE_OLDEST_RELEASE=$floor"; then
    echo "oldest release \"$floor\" ($required): configured"; fail=1
  elif ! grep -qF "QUORVANE_OLDEST_RELEASE" "$work/flat" || ! grep -qF "$reason" "$work/flat"; then
    echo "oldest release \"$floor\" ($required): expected \"$reason\":"; cat "$work/out"; fail=1
  fi
done
configure -DQUORVANE_UPDATE_SERVER_ORIGIN=https://updates.example.com -DQUORVANE_SETUP_PUBLISHER=Example \
  -DQUORVANE_REQUIRE_ARCHIVE_SIGNATURE=ON -DQUORVANE_OLDEST_RELEASE=2028-02-29T23:59:59Z
grep -qxF "   oldest release         2028-02-29T23:59:59Z" "$work/out" ||
  { echo "a leap day as the oldest release:"; cat "$work/out"; fail=1; }

# Good origins pass the check and are printed; what follows in the configure step
# (the libraries) is not this test's concern, so its outcome is not asked.
for origin in https://updates.example.com https://127.0.0.1:8443 "https://[::1]:8443" https://a.b-c.example; do
  configure "-DQUORVANE_UPDATE_SERVER_ORIGIN=$origin" -DQUORVANE_SETUP_PUBLISHER=Example -DQUORVANE_SETUP_PUBLISHER_KEYS= \
    -DQUORVANE_REQUIRE_ARCHIVE_SIGNATURE=ON "-DQUORVANE_TIMESTAMP_AUTHORITY_KEYS=$pin_a;$pin_b" \
    -DQUORVANE_OLDEST_RELEASE= -DQUORVANE_DEVELOPER_NAME="Northwind Tools Ltd" \
    -DQUORVANE_SUPPORT_EMAIL=help@northwind.example -DQUORVANE_SUPPORT_PHONE="+1 555 0100"
  if grep -q QUORVANE_UPDATE_SERVER_ORIGIN "$work/out"; then
    echo "origin \"$origin\": refused:"; cat "$work/out"; fail=1
  fi
  expected="-- Quorvane Updater settings:
   update server origin   $origin
   setup publisher        \"Example\"
   publisher key pins     none
   archive signature      required
   timestamp key pins     $pin_a, $pin_b
   oldest release         none
   footer: developer      \"Northwind Tools Ltd\"
   footer: support e-mail \"help@northwind.example\"
   footer: support phone  \"+1 555 0100\""
  grep -A9 -- '-- Quorvane Updater settings:' "$work/out" >"$work/block"
  [[ $(cat "$work/block") == "$expected" ]] || { echo "origin \"$origin\": settings block:"; cat "$work/block"; fail=1; }
done
exit $fail
