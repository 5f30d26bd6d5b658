#!/usr/bin/env bash
# Trusts a CA certificate in the Wine prefix of a Windows build of the updater
# (<build-folder>/wine-prefix), as a tester adds a root to the user's store on
# Windows: the updater run under Wine, the build's tests and the release check of
# tools/publish-release.sh --build then trust it, for HTTPS and for Authenticode.
# The prefix is made on first use; the small Windows program that adds the
# certificate (quorvane-trust-ca) is built in that build folder first.
#
# usage: wine-trust-ca.sh <windows-build-folder> <ca-certificate>
#        wine-trust-ca.sh --help
#   <ca-certificate>  PEM or DER; of a PEM file holding several, the first
set -euo pipefail
case ${1-} in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac  # the header above
for a in "${@:2}"; do case $a in -h | --help) echo "$(basename "$0"): $a is understood only as the first argument" >&2; exit 2 ;; esac; done

die() { echo "wine-trust-ca: $*" >&2; exit 1; }
usage() { echo "usage: wine-trust-ca.sh <windows-build-folder> <ca-certificate>" >&2; exit 2; }
(($# == 2)) || usage
build=$1 cert=$2
[[ -f $build/CMakeCache.txt ]] || die "$build: not a configured build folder (no CMakeCache.txt)"
grep -qs 'CMAKE_SYSTEM_NAME "Windows"' "$build"/CMakeFiles/*/CMakeSystem.cmake || die "$build: not a Windows build"
[[ -f $cert ]] || die "no certificate: $cert"
emulator=$(sed -n 's/^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]*=//p' "$build/CMakeCache.txt" | head -n 1)
[[ -n $emulator ]] || die "$build names no CMAKE_CROSSCOMPILING_EMULATOR (Wine) to run programs with"
build=$(cd "$build" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
openssl x509 -in "$cert" -outform DER -out "$work/ca.der" 2>/dev/null ||
  openssl x509 -inform DER -in "$cert" -outform DER -out "$work/ca.der" 2>/dev/null ||
  die "not a certificate: $cert"
subject=$(openssl x509 -inform DER -in "$work/ca.der" -noout -subject | sed 's/^subject=//')

cmake --build "$build" --target quorvane-trust-ca >"$work/build.log" 2>&1 ||
  die "cannot build quorvane-trust-ca in $build: $(tail -n 3 "$work/build.log")"

export WINEPREFIX=$build/wine-prefix WINEDEBUG=-all
IFS=';' read -r -a run <<<"$emulator"
# The prefix is made by the build's own Wine runner first, so that winepath finds it
# rather than making one of its own.
"${run[@]}" cmd /c exit 0 >"$work/wine.log" 2>&1 || die "cannot start Wine in $WINEPREFIX"
der_path=$(winepath -w "$work/ca.der" 2>>"$work/wine.log") || die "winepath cannot name $work/ca.der"
"${run[@]}" "$build/tools/quorvane-trust-ca.exe" "$der_path" 2>"$work/trust.log" >/dev/null ||
  die "$(grep '^quorvane-trust-ca' "$work/trust.log" | tr -d '\r' || echo "cannot add the certificate")"
echo "trusted \"$subject\" in the Wine prefix $WINEPREFIX"
