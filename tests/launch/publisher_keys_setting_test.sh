#!/usr/bin/env bash
# The key pins (the publisher's, and the timestamp authorities') are checked when the
# build is configured: a malformed value stops the configure step with a message
# naming the setting, a good one passes.
#   publisher_keys_setting_test.sh <source folder>
set -uo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
good=$(printf 'a%.0s' {1..64})
other=$(printf '0123456789abcdef%.0s' 1 2 3 4)

# Each row: name | setting | value | what the message must hold (empty: configure succeeds).
publisher=QUORVANE_SETUP_PUBLISHER_KEYS authority=QUORVANE_TIMESTAMP_AUTHORITY_KEYS
rows=(
  "one key|$publisher|$good|"
  "two keys|$publisher|$good;$other|"
  "upper case|$publisher|${good^^}|is not a key digest"
  "too short|$publisher|${good:1}|is not a key digest"
  "too long|$publisher|${good}0|is not a key digest"
  "not hexadecimal|$publisher|${good:1}g|is not a key digest"
  "spaces around|$publisher|$good ; $other|is not a key digest"
  "empty entry|$publisher|$good;;$other|holds an empty entry"
  "trailing semicolon|$publisher|$good;|holds an empty entry"
  "two authority keys|$authority|$good;$other|"
  "an authority key too short|$authority|${good:1}|is not a key digest"
  "an empty authority key|$authority|$good;|holds an empty entry"
)
fail=0
for row in "${rows[@]}"; do
  IFS='|' read -r name setting value message <<<"$row"
  rm -rf "$work/build"
  cmake -S "$source" -B "$work/build" -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=OFF \
    "-D$setting=$value" >"$work/log" 2>&1
  status=$?
  if [[ -z $message ]]; then
    ((status == 0)) || { echo "$name: configure failed:"; tail -n 5 "$work/log"; fail=1; }
  elif ((status == 0)); then
    echo "$name: configure succeeded"; fail=1
  elif ! grep -q "$setting.*$message" <(tr -s ' \n' '  ' <"$work/log"); then
    echo "$name: unexpected message:"; cat "$work/log"; fail=1
  fi
done
exit $fail
