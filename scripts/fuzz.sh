#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UBSan) and runs each on
# its corpus for a while. Corpora live in build/linux-fuzz/corpus/<target>/, seeded
# from the tests' own fixtures; a crash leaves its input in build/linux-fuzz/crashes/.
#   scripts/fuzz.sh [seconds per target, default 60] [target...]
set -euo pipefail
case ${1-} in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac  # the header above
for a in "${@:2}"; do case $a in -h | --help) echo "$(basename "$0"): $a is understood only as the first argument" >&2; exit 2 ;; esac; done
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(version_record_fuzz quoted_text_fuzz progress_number_fuzz zip_archive_fuzz zip_differential_fuzz)

cmake --preset linux-fuzz >/dev/null
cmake --build --preset linux-fuzz -j "$(nproc)" --target "${targets[@]}" zip_fuzz_seeds >/dev/null
out=build/linux-fuzz
mkdir -p "$out/crashes"

seed() {  # seed <target> <name> <bytes (printf format)>
  mkdir -p "$out/corpus/$1"
  printf -- "$3" >"$out/corpus/$1/$2"
}
seed version_record_fuzz object '{"latest_version": "2.4.1"}'
seed version_record_fuzz array '["2.4.1"]'
seed version_record_fuzz skipped '{"notes": [1, {"a": null, "b": [true, false]}], "latest_version": " 2.4.1 "}'
seed version_record_fuzz huge '{"notes": [69.99e903094096, "1e999"], "latest_version": " 2.1 "}'
seed version_record_fuzz huge-joined '{"notes": [1e999.5, --1e999], "latest_version": " 2.1 "}'
seed version_record_fuzz escapes '{"latest_version": "\\u00e9\\n\\t\\"x\\"\\ud83d\\ude00"}'
seed version_record_fuzz twice '{"latest_version": "1", "latest_version": "2"}'
seed version_record_fuzz bom '\xef\xbb\xbf{"latest_version": "1"}'
seed quoted_text_fuzz windows 'C:\\Temp\\Quorvane_Extracted'
seed quoted_text_fuzz controls 'a\tb\rc\nd\0e"f'"'"'g'
seed quoted_text_fuzz invalid '\x81\xed\xa0\x80\xf4\x90\x80\x80\xc0\x80'
seed quoted_text_fuzz unicode '\xc3\xbc\xe2\x80\xa2\xc2\x85\xe2\x80\xae'
for n in 37.5 150.0 -3.0 0.0 1e2 .5 5. +inf Infinity nan 1e 1e-50 3.4e39 '5 '; do
  seed progress_number_fuzz "n$(printf %s "$n" | od -An -tx1 | tr -d ' \n')" "$n"
done
"$out/fuzz/zip_fuzz_seeds" "$out/corpus/zip_archive_fuzz" >/dev/null

status=0
for t in "${targets[@]}"; do
  echo "== $t: ${seconds} s"
  mkdir -p "$out/corpus/$t" "$out/scratch/$t"
  if ! (cd "$out/scratch/$t" && "../../fuzz/$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
        -artifact_prefix="../../crashes/$t-" -print_final_stats=1 "../../corpus/$t" 2>"../../$t.log"); then
    echo "$t found a crash; see $out/$t.log and $out/crashes/"
    status=1
  fi
  grep -E '^(Done|stat::number_of_executed_units)' "$out/$t.log" || true
done
exit $status
