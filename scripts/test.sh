#!/usr/bin/env bash
# Builds everything and runs every test:
#   linux    the Linux build and its whole test suite (windows in virtual displays)
#   asan     the whole suite again under AddressSanitizer + UndefinedBehaviorSanitizer
#   tsan     the runtime, channel, download stream and extraction's writer under ThreadSanitizer
#   fuzz     every fuzz target for a short while on its corpus (FUZZ_SECONDS, default 60)
#   windows  the Windows build, cross-compiled, with its tests under Wine
# QUORVANE_TEST_STAGES picks stages (default: all of them, in that order).
set -euo pipefail
case ${1-} in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac  # the header above
(($# == 0)) || { echo "usage: $(basename "$0") (no arguments; --help for more)" >&2; exit 2; }
cd "$(dirname "$0")/.."
stages=${QUORVANE_TEST_STAGES:-linux asan tsan fuzz windows}
jobs=$(nproc)

scripts/install-deps.sh
if [[ " $stages " == *" fuzz "* ]]; then scripts/install-deps.sh fuzz; fi

run_suite() {  # run_suite <preset> [ctest arguments...]; $targets limits what is built
  local preset=$1
  shift
  cmake --preset "$preset" >/dev/null
  # shellcheck disable=SC2086
  cmake --build --preset "$preset" -j "$jobs" ${targets:+--target $targets}
  # -noreset: an X server whose last client has gone resets itself and refuses
  # connections meanwhile; tests that open windows one after another must not meet that.
  xvfb-run -a -s "-noreset -screen 0 1280x800x24" ctest --preset "$preset" -j "$jobs" "$@"
}

declare -A result
status=0
for stage in $stages; do
  echo "=== $stage"
  start=$SECONDS
  case $stage in
    linux) run_suite linux-debug ;;
    # verify_asan_link_order: some tests start our instrumented programs with a library
    # preloaded (faketime's clock, a thread-creation fault), which ASan would refuse.
    asan) ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 UBSAN_OPTIONS=print_stacktrace=1 run_suite linux-asan ;;
    tsan) targets="toolkit_runtime_test net_unit_test net_https_test app_test zip_archive_test handoff_extract_test" \
          TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
          run_suite linux-tsan -R '^(toolkit_runtime_test|net_unit_test|net_https_test|app_test|zip_archive_test|handoff_extract_test)$' ;;
    fuzz) scripts/fuzz.sh "${FUZZ_SECONDS:-60}" ;;
    windows) scripts/test-windows.sh ;;
    *) echo "unknown stage: $stage" >&2; false ;;
  esac && result[$stage]="passed" || { result[$stage]="FAILED"; status=1; }
  result[$stage]+=" ($((SECONDS - start)) s)"
done

echo
for stage in $stages; do echo "$stage: ${result[$stage]}"; done
exit $status
