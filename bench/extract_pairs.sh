#!/usr/bin/env bash
# The updater's extraction of one archive next to bsdtar's and unzip's, run in turn,
# pair by pair (bench/paired.py), each run into an empty folder. Prints, for each
# tool, the median wall and CPU times and the median of the pairs' ratios
# updater/tool, then whether the last extractions are identical.
#   bench/extract_pairs.sh <build folder> <archive>      RUNS=<pairs> (default 5)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "$1")
archive=$(realpath "$2")
runs=${RUNS:-5}
work=$(mktemp -d "$(dirname "$archive")/pairs.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/ours"

for tool in bsdtar unzip; do
  case $tool in
    bsdtar) reference="bsdtar -xf $archive -C $work/$tool" ;;
    unzip) reference="unzip -o -q $archive -d $work/$tool" ;;
  esac
  python3 "$here/paired.py" --before "sh -c 'rm -rf $work/ours/Quorvane_Extracted $work/$tool && mkdir -p $work/$tool'" \
    "$runs" "$work/$tool.json" "$reference" "$build/bench/bench_extract_run $archive $work/ours"
  python3 - "$work/$tool.json" "$tool" <<'PY'
import json, statistics, sys
r, tool = json.load(open(sys.argv[1])), sys.argv[2]
ratios = [b["wall"] / a["wall"] for a, b in zip(r["a"], r["b"])]
cpu = [b["cpu"] / a["cpu"] for a, b in zip(r["a"], r["b"])]
print(f"{tool}: {len(ratios)} pairs, in turn; median wall: updater {r['b_median_wall']:.3f} s, {tool} {r['a_median_wall']:.3f} s;"
      f" median CPU: updater {r['b_median_cpu']:.3f} s, {tool} {r['a_median_cpu']:.3f} s;"
      f" updater/{tool} {statistics.median(ratios):.3f} wall ({min(ratios):.2f} to {max(ratios):.2f}),"
      f" {statistics.median(cpu):.3f} CPU (medians of the pairs' ratios)")
PY
  # The runs' folders are emptied before each run: the reference's output is made again.
  rm -rf "${work:?}/$tool" && mkdir -p "$work/$tool" && $reference >/dev/null
  if diff -r "$work/ours/Quorvane_Extracted" "$work/$tool" >/dev/null; then
    echo "the updater's and $tool's extractions are identical"
  else
    echo "the updater's and $tool's extractions DIFFER"
  fi
done
