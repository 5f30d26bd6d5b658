#!/usr/bin/env bash
# Builds the Windows executable and the Windows tests with the MinGW-w64 cross
# compiler and runs the tests under Wine, in a virtual display for the window.
# The libraries are built once and cached outside the clone
# (scripts/build-windows-deps.sh). Arguments go to ctest.
set -euo pipefail
case ${1-} in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac  # the header above
for a in "${@:2}"; do case $a in -h | --help) echo "$(basename "$0"): $a is understood only as the first argument" >&2; exit 2 ;; esac; done
cd "$(dirname "$0")/.."

scripts/install-deps.sh windows
prefix=$(scripts/build-windows-deps.sh)
cmake --preset windows-x64 -DQUORVANE_WINDOWS_DEPS="$prefix" >/dev/null
# The program, the Windows tests, and those of the shared tests that run on Windows
# as they are (the others use POSIX facilities in their fixtures).
targets=(quorvane-updater windows_platform_test windows_executable_test windows_signature_test windows_launch_test windows_archive_signature_test
  base_test zip_names_test zip_archive_test toolkit_runtime_test net_unit_test net_https_test
  quorvane-updater-e2e quorvane-demo-setup reference_screen quorvane-trust-ca quorvane-release-check
  quorvane_windows_probe_asInvoker quorvane_windows_probe_requireAdministrator windows_accessibility_test
  quorvane_windows_window_check)
tests='^(windows_.*|base_test|zip_names_test|zip_archive_test|toolkit_runtime_test|net_unit_test|net_https_test|e2e_wine_.*)$'
cmake --build --preset windows-x64 -j "$(nproc)" --target "${targets[@]}"

exe=build/windows-x64/src/quorvane-updater.exe
echo "quorvane-updater.exe: $(stat -c %s "$exe") bytes"

# One Wine prefix for the whole run, made before the tests start, and one wine
# server kept alive across them instead of one started per test.
export WINEPREFIX=$PWD/build/windows-x64/wine-prefix
export WINEDEBUG=-all
# Wine turns Windows file names into Unix ones in the locale's character set: under
# the POSIX locale of a bare machine a name such as "start folder ü" cannot be made
# at all. C.UTF-8 is part of every Debian system, so the run does not depend on the
# caller's locale.
export LC_ALL=C.UTF-8
tests/windows/wine-run.sh cmd /c exit 0
# That server has no display; the tests' server must start inside the virtual one,
# or Wine's desktop window cannot be made and no window can be created.
wineserver -k || true
wineserver -w
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  openbox >/dev/null 2>&1 &
  wineserver -p
  # Wine starts its system processes with the first program, and they inherit its
  # standard streams: started here, they hold /dev/null rather than the pipe of
  # whichever test comes first, which CTest would otherwise wait on for ever.
  tests/windows/wine-run.sh cmd /c exit 0 >/dev/null 2>&1 </dev/null
  status=0
  ctest --preset windows-x64 -j "$(nproc)" -R "$0" "$@" || status=$?
  wineserver -k
  exit $status
' "$tests" "$@"
