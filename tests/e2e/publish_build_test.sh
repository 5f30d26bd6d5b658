#!/usr/bin/env bash
# The release tool asks the updater it publishes for (--build): a build of the updater
# configured here, with a CA made here pinned and the archive signature required.
# A good release is published through paths that hold blanks and brackets; each
# publisher mistake is refused with nothing written, with the updater's own line
# where the updater would be the one to refuse it. A release timestamped by a local
# authority outlives its signing certificate; the same without a timestamp does not.
#   publish_build_test.sh <source dir> <tools dir> <demo setup>
set -uo pipefail
source_dir=$1 tools=$2 program=$3
. "$(dirname "$0")/handoff_lines.sh"
. "$(dirname "$0")/release_rows.sh"
fake_clock=$source_dir/tests/support/fake-clock.sh
work=$(mktemp -d)
authority_pid='' other_authority_pid=''
trap 'kill $authority_pid $other_authority_pid 2>/dev/null; rm -rf "$work"' EXIT
fail=0
publisher="Quorvane Demo Publisher"

# Every path the tool is given holds a blank and a bracket; the CA file's name is also
# a glob pattern that matches a decoy (another root) beside it.
pki="$work/pki [1]"
ca="$pki/ca" other="$pki/other"
# The CA (and its time-stamp authority) made 40 days ago, so that a release can be
# signed in the past below, while a certificate that has since expired was valid.
"$fake_clock" -40d "$tools/dev-ca.sh" ca "$ca" && "$tools/dev-ca.sh" signer "$ca" "$publisher" signing &&
  "$tools/dev-ca.sh" signer "$ca" "Quorvane Other Publisher" other-name &&
  "$tools/dev-ca.sh" ca "$other" && "$tools/dev-ca.sh" signer "$other" "$publisher" signing || exit 1
cp "$ca/ca.crt" "$pki/root[1].pem"
cp "$other/ca.crt" "$pki/root1.pem"
cp "$ca/signing.key" "$pki/signing key [a].pem"
cp "$ca/signing.crt" "$pki/signing cert [a].pem"
mkdir -p "$work/in [1]"
cp "$program" "$work/in [1]/demo setup [1]"

# A signer below an intermediate CA, and a root file that holds the intermediate too.
issue() {  # name subject issuer extensions
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$pki/$1.key" -out "$pki/$1.csr" \
    -subj "$2" 2>/dev/null &&
    openssl x509 -req -in "$pki/$1.csr" -CA "$3.crt" -CAkey "$3.key" -CAcreateserial -days 30 \
      -extfile <(printf '%s\n' "$4") -out "$pki/$1.crt" 2>/dev/null
}
issue intermediate "/CN=Demo Intermediate" "$ca/ca" $'basicConstraints=critical,CA:TRUE,pathlen:0\nkeyUsage=critical,keyCertSign' &&
  issue leaf "/CN=$publisher" "$pki/intermediate" $'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning' ||
  exit 1
cat "$ca/ca.crt" "$pki/intermediate.crt" >"$pki/root and intermediate.pem"
cat "$pki/leaf.crt" "$pki/intermediate.crt" >"$pki/leaf and intermediate.pem"
pin_of() { openssl x509 -in "$1" -noout -pubkey | openssl pkey -pubin -outform DER | sha256sum | cut -d' ' -f1; }
root_pin=$(pin_of "$ca/ca.crt")
authority_pin=$(pin_of "$ca/timestamp.crt")

# The updater's build: configured, not built; the tool builds its check there.
build="$work/build [x]"
cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=OFF \
  -DQUORVANE_UPDATE_SERVER_ORIGIN=https://updates.example.com -DQUORVANE_SETUP_PUBLISHER="$publisher" \
  -DQUORVANE_SETUP_PUBLISHER_KEYS="$root_pin" -DQUORVANE_REQUIRE_ARCHIVE_SIGNATURE=ON \
  -DQUORVANE_TIMESTAMP_AUTHORITY_KEYS="$authority_pin" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 1; }

publish() {  # out program version key cert options...: the tool's status; its output in $work/stdout, $work/stderr
  local out=$1 prog=$2 version=$3 key=$4 cert=$5
  shift 5
  "$tools/publish-release.sh" "$prog" "$version" "$key" "$cert" "$out" --build "$build" "$@" >"$work/stdout" 2>"$work/stderr"
}

