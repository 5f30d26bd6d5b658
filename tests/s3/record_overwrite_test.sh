#!/usr/bin/env bash
# Users fetch while a release is uploaded over the previous one. Readers ask the
# store's public endpoint for the version record and the archive, over and over,
# while upload-release.sh replaces one release with another three times: every answer
# is one of the two releases' files whole, never a part, a mixture or a missing file.
#   record_overwrite_test.sh <store> <tools dir> <demo setup>
set -uo pipefail
store=$1 tools=$2 demo_setup=$3
here=$(dirname "$0")
. "$here/store_test.sh"
bucket=quorvane-overwrite
begin_test "$store" "$bucket"
readers=()
trap 'touch "$work/stop"; for pid in "${readers[@]}"; do wait "$pid"; done; end_test' EXIT
# Records of different lengths, so that a part of the longer one is not the shorter one.
make_releases "$tools" "$demo_setup" a 1.0.0 b "2.0.0 $(printf 'x%.0s' $(seq 2000))" || exit 1
upload() {
  "$tools/upload-release.sh" "$work/$1" "s3://$bucket/releases" >"$work/upload.out" 2>&1 ||
    { echo "cannot upload release $1:"; cat "$work/upload.out"; exit 1; }
}
upload a

# read_until_stopped <name> <file in the release folders>: fetches it 20 times per
# connection; files that are neither release's are kept as <name>-bad-<n>, answers
# other than 200 listed in refused.
read_until_stopped() {
  local name=$1 file=$2 url=https://127.0.0.1:$store_port/$bucket/releases/$2 n=0 i args
  : >"$work/$name.seen"
  while [[ ! -e $work/stop ]]; do
    args=()
    for i in $(seq 20); do args+=(-o "$work/$name-$i" "$url"); done
    curl -s --cacert "$store_ca" -w '%{http_code}\n' "${args[@]}" >"$work/$name.codes" 2>/dev/null
    for i in $(seq 20); do
      n=$((n + 1))
      if [[ $(sed -n "${i}p" "$work/$name.codes") != 200 ]]; then
        echo "$name: answer $n is HTTP $(sed -n "${i}p" "$work/$name.codes")" >>"$work/refused"
      elif cmp -s "$work/$name-$i" "$work/a/$file"; then
        echo a >>"$work/$name.seen"
      elif cmp -s "$work/$name-$i" "$work/b/$file"; then
        echo b >>"$work/$name.seen"
      else
        cp "$work/$name-$i" "$work/$name-bad-$n"
      fi
    done
  done
}
for reader in 1 2 3; do
  read_until_stopped "record$reader" version.json &
  readers+=($!)
done
read_until_stopped archive downloads/Quorvane_Setup.zip &
readers+=($!)

for _ in 1 2 3; do
  upload b
  upload a
done
touch "$work/stop"
for pid in "${readers[@]}"; do wait "$pid"; done
readers=()

fail=0
for name in record1 record2 record3 archive; do
  a=$(grep -c a "$work/$name.seen") b=$(grep -c b "$work/$name.seen")
  echo "$name: $a answers of release a, $b of release b"
  ((a > 0 && b > 0)) || { echo "$name: the reads did not overlap the uploads"; fail=1; }
done
[[ -s $work/refused ]] && { head -n 20 "$work/refused"; fail=1; }
for bad in "$work"/*-bad-*; do
  [[ -e $bad ]] || continue
  echo "${bad##*/}: neither release's file whole ($(stat -c %s "$bad") bytes): $(head -c 60 "$bad" | tr -c '[:print:]' '?')"
  fail=1
done
exit $fail
