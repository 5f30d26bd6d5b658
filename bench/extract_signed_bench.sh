#!/usr/bin/env bash
# The cost of the archive signature check: the same large archive (default 1 GiB in
# 10,000 deflate entries), signed with tools/sign-archive.sh, extracted by the
# hand-off built without the check and with it, in the same run. Goal: the check's
# extra pass over the archive costs less than a quarter of the extraction.
#   bench/extract_signed_bench.sh <build folder> [entries] [total uncompressed bytes]
# BENCH_WORK=<folder> keeps the scratch files and reuses an archive made before.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$(dirname "$0")/large_archive_args.sh"
archive=$work/Quorvane_Update.zip signed=$work/signed/Quorvane_Update.zip
mkdir -p "$work/off" "$work/on" "$work/signed"

if [[ ! -f $archive ]]; then
  echo "making $archive: $entries entries, $total bytes uncompressed"
  "$build/bench/bench_extract_make_archive" "$archive" "$entries" "$total"
fi
# A development CA for the bench's publisher, trusted by the checking run alone.
"$here/tools/dev-ca.sh" ca "$work/ca" >/dev/null
"$here/tools/dev-ca.sh" signer "$work/ca" "Quorvane Bench" signing >/dev/null
"$here/tools/sign-archive.sh" --cert "$work/ca/signing.crt" --key "$work/ca/signing.key" "$archive" "$signed"
ls -l "$archive" "$signed"

# Both extract the signed archive (the check off ignores the comment), each into an
# empty folder every run, in turn, pair by pair, so that the shared machine's
# changing load touches both alike.
SSL_CERT_FILE=$work/ca/ca.crt "$build/bench/bench_extract_run_signed" "$signed" "$work/on" >"$work/on.out"
grep -q '^2\. ' "$work/on.out" || { echo "the checking run did not pass the signature check:" >&2; cat "$work/on.out" >&2; exit 1; }
"$here/bench/paired.py" --before "rm -rf $work/off/Quorvane_Extracted $work/on/Quorvane_Extracted" "${RUNS:-7}" \
  "$work/signed.json" "$build/bench/bench_extract_run $signed $work/off" \
  "env SSL_CERT_FILE=$work/ca/ca.crt $build/bench/bench_extract_run_signed $signed $work/on"

python3 - "$work/signed.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
extra = r["median_ratio_b_over_a"] - 1
print(f"{len(r['a'])} pairs, in turn; median wall: check off {r['a_median_wall']:.3f} s, check on {r['b_median_wall']:.3f} s; "
      f"median CPU: off {r['a_median_cpu']:.3f} s, on {r['b_median_cpu']:.3f} s")
print(f"the check adds {extra * 100:.1f} % (median of the pairs' ratios; goal: < 25 %)")
PY