# The good release, with every path quoted through: published, and what it wrote is
# what the updater accepts (the tool's own check passed on it).
out="$work/site [1]/release"
if ! publish "$out" "$work/in [1]/demo setup [1]" 2.0 "$pki/signing key [a].pem" "$pki/signing cert [a].pem" \
    --ca "$pki/root[1].pem" --sign-archive; then
  echo "good release: refused:"; cat "$work/stderr"; fail=1
else
  archive=$out/downloads/Quorvane_Setup.zip
  [[ -f $archive ]] || { echo "good release: no archive"; fail=1; }
  record='{"latest_version": "2.0", "archive_size": '$(stat -c %s "$archive")', "archive_sha256": "'$(sha256sum "$archive" | cut -d' ' -f1)'"}'
  [[ $(cat "$out/version.json") == "$record" ]] || { echo "version.json: $(cat "$out/version.json")"; fail=1; }
  grep -qxF "version record: $record" "$work/stdout" || { echo "good release: the record was not printed:"; cat "$work/stdout"; fail=1; }
  settings_line=$(grep -F "the updater built in $build: origin https://updates.example.com, publisher \"$publisher\", pins: $root_pin, archive signature required, timestamp authority pins: " "$work/stdout")
  [[ $settings_line == *", oldest release none" ]] ||
    { echo "good release: the build's settings were not printed:"; cat "$work/stdout"; fail=1; }
  [[ -x $build/tools/quorvane-release-check ]] || { echo "the release check was not built in the build folder"; fail=1; }
fi

# Over the published 2.0: a version that sorts lower, or a certificate that expires
# within 60 days without a timestamp (the leaf: 30 days), is refused with the record
# unchanged unless the flag for it is given; the signing file that carries its
# intermediate is published (only what the signature carries fills the chain). Each
# row: name | version | key | cert | options (";") | the line on standard error, or
# "published".
expiry=$(date -u -d "$(openssl x509 -in "$pki/leaf.crt" -noout -enddate | sed 's/^notAfter=//')" +%Y-%m-%d)
lower() { printf '%s' "publish-release: version \"$1\" sorts lower than the version already published in $out (\"$2\"): the updater would offer it as the latest. Pass --allow-lower-version to publish it all the same"; }
good=("$ca/signing.key" "$ca/signing.crt")
over_published=(
  "lower|1.9|${good[0]}|${good[1]}||$(lower 1.9 2.0)"
  "a pre-release of the published version|2.0-rc1|${good[0]}|${good[1]}||$(lower 2.0-rc1 2.0)"
  "a leading v|v1.10|${good[0]}|${good[1]}||$(lower v1.10 2.0)"
  "the same version with a v|v2.0.0|${good[0]}|${good[1]}||published"
  "lower, on purpose|1.9|${good[0]}|${good[1]}|--allow-lower-version|published"
  "higher than that|2.0.1-rc.2|${good[0]}|${good[1]}||published"
  "expiring, no timestamp|2.1|$pki/leaf.key|$pki/leaf and intermediate.pem||publish-release: the signing certificate expires on $expiry, within 60 days, and no --timestamp is given: every update signed with it would fail from that day. Pass --timestamp <url>, or --no-timestamp to publish without one"
  "expiring, no timestamp on purpose|2.1|$pki/leaf.key|$pki/leaf and intermediate.pem|--no-timestamp|published"
)
publish_over() {  # version key cert options...
  local version=$1 key=$2 cert=$3
  shift 3
  "$tools/publish-release.sh" "$program" "$version" "$key" "$cert" "$out" --build "$build" --ca "$ca/ca.crt" --sign-archive "$@"
}
expect_release_rows "$out" publish_over "${over_published[@]}" || fail=1

