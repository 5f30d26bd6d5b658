#!/usr/bin/env bash
# Extraction of a large archive (default 1 GiB in 10,000 deflate entries) by the
# updater's extraction and by unzip, in the same run: median times, their ratio
# (goal: the updater at least as fast as unzip) and peak resident memory (goal:
# bounded by the directory, not by the entries' sizes).
#   bench/extract_bench.sh <build folder> [entries] [total uncompressed bytes]
# The archive and both extraction folders live in a scratch folder that is removed
# afterwards (BENCH_WORK=<folder> keeps them, and reuses an archive made before).
set -euo pipefail
. "$(dirname "$0")/large_archive_args.sh"
archive=$work/Quorvane_Update.zip
ours=$work/ours
theirs=$work/unzip/Quorvane_Extracted
mkdir -p "$ours" "$theirs"

if [[ ! -f $archive ]]; then
  echo "making $archive: $entries entries, $total bytes uncompressed"
  "$build/bench/bench_extract_make_archive" "$archive" "$entries" "$total"
fi
ls -l "$archive"

# Every run extracts into empty folders: overwriting the previous run's files
# (truncate and rewrite) makes ext4 flush them on close, which would time the
# disk's write-back rather than the extraction.
hyperfine --warmup 1 --runs "${RUNS:-5}" --export-json "$work/extract.json" \
  --prepare "rm -rf '$ours/Quorvane_Extracted' '$theirs'" \
  -n updater "$build/bench/bench_extract_run $archive $ours" \
  -n unzip "unzip -o -q $archive -d $theirs"

python3 - "$work/extract.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
ours, theirs = results["updater"]["median"], results["unzip"]["median"]
print(f"median: updater {ours:.3f} s, unzip {theirs:.3f} s, updater/unzip {ours / theirs:.3f} (goal: <= 1)")
PY

peak() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2}'; }
echo "peak resident memory: updater $(peak "$build/bench/bench_extract_run" "$archive" "$ours") KiB," \
  "unzip $(peak unzip -o -q "$archive" -d "$theirs") KiB"
diff -r "$ours/Quorvane_Extracted" "$theirs" >/dev/null && echo "both extractions are identical"