# Refusals: nothing may be written. Each row: name | program | version | key | cert |
# options (separated by ";") | the line expected on standard error.
printf '#!/bin/sh\necho setup\n' >"$work/setup.sh"
printf 'MZ' >"$work/not-elf.exe"; head -c 58 /dev/zero >>"$work/not-elf.exe"; printf '\x40\x00\x00\x00PE\0\0' >>"$work/not-elf.exe"
blanks=$' \t '
refusals=(
  "wrong common name|$program|2.1|$ca/other-name.key|$ca/other-name.crt|--ca;$ca/ca.crt;--sign-archive|$(handoff_archive_signature_failed "signed by \"Quorvane Other Publisher\", not by \"$publisher\"")"
  "leaf-only signing file, the intermediate in --ca|$program|2.1|$pki/leaf.key|$pki/leaf.crt|--ca;$pki/root and intermediate.pem;--sign-archive;--no-timestamp|$(handoff_archive_signature_failed "the signer is not trusted: unable to get local issuer certificate")"
  "archive signature required, not asked for|$program|2.1|$ca/signing.key|$ca/signing.crt|--ca;$ca/ca.crt|$(handoff_archive_signature_failed "the archive is not signed")"
  "a chain without the build's pinned key|$program|2.1|$other/signing.key|$other/signing.crt|--ca;$other/ca.crt;--sign-archive|$(handoff_archive_signature_failed "the signer is not trusted: no certificate of its chain has a pinned publisher key")"
  "a pin the build does not hold|$program|2.1|$ca/signing.key|$ca/signing.crt|--ca;$ca/ca.crt;--sign-archive;--pin;$(pin_of "$other/ca.crt")|publish-release: --pin $(pin_of "$other/ca.crt"): the build in $build does not hold this pin (it holds: $root_pin)"
  "another publisher than the build's|$program|2.1|$ca/signing.key|$ca/signing.crt|--ca;$ca/ca.crt;--sign-archive;--publisher;Someone|publish-release: --publisher \"Someone\", but the build in $build accepts only \"$publisher\""
  "a script as the setup program|$work/setup.sh|2.1|$ca/signing.key|$ca/signing.crt|--ca;$ca/ca.crt;--sign-archive|publish-release: the setup program is not a Linux program (an ELF file), as the build in $build needs: $work/setup.sh"
  "a Windows program for a Linux build|$work/not-elf.exe|2.1|$ca/signing.key|$ca/signing.crt|--ca;$ca/ca.crt;--sign-archive|publish-release: the setup program is not a Linux program (an ELF file), as the build in $build needs: $work/not-elf.exe"
  "an empty version|$program||$ca/signing.key|$ca/signing.crt|--ca;$ca/ca.crt;--sign-archive|publish-release: the version text is empty: the updater would show an empty version"
  "a version of blanks|$program| 	 |$ca/signing.key|$ca/signing.crt|--ca;$ca/ca.crt;--sign-archive|publish-release: the version text holds only blanks: the updater would show an empty version"
  "-h after the first argument|$program|2.1|$ca/signing.key|$ca/signing.crt|--ca;$ca/ca.crt;-h|publish-release: -h is understood only as the first argument; nothing was published"
  "--help after the first argument|$program|2.1|$ca/signing.key|$ca/signing.crt|--help;--sign-archive|publish-release: --help is understood only as the first argument; nothing was published"
)
for row in "${refusals[@]}"; do
  IFS='|' read -r name prog version key cert options line <<<"$row"
  IFS=';' read -r -a options <<<"$options"
  out="$work/refused [1]"
  if publish "$out" "$prog" "$version" "$key" "$cert" "${options[@]}"; then
    echo "$name: published"; fail=1
  elif ! grep -qxF -- "$line" "$work/stderr"; then
    echo "$name: expected the line"; echo "  $line"; echo "got:"; cat "$work/stderr"; fail=1
  fi
  if [[ $name == leaf-only* ]] &&
     ! grep -qF "publish-release: warning: --ca: \"CN = Demo Intermediate\" is not a root certificate and is left out" "$work/stderr"; then
    echo "$name: the intermediate in --ca was not named"; cat "$work/stderr"; fail=1
  fi
  [[ -e $out ]] && { echo "$name: wrote $(find "$out")"; fail=1; }
done
# Signed 35 days ago by a certificate that expired 30 days ago, the whole release tool
# run at that time (its own check then passes), and judged now by the updater's check:
# with a timestamp from a local authority whose clock ran at that time too, accepted;
# without one, refused for the expiry; with one from an authority the build does not
# pin, refused before anything is signed.
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >"$pki/signing.ext"
"$fake_clock" -40d openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$pki/expired.key" \
  -out "$pki/expired.csr" -subj "/CN=$publisher" 2>/dev/null &&
  "$fake_clock" -40d openssl x509 -req -in "$pki/expired.csr" -CA "$ca/ca.crt" -CAkey "$ca/ca.key" -CAcreateserial \
    -days 10 -extfile "$pki/signing.ext" -out "$pki/expired.crt" 2>/dev/null || exit 1
mkdir -p "$work/authority"
exec {authority_out}< <(exec python3 "$source_dir/tools/timestamp-authority.py" --clock -35d \
  "$ca/timestamp.crt" "$ca/timestamp.key" "$ca/ca.crt" "$work/authority")
authority_pid=$!
read -r -t 20 authority_port <&"$authority_out" || { echo "the time-stamp authority did not start"; exit 1; }
mkdir -p "$work/other authority"
exec {other_out}< <(exec python3 "$source_dir/tools/timestamp-authority.py" --clock -35d \
  "$other/timestamp.crt" "$other/timestamp.key" "$other/ca.crt" "$work/other authority")
other_authority_pid=$!
read -r -t 20 other_port <&"$other_out" || { echo "the other time-stamp authority did not start"; exit 1; }
expired_line=$(handoff_archive_signature_failed "the signer is not trusted: certificate has expired")
unpinned_line="publish-release: --timestamp http://127.0.0.1:$other_port/: the build in $build does not pin this time-stamp authority (it pins: $authority_pin); the updater would refuse its timestamps"
timestamped=(
  "timestamped|--timestamp;http://127.0.0.1:$authority_port/|"
  "not timestamped|--no-timestamp|$expired_line"
  "timestamped by an authority the build does not pin|--timestamp;http://127.0.0.1:$other_port/;--ca;$other/ca.crt|$unpinned_line"
)
for row in "${timestamped[@]}"; do
  IFS='|' read -r name options line <<<"$row"
  IFS=';' read -r -a options <<<"$options"
  out="$work/signed in the past [1]/$name"
  if [[ $line == publish-release:* ]]; then
    if "$fake_clock" -35d "$tools/publish-release.sh" "$program" 2.2 "$pki/expired.key" "$pki/expired.crt" "$out" \
        --build "$build" --sign-archive "${options[@]}" >"$work/stdout" 2>"$work/stderr"; then
      echo "$name: published"; fail=1
    elif ! grep -qxF -- "$line" "$work/stderr"; then
      echo "$name: expected the line"; echo "  $line"; echo "got:"; cat "$work/stderr"; fail=1
    fi
    [[ -e $out ]] && { echo "$name: wrote $(find "$out")"; fail=1; }
    continue
  fi
  if ! "$fake_clock" -35d "$tools/publish-release.sh" "$program" 2.2 "$pki/expired.key" "$pki/expired.crt" "$out" \
      --build "$build" --ca "$ca/ca.crt" --sign-archive ${options[@]+"${options[@]}"} >"$work/stdout" 2>"$work/stderr"; then
    echo "$name, signed while valid: refused:"; cat "$work/stderr"; fail=1; continue
  fi
  rm -rf "$work/check" "$work/no certificates"
  mkdir "$work/check" "$work/no certificates"
  # The CA as the users' trust, as the tool's own check has it; the system's left out.
  SSL_CERT_FILE=$ca/ca.crt SSL_CERT_DIR="$work/no certificates" "$build/tools/quorvane-release-check" \
    "$out/downloads/Quorvane_Setup.zip" "$work/check" >"$work/check.out" 2>&1
  status=$?
  if [[ -z $line ]]; then
    ((status == 0)) || { echo "$name, judged now: refused (status $status):"; cat "$work/check.out"; fail=1; }
  elif ((status != 1)) || ! grep -qxF -- "$line" "$work/check.out"; then
    echo "$name, judged now: expected status 1 and the line"; echo "  $line"
    echo "got status $status:"; cat "$work/check.out"; fail=1
  fi
done
kill "$authority_pid" "$other_authority_pid" 2>/dev/null
authority_pid='' other_authority_pid=''

# One origin serves one system: a folder that holds a Windows release (a PE setup
# program in its archive) is refused for this Linux build, and left as it was.
windows_site="$work/windows site [1]"
mkdir -p "$work/pe" "$windows_site/downloads"
{ printf 'MZ'; head -c 58 /dev/zero; printf '\x40\x00\x00\x00'; printf 'PE\0\0'; head -c 300 /dev/zero; } >"$work/pe/Quorvane_Setup.exe"
(cd "$work/pe" && zip -q -X "$windows_site/downloads/Quorvane_Setup.zip" Quorvane_Setup.exe) || exit 1
printf '{"latest_version": "5.0"}\n' >"$windows_site/version.json"
find "$windows_site" -type f -exec sha256sum {} + | sort >"$work/windows-site.before"
if publish "$windows_site" "$program" 5.1 "$ca/signing.key" "$ca/signing.crt" --ca "$ca/ca.crt" --sign-archive; then
  echo "into a folder of a Windows release: published"; fail=1
elif ! grep -qxF "publish-release: $windows_site holds a release for Windows, and the build in $build is for Linux: one origin serves one system; publish this release to an origin of its own" "$work/stderr"; then
  echo "into a folder of a Windows release: unexpected message:"; cat "$work/stderr"; fail=1
fi
find "$windows_site" -type f -exec sha256sum {} + | sort | cmp -s - "$work/windows-site.before" ||
  { echo "into a folder of a Windows release: the folder changed"; fail=1; }

# A build whose oldest release is tomorrow: a release signed now is refused, before
# anything is signed, and nothing is written.
oldest=$(date -u -d tomorrow +%Y-%m-%dT%H:%M:%SZ)
cmake -DQUORVANE_OLDEST_RELEASE="$oldest" "$build" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
out="$work/under the oldest [1]"
if publish "$out" "$program" 5.2 "$ca/signing.key" "$ca/signing.crt" --ca "$ca/ca.crt" --sign-archive; then
  echo "under the build's oldest release: published"; fail=1
elif ! grep -qF "publish-release: the build in $build takes no release signed before $oldest (QUORVANE_OLDEST_RELEASE)" "$work/stderr"; then
  echo "under the build's oldest release: unexpected message:"; cat "$work/stderr"; fail=1
fi
[[ -e $out ]] && { echo "under the build's oldest release: wrote $(find "$out")"; fail=1; }

# The build configured again without the archive signature: the check follows the
# build's new setting (rebuilt by the tool), and a refusal of the setup program
# itself is the hand-off's program line.
cmake -DQUORVANE_REQUIRE_ARCHIVE_SIGNATURE=OFF -DQUORVANE_OLDEST_RELEASE= "$build" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 1; }
out="$work/unsigned archive [1]"
if ! publish "$out" "$program" 3.0 "$ca/signing.key" "$ca/signing.crt" --ca "$ca/ca.crt"; then
  echo "archive signature no longer required: refused:"; cat "$work/stderr"; fail=1
fi
out="$work/refused [2]"
line=$(handoff_setup_program_signature_failed "signed by \"Quorvane Other Publisher\", not by \"$publisher\"")
if publish "$out" "$program" 3.0 "$ca/other-name.key" "$ca/other-name.crt" --ca "$ca/ca.crt"; then
  echo "wrong common name, program line: published"; fail=1
elif ! grep -qxF -- "$line" "$work/stderr"; then
  echo "wrong common name, program line: expected"; echo "  $line"; echo "got:"; cat "$work/stderr"; fail=1
fi
[[ -e $out ]] && { echo "wrong common name, program line: wrote $(find "$out")"; fail=1; }

# The build's download limit below the archive's size: the download would stop before
# the archive's first byte, and the updater read an empty file.
cmake -DQUORVANE_MAX_EXTRACTED_BYTES=1024 "$build" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
out="$work/refused [3]"
line=$(handoff_archive_unreadable "invalid Zip archive: Invalid zip header")
if publish "$out" "$program" 3.0 "$ca/signing.key" "$ca/signing.crt" --ca "$ca/ca.crt"; then
  echo "archive over the download limit: published"; fail=1
elif ! grep -qxF -- "$line" "$work/stderr" ||
     ! grep -qE '^publish-release: the archive is [0-9]+ bytes, more than the 1024 this build downloads \(QUORVANE_MAX_EXTRACTED_BYTES\)' "$work/stderr"; then
  echo "archive over the download limit: expected"; echo "  $line"; echo "and the reason; got:"; cat "$work/stderr"; fail=1
fi
[[ -e $out ]] && { echo "archive over the download limit: wrote $(find "$out")"; fail=1; }
exit $fail
