#!/usr/bin/env bash
# Makes a release folder exactly as the update server serves it:
#
#   <out-folder>/version.json                   {"latest_version": "<version-text>",
#                                                "archive_size": <bytes>, "archive_sha256": "<hex>"}
#   <out-folder>/downloads/Quorvane_Setup.zip   Quorvane_Setup.exe, signed, at the top
#
# The record names its archive by its length and SHA-256, so that the updater refuses
# any other archive (an old copy in a cache, a download cut short); the record it
# wrote is printed at the end.
#
# usage: publish-release.sh <setup-program> <version-text> <signing-key> <signing-cert> <out-folder>
#                           [--build <build-folder>] [--ca <ca-certs>] [--publisher <common-name>]
#                           [--pin <digest>]... [--sign-archive] [--timestamp <url> | --no-timestamp]
#                           [--allow-lower-version] [--allow-elevation]
#        publish-release.sh --help
#   <signing-cert>     PEM: the signing certificate, then any intermediate CAs; only these
#                      travel in the signature, so only these count towards its chain
#   --build            the updater's build folder: its origin, publisher, key pins and
#                      archive-signature setting are read from its CMakeCache.txt, and the
#                      release is judged by the updater's own checks (the program
#                      quorvane-release-check, built there first when needed): nothing the
#                      updater would refuse is published, and its refusal is printed as the
#                      line its user would have seen. With --build the tool also refuses
#                      to publish into a folder that holds a release of another system
#                      (one origin serves one system) and a release the build's
#                      QUORVANE_OLDEST_RELEASE would refuse
#   --ca               root certificates the signature must chain to (default: the system's
#                      trust store); only self-signed ones are taken, an intermediate given
#                      here is left out, since the users' machines do not have it
#   --publisher        the signer's common name must be exactly this (the updater's publisher
#                      setting); with --build it must be the build's
#   --pin              a key pin of the updater's QUORVANE_SETUP_PUBLISHER_KEYS; the signing
#                      certificate's chain must carry one of those given, as the updater
#                      requires; with --build each must be one of the build's
#   --sign-archive     sign the archive itself too, for updaters built with
#                      QUORVANE_REQUIRE_ARCHIVE_SIGNATURE (tools/sign-archive.sh); the
#                      signature names the release: its version text and its system
#                      (the build's, or else the setup program's: windows-x64 or linux-x86-64)
#   --timestamp        an RFC 3161 time-stamp authority's URL: the signatures are
#                      timestamped, so that they stay valid after the signing certificate expires;
#                      with --build, when the build pins timestamp authorities
#                      (QUORVANE_TIMESTAMP_AUTHORITY_KEYS), the authority's chain must hold one
#                      of those keys, asked of the authority before anything is signed
#   --no-timestamp     publish without a timestamp although the signing certificate
#                      expires within 60 days
#   --allow-lower-version  publish a version that sorts lower than the published one
#   --allow-elevation  publish a Windows program that asks for administrator rights (below)
#   -h, --help         this text; nothing is done. Only as the first argument: anywhere
#                      else it is an error, so that a command line meant to publish never
#                      ends with status 0 having published nothing
#
# Refused before anything is signed or written:
# - a setup program that is not a program (a PE file for a Windows build, an ELF file
#   for a Linux build; with no --build one of the two);
# - a version text that is empty or only blanks;
# - a version that sorts lower than the one already in <out-folder>, unless
#   --allow-lower-version: numbers compare as numbers part by part ("2.10" after
#   "2.9"), a leading "v" is ignored, and a pre-release ("2.0.0-rc1") sorts before its
#   release ("2.0.0");
# - a signing certificate that expires within 60 days while no --timestamp is given,
#   unless --no-timestamp.
#
# The key pins of the signing certificate's chain are printed, one labelled line
# each (tools/publisher-keys.sh), to be copied into the updater's build setting.
#
# The updater starts the setup program with the plain process call, which Windows
# refuses (ERROR_ELEVATION_REQUIRED) for a program that asks for administrator
# rights: one whose manifest requests requireAdministrator or highestAvailable, or a
# 32-bit one without a requested execution level, which Windows takes for an
# installer by its name. Such a program is refused unless --allow-elevation is given.
#
# A Windows program (a PE file) gets an Authenticode signature (osslsigncode); any
# other program the appended signature of tools/sign-program.sh. Without --build the
# signed program is verified with openssl before anything is written, and nothing is
# published when it fails:
# the signature must match the program's bytes, come from exactly one signer whose
# certificate chains to the root, is within its validity period and allows code
# signing. The archive is replaced before the version record, so a client that sees
# the new version never fetches the old archive.
set -euo pipefail

die() { echo "publish-release: $*" >&2; exit 1; }
warn() { echo "publish-release: warning: $*" >&2; }
usage() {
  [[ -z ${1-} ]] || echo "publish-release: $1" >&2
  echo "usage: publish-release.sh <setup-program> <version-text> <signing-key> <signing-cert> <out-folder> [--build <build-folder>] [--ca <ca-certs>] [--publisher <name>] [--pin <digest>]... [--sign-archive] [--timestamp <url> | --no-timestamp] [--allow-lower-version] [--allow-elevation]" >&2
  exit 2
}
case ${1-} in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac  # the header above

positional=() ca='' build='' publisher='' has_publisher=0 pins=() allow_elevation=0 sign_archive=0 timestamp=''
no_timestamp=0 allow_lower_version=0
# One row per option: those with a value check that it is there.
while (($#)); do
  case "$1" in
    --build)               (($# >= 2)) || usage "$1 needs a value"; build=$2; shift 2 ;;
    --ca)                  (($# >= 2)) || usage "$1 needs a value"; ca=$2; shift 2 ;;
    --publisher)           (($# >= 2)) || usage "$1 needs a value"; publisher=$2; has_publisher=1; shift 2 ;;
    --pin)                 (($# >= 2)) || usage "$1 needs a value"; pins+=("$2"); shift 2 ;;
    --timestamp)           (($# >= 2)) && [[ -n $2 ]] || usage "$1 needs a URL"; timestamp=$2; shift 2 ;;
    --no-timestamp)        no_timestamp=1; shift ;;
    --allow-lower-version) allow_lower_version=1; shift ;;
    --allow-elevation)     allow_elevation=1; shift ;;
    --sign-archive)        sign_archive=1; shift ;;
    -h | --help)           usage "$1 is understood only as the first argument; nothing was published" ;;
    --)                    shift; positional+=("$@"); break ;;
    --*)                   usage "unknown option $1" ;;
    *)                     positional+=("$1"); shift ;;
  esac
done
((${#positional[@]} == 5)) || usage
[[ -z $timestamp ]] || ((!no_timestamp)) || usage "--timestamp and --no-timestamp exclude each other"
program=${positional[0]} version=${positional[1]} key=${positional[2]} cert=${positional[3]} out=${positional[4]}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

[[ -f $program ]] || die "not a file: $program"
[[ -f $key ]] || die "no signing key: $key"
[[ -f $cert ]] || die "no signing certificate: $cert"
[[ -z $ca || -f $ca ]] || die "no CA certificate: $ca"
iconv -f UTF-8 -t UTF-8 <<<"$version" >/dev/null 2>&1 || die "the version text is not UTF-8"
for p in ${pins[@]+"${pins[@]}"}; do
  [[ $p =~ ^[0-9a-f]{64}$ ]] || die "--pin $p: a pin is 64 lowercase hexadecimal digits (SHA-256 of the DER SubjectPublicKeyInfo)"
done

# --- refusals of a release, each before anything is signed or written ---------------

check_version_text() {
  [[ -n $1 ]] || die "the version text is empty: the updater would show an empty version"
  [[ $1 == *[![:space:]]* ]] || die "the version text holds only blanks: the updater would show an empty version"
}

# -1, 0 or 1: how two dot-separated lists of parts compare. Parts of digits compare as
# numbers, and before parts with letters, which compare as sort -V does ("rc9" before
# "rc10"). A missing part counts as "0" when `pad` is 1 ("2.0" is "2.0.0"); when 0 it
# sorts first, as a shorter pre-release does.
compare_version_parts() {  # a b pad
  local -a a b
  IFS=. read -r -a a <<<"$1"
  IFS=. read -r -a b <<<"$2"
  local i x y count=$((${#a[@]} > ${#b[@]} ? ${#a[@]} : ${#b[@]}))
  for ((i = 0; i < count; i++)); do
    x=${a[i]-} y=${b[i]-}
    if ((i >= ${#a[@]})); then (($3)) && x=0 || { echo -1; return; }; fi
    if ((i >= ${#b[@]})); then (($3)) && y=0 || { echo 1; return; }; fi
    if [[ $x =~ ^[0-9]+$ && $y =~ ^[0-9]+$ ]]; then
      # As numbers of any length: without leading zeros, the longer is larger.
      x=${x#"${x%%[!0]*}"} y=${y#"${y%%[!0]*}"}
      if ((${#x} != ${#y})); then ((${#x} < ${#y})) && echo -1 || echo 1; return; fi
      [[ $x == "$y" ]] && continue
      [[ $x < $y ]] && echo -1 || echo 1
      return
    fi
    [[ $x == "$y" ]] && continue
    if [[ $x =~ ^[0-9]+$ ]]; then echo -1; return; fi
    if [[ $y =~ ^[0-9]+$ ]]; then echo 1; return; fi
    [[ $(printf '%s\n%s\n' "$x" "$y" | LC_ALL=C sort -V | head -n 1) == "$x" ]] && echo -1 || echo 1
    return
  done
  echo 0
}

# Whether version $1 sorts lower than $2: a leading "v" and build metadata ("+...")
# do not count; "2.0.0-rc1" sorts before "2.0.0" and after "1.9".
version_sorts_lower() {
  local a=${1#[vV]} b=${2#[vV]} order a_pre='' b_pre=''
  a=${a%%+*} b=${b%%+*}
  [[ $a == *-* ]] && a_pre=${a#*-}
  [[ $b == *-* ]] && b_pre=${b#*-}
  order=$(compare_version_parts "${a%%-*}" "${b%%-*}" 1)
  if ((order == 0)); then
    if [[ -n $a_pre && -z $b_pre ]]; then order=-1
    elif [[ -z $a_pre && -n $b_pre ]]; then order=1
    else order=$(compare_version_parts "$a_pre" "$b_pre" 0)
    fi
  fi
  ((order < 0))
}

# The published version, as this tool writes the record: "latest_version" first.
published_version() {
  [[ -f $out/version.json ]] || return 0
  sed -n 's/^{"latest_version": "\(\([^"\\]\|\\.\)*\)"[,}].*$/\1/p' "$out/version.json" | head -n 1
}

check_version_not_lower() {
  local published
  published=$(published_version)
  [[ -n $published ]] && version_sorts_lower "$version" "$published" || return 0
  if ((allow_lower_version)); then
    warn "version \"$version\" sorts lower than the version already published in $out (\"$published\"); published as --allow-lower-version asks"
    return 0
  fi
  die "version \"$version\" sorts lower than the version already published in $out (\"$published\"): the updater would offer it as the latest. Pass --allow-lower-version to publish it all the same"
}

check_certificate_lifetime() {
  [[ -z $timestamp ]] || return 0
  local expiry expiry_date
  expiry=$(openssl x509 -in "$cert" -noout -enddate 2>/dev/null | sed 's/^notAfter=//')
  [[ -n $expiry ]] || die "cannot read the signing certificate: $cert"
  openssl x509 -in "$cert" -noout -checkend $((60 * 24 * 3600)) >/dev/null 2>&1 && return 0
  expiry_date=$(date -u -d "$expiry" +%Y-%m-%d 2>/dev/null || echo "$expiry")
  if ((no_timestamp)); then
    warn "the signing certificate expires on $expiry_date; published without a timestamp as --no-timestamp asks: every update signed with it fails from that day"
    return 0
  fi
  die "the signing certificate expires on $expiry_date, within 60 days, and no --timestamp is given: every update signed with it would fail from that day. Pass --timestamp <url>, or --no-timestamp to publish without one"
}

check_version_text "$version"

# --- the updater's build ----------------------------------------------------------

cache_value() {  # the value of a CMakeCache.txt entry, whatever its type
  sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt" | head -n 1
}

build_system='' origin='' build_pins=() build_authority_pins=() emulator='' build_oldest_release=''
if [[ -n $build ]]; then
  [[ -f $build/CMakeCache.txt ]] || die "--build $build: not a configured build folder (no CMakeCache.txt)"
  origin=$(cache_value QUORVANE_UPDATE_SERVER_ORIGIN)
  [[ -n $origin ]] || die "--build $build: not a build of the updater (no QUORVANE_UPDATE_SERVER_ORIGIN)"
  build_publisher=$(cache_value QUORVANE_SETUP_PUBLISHER)
  IFS=';' read -r -a build_pins <<<"$(cache_value QUORVANE_SETUP_PUBLISHER_KEYS)"
  IFS=';' read -r -a build_authority_pins <<<"$(cache_value QUORVANE_TIMESTAMP_AUTHORITY_KEYS)"
  case $(cache_value QUORVANE_REQUIRE_ARCHIVE_SIGNATURE) in
    ON | On | on | TRUE | True | true | YES | Yes | yes | Y | y | 1) build_requires_archive_signature=1 ;;
    *) build_requires_archive_signature=0 ;;
  esac
  emulator=$(cache_value CMAKE_CROSSCOMPILING_EMULATOR)
  build_oldest_release=$(cache_value QUORVANE_OLDEST_RELEASE)
  if grep -qs 'CMAKE_SYSTEM_NAME "Windows"' "$build"/CMakeFiles/*/CMakeSystem.cmake; then
    build_system=Windows
  else
    build_system=Linux
  fi
  if ((has_publisher)) && [[ $publisher != "$build_publisher" ]]; then
    die "--publisher \"$publisher\", but the build in $build accepts only \"$build_publisher\""
  fi
  for p in ${pins[@]+"${pins[@]}"}; do
    held=0
    for b in ${build_pins[@]+"${build_pins[@]}"}; do [[ $p == "$b" ]] && held=1; done
    ((held)) || die "--pin $p: the build in $build does not hold this pin (it holds: ${build_pins[*]:-none})"
  done
  publisher=$build_publisher has_publisher=1
  pins=(${build_pins[@]+"${build_pins[@]}"})
  echo "the updater built in $build: origin $origin, publisher \"$publisher\", pins: ${pins[*]:-none}, archive signature $( ((build_requires_archive_signature)) && echo required || echo "not required"), timestamp authority pins: ${build_authority_pins[*]:-none}, oldest release ${build_oldest_release:-none}"
fi

# --- release checks, before anything is signed or written ---------------------------

# The system a release is for, as the archive signature names it: windows-x64 for a
# PE program, linux-x86-64 for an ELF program.
release_system_of_kind() {
  case $1 in pe) echo windows-x64 ;; elf) echo linux-x86-64 ;; esac
}
system_words() {
  case $1 in windows-x64 | Windows) echo Windows ;; linux-x86-64 | Linux) echo Linux ;; *) echo "$1" ;; esac
}

# One origin serves one system: the record and the archive name one release, which
# the updaters of another system would only refuse. The release already in the
# folder is judged by the setup program its archive holds.
check_folder_system() {
  local published=$out/downloads/Quorvane_Setup.zip head published_kind
  [[ -f $out/version.json && -f $published ]] || return 0
  head=$(mktemp)
  unzip -p "$published" Quorvane_Setup.exe 2>/dev/null | head -c 4096 >"$head" || true
  published_kind=$(program_kind "$head")
  rm -f "$head"
  [[ -n $published_kind ]] || return 0
  local published_system
  published_system=$(release_system_of_kind "$published_kind")
  if [[ $(system_words "$published_system") != "$(system_words "$build_system")" ]]; then
    die "$out holds a release for $(system_words "$published_system"), and the build in $build is for $build_system: one origin serves one system; publish this release to an origin of its own"
  fi
}

# A release is signed now (or at its timestamp, which is no later): one under the
# build's oldest release would be refused by every updater of that build.
check_oldest_release() {
  [[ -n $build_oldest_release ]] || return 0
  local oldest now
  oldest=$(date -u -d "$build_oldest_release" +%s 2>/dev/null) ||
    die "the build in $build has an oldest release that is no date: $build_oldest_release"
  now=$(date -u +%s)
  if ((now < oldest)); then
    die "the build in $build takes no release signed before $build_oldest_release (QUORVANE_OLDEST_RELEASE), and this release would be signed now, $(date -u -d "@$now" +%Y-%m-%dT%H:%M:%SZ): its updaters would refuse it"
  fi
}

program_kind() {  # pe, elf, or nothing
  local magic at
  magic=$(head -c 4 "$1" | od -An -tx1 | tr -d ' \n')
  if [[ $magic == 7f454c46 ]]; then echo elf; return; fi
  if [[ ${magic:0:4} == 4d5a ]]; then
    at=$(od -An -t u4 -j 60 -N 4 "$1" | tr -d ' ')
    [[ -n $at ]] && [[ $(od -An -tx1 -j "$at" -N 4 "$1" 2>/dev/null | tr -d ' \n') == 50450000 ]] && echo pe
  fi
}
kind=$(program_kind "$program")
case $build_system:$kind in
  Windows:pe | Linux:elf | :pe | :elf) ;;
  Windows:*) die "the setup program is not a Windows program (a PE file), as the build in $build needs: $program" ;;
  Linux:*) die "the setup program is not a Linux program (an ELF file), as the build in $build needs: $program" ;;
  *) die "the setup program is not a program (neither a Windows PE file nor a Linux ELF file): $program" ;;
esac
release_system=$(release_system_of_kind "$kind")
if [[ -n $build ]]; then
  check_folder_system
  check_oldest_release
fi

check_version_not_lower
check_certificate_lifetime

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
signed=$work/Quorvane_Setup.exe

# A build that pins timestamp authorities refuses every token from another one, so
# the authority is asked for a token over a probe first and the key pins of the chain
# it signs with are held against the build's.
check_timestamp_authority() {
  local lines p
  mkdir "$work/authority"
  printf 'quorvane timestamp authority probe' >"$work/authority/probe"
  openssl ts -query -data "$work/authority/probe" -sha256 -cert -out "$work/authority/query.tsq" 2>/dev/null ||
    die "cannot make a timestamp request"
  curl -sS --fail --max-time 60 -H 'Content-Type: application/timestamp-query' --data-binary @"$work/authority/query.tsq" \
    -o "$work/authority/reply.tsr" "$timestamp" 2>"$work/authority/log" ||
    die "--timestamp $timestamp: the time-stamp authority did not answer: $(tail -n 1 "$work/authority/log")"
  openssl ts -reply -in "$work/authority/reply.tsr" -token_out -out "$work/authority/token.der" 2>/dev/null &&
    openssl pkcs7 -inform DER -in "$work/authority/token.der" -print_certs -out "$work/authority/all.pem" 2>/dev/null ||
    die "--timestamp $timestamp: the time-stamp authority's reply holds no token with its certificate"
  # The authority's own certificate first (publisher-keys.sh starts the chain there).
  awk -v dir="$work/authority" '/-----BEGIN CERTIFICATE-----/ { n++ } n { print > (dir "/cert-" n ".pem") }' "$work/authority/all.pem"
  : >"$work/authority/chain.pem"
  for one in "$work"/authority/cert-*.pem; do
    [[ -e $one ]] || die "--timestamp $timestamp: the time-stamp authority's token carries no certificate"
    if openssl x509 -in "$one" -noout -ext extendedKeyUsage 2>/dev/null | grep -q 'Time Stamping'; then
      cat "$one" "$work/authority/chain.pem" >"$work/authority/ordered.pem"
      mv "$work/authority/ordered.pem" "$work/authority/chain.pem"
    else
      cat "$one" >>"$work/authority/chain.pem"
    fi
  done
  local ca_args=()
  [[ -n $ca ]] && ca_args=(--ca "$ca")
  lines=$("$here/publisher-keys.sh" "$work/authority/chain.pem" ${ca_args[@]+"${ca_args[@]}"}) ||
    die "--timestamp $timestamp: cannot work out the key pins of the time-stamp authority's chain"
  printf '%s\n' "$lines"
  for p in "${build_authority_pins[@]}"; do
    grep -q "^pin [a-z]*: $p " <<<"$lines" && return 0
  done
  die "--timestamp $timestamp: the build in $build does not pin this time-stamp authority (it pins: ${build_authority_pins[*]}); the updater would refuse its timestamps"
}
if [[ -n $build && -n $timestamp ]] && ((${#build_authority_pins[@]})); then check_timestamp_authority; fi
timestamp_args=()
[[ -n $timestamp ]] && timestamp_args=(--timestamp "$timestamp")

# --- sign and verify -------------------------------------------------------------

# The trust anchors: the self-signed certificates of --ca. An intermediate there would
# let a chain verify here that fails on every user's machine, where only the
# certificates the signature carries fill the gap between signer and root.
trust=()
if [[ -n $ca ]]; then
  awk -v dir="$work" '/-----BEGIN CERTIFICATE-----/ { n++ } n { print > (dir "/ca-" n ".pem") }' "$ca"
  : >"$work/anchors.pem"
  for one in "$work"/ca-*.pem; do
    [[ -e $one ]] || break
    subject=$(openssl x509 -in "$one" -noout -subject 2>/dev/null | sed 's/^subject=//')
    issuer=$(openssl x509 -in "$one" -noout -issuer 2>/dev/null | sed 's/^issuer=//')
    if [[ -n $subject && $subject == "$issuer" ]]; then
      cat "$one" >>"$work/anchors.pem"
    else
      warn "--ca: \"$subject\" is not a root certificate and is left out: an intermediate counts only in the signing certificate file, which the signature carries"
    fi
  done
  [[ -s $work/anchors.pem ]] || die "--ca $ca holds no root certificate"
  trust=(-CAfile "$work/anchors.pem" -no-CApath -no-CAstore)
  ca=$work/anchors.pem
fi

# The signer's name as the updater reads it: the subject's one common-name attribute,
# in whichever RDN it stands (alone or beside others in a multi-valued one), its bytes
# as they are in the certificate, turned into UTF-8. No name when the subject holds none
# or more than one: the updater refuses such a signer whatever the name. Read from the
# DER, since openssl's text forms of a name cannot tell a "+" in a value from one
# between two attributes.
signer_common_name() {  # PEM certificate; status 1 and a reason on stderr when there is no one name
  local der=$work/name.der listing subject_at found=() one type offset header length
  openssl x509 -in "$1" -outform DER -out "$der" 2>/dev/null || { echo "the certificate cannot be read" >&2; return 1; }
  listing=$(openssl asn1parse -inform DER -in "$der") || { echo "the certificate cannot be read" >&2; return 1; }
  # The subject is the sixth element of the to-be-signed part, the fifth without its version.
  subject_at=6
  grep -q '^ *[0-9]*:d=2 .*cont \[ 0 \]' <<<"$(sed -n 3p <<<"$listing")" || subject_at=5
  mapfile -t found < <(awk -v want="$subject_at" '
    /:d=2 / { n++ }
    n == want && /:d=5 / && /prim: OBJECT *:commonName *$/ { getline; print }' <<<"$listing")
  if ((${#found[@]} != 1)); then
    echo "the signer's subject holds ${#found[@]} common names; the updater accepts only a signer with exactly one" >&2
    return 1
  fi
  one=${found[0]}
  offset=${one%%:*} offset=${offset// /}
  header=$(sed -n 's/.*hl= *\([0-9]*\).*/\1/p' <<<"$one")
  length=$(sed -n 's/.* l= *\([0-9]*\) .*/\1/p' <<<"$one")
  type=$(sed -n 's/.*prim: \([A-Z0-9]*\).*/\1/p' <<<"$one")
  local bytes=(tail -c +$((offset + header + 1)) "$der")
  case $type in
    UTF8STRING | PRINTABLESTRING | IA5STRING | NUMERICSTRING | VISIBLESTRING) "${bytes[@]}" | head -c "$length" ;;
    BMPSTRING) "${bytes[@]}" | head -c "$length" | iconv -f UTF-16BE -t UTF-8 ;;
    UNIVERSALSTRING) "${bytes[@]}" | head -c "$length" | iconv -f UTF-32BE -t UTF-8 ;;
    T61STRING) "${bytes[@]}" | head -c "$length" | iconv -f ISO-8859-1 -t UTF-8 ;;
    *) echo "the signer's common name is of the type $type" >&2; return 1 ;;
  esac
}

# Where the certificate limits its key usage, it must allow digital signatures; it
# must carry the code-signing extended key usage, which the updater requires.
check_code_signing_usage() {
  local text
  text=$(openssl x509 -in "$1" -noout -ext keyUsage,extendedKeyUsage 2>/dev/null)
  if grep -q 'Key Usage:' <<<"$(grep -v Extended <<<"$text")"; then
    grep -A1 '^X509v3 Key Usage' <<<"$text" | grep -q 'Digital Signature' ||
      die "the signing certificate does not allow digital signatures"
  fi
  grep -A1 'Extended Key Usage' <<<"$text" | grep -q 'Code Signing' ||
    die "the signing certificate does not allow code signing (its extended key usage must name it)"
}

# --- key pins ---------------------------------------------------------------------

# Prints the pins of the signing certificate's chain and, with --pin, refuses a chain
# that carries none of them: the updater built with those pins would refuse it.
print_and_check_key_pins() {
  local ca_args=() lines p
  [[ -n $ca ]] && ca_args=(--ca "$ca")
  lines=$("$here/publisher-keys.sh" "$cert" ${ca_args[@]+"${ca_args[@]}"}) || die "cannot work out the key pins"
  printf '%s\n' "$lines"
  ((${#pins[@]})) || return 0
  for p in "${pins[@]}"; do
    grep -q "^pin [a-z]*: $p " <<<"$lines" && return 0
  done
  die "the signing certificate's chain carries none of the pinned keys (--pin): the updater would refuse this program"
}

# --- elevation ----------------------------------------------------------------------

# The requestedExecutionLevel of a Windows program's manifest (UTF-8), if it has one.
requested_execution_level() {
  LC_ALL=C grep -a -o -E "requestedExecutionLevel[^>]*[[:space:]]level[[:space:]]*=[[:space:]]*[\"'][A-Za-z]*[\"']" "$1" |
    head -n 1 | sed -E "s/.*[\"']([A-Za-z]*)[\"']$/\1/" || true
}

# 32 or 64, from the PE optional header's magic.
pe_bits() {
  local at magic
  at=$(od -An -t u4 -j 60 -N 4 "$1" | tr -d ' ')
  magic=$(od -An -t x2 -j $((at + 24)) -N 2 "$1" | tr -d ' ')
  case $magic in 010b) echo 32 ;; 020b) echo 64 ;; *) echo unknown ;; esac
}

check_elevation() {
  ((allow_elevation)) && return 0
  local level advice
  level=$(requested_execution_level "$1")
  advice="the updater starts the setup program with the plain process call, which Windows refuses on every user's machine for a program that asks for administrator rights (ERROR_ELEVATION_REQUIRED). Publish an asInvoker launcher that elevates itself instead (ShellExecute with the \"runas\" verb), or pass --allow-elevation if you know it will be started otherwise"
  case $level in
    requireAdministrator | highestAvailable)
      die "the setup program's manifest requests $level: $advice" ;;
    '')
      [[ $(pe_bits "$1") == 32 ]] &&
        die "the setup program is a 32-bit program without a requested execution level in its manifest, which Windows takes for an installer by its name and elevates: $advice"
      ;;
  esac
  return 0
}

is_windows_program() { [[ $(head -c 2 "$1") == MZ ]]; }

sign_and_verify_appended() {
  # The certificate file may hold intermediate CAs after the signing certificate:
  # they travel in the signature.
  awk '{ print } /-----END CERTIFICATE-----/ { exit }' "$cert" >"$work/signing.pem"
  awk '/-----BEGIN CERTIFICATE-----/ { n++ } n > 1 { print }' "$cert" >"$work/intermediates.pem"
  local extra=()
  [[ -s $work/intermediates.pem ]] && extra=(--extra-certs "$work/intermediates.pem")
  "$here/sign-program.sh" --cert "$work/signing.pem" --key "$key" ${extra[@]+"${extra[@]}"} \
    ${timestamp_args[@]+"${timestamp_args[@]}"} "$program" "$signed" ||
    die "signing failed"

  # Take the signature apart again: program | PKCS#7 | 12-byte trailer | marker.
  local size marker_text trailer length body
  size=$(stat -c %s "$signed")
  marker_text=$(tail -c 28 "$signed" | head -c 27)
  [[ $marker_text == "~Module signature appended~" ]] || die "the signed program carries no signature"
  trailer=$(tail -c 40 "$signed" | head -c 12 | od -An -v -tu1 | tr -s ' \n' ' ')
  read -r -a t <<<"$trailer"
  [[ ${t[0]} == 0 && ${t[1]} == 0 && ${t[2]} == 2 && ${t[3]} == 0 && ${t[4]} == 0 &&
     ${t[5]} == 0 && ${t[6]} == 0 && ${t[7]} == 0 ]] || die "the signature trailer is malformed"
  length=$(( (t[8] << 24) | (t[9] << 16) | (t[10] << 8) | t[11] ))
  body=$((size - 40 - length))
  ((length > 0 && body > 0)) || die "the signature length is out of range"
  head -c "$body" "$signed" >"$work/program.bin"
  tail -c $((length + 40)) "$signed" | head -c "$length" >"$work/signature.der"
  cmp -s "$work/program.bin" "$program" || die "the signature does not cover the program's bytes"
  if [[ -n $build ]]; then cp "$work/signing.pem" "$work/signer.pem"; return 0; fi  # the updater's checks judge it

  # purpose "any": openssl's default S/MIME purpose would refuse a code-signing-only
  # certificate; code signing itself is checked below.
  openssl cms -verify -binary -inform DER -in "$work/signature.der" -content "$work/program.bin" \
    -purpose any ${trust[@]+"${trust[@]}"} -signer "$work/signer.pem" -out /dev/null 2>"$work/verify.log" ||
    die "the signature does not verify: $(tail -n 1 "$work/verify.log")"
  (($(grep -c 'BEGIN CERTIFICATE' "$work/signer.pem") == 1)) || die "the signature must have exactly one signer"
}

sign_and_verify_authenticode() {
  local sign=(osslsigncode sign -certs "$cert" -key "$key" -h sha256 -n "Quorvane Setup")
  [[ -n $timestamp ]] && sign+=(-ts "$timestamp")
  "${sign[@]}" -in "$program" -out "$signed" >"$work/sign.log" 2>&1 || die "signing failed: $(tail -n 1 "$work/sign.log")"
  # The signer is the signing certificate given: Authenticode carries it inside.
  cp "$cert" "$work/signer.pem"
  [[ -n $build ]] && return 0  # the updater's checks judge it
  local verify=(osslsigncode verify -in "$signed")
  [[ -n $ca ]] && verify+=(-CAfile "$ca")
  "${verify[@]}" >"$work/verify.log" 2>&1 || die "the signature does not verify: $(grep -i -m1 'fail\|error' "$work/verify.log")"
}

if is_windows_program "$program"; then
  check_elevation "$program"
  command -v osslsigncode >/dev/null || die "osslsigncode is needed to sign a Windows program"
  sign_and_verify_authenticode
else
  sign_and_verify_appended
fi
if [[ -z $build ]]; then
  signer=$(signer_common_name "$work/signer.pem" 2>"$work/name.log") || die "$(cat "$work/name.log")"
  check_code_signing_usage "$work/signer.pem"
  if ((has_publisher)) && [[ $signer != "$publisher" ]]; then
    die "signed by \"$signer\", but the publisher must be \"$publisher\""
  fi
  print_and_check_key_pins
else
  signer=$(signer_common_name "$work/signer.pem" 2>/dev/null) || true  # the release check judges it
fi

# --- write the release -----------------------------------------------------------

json_string() {  # JSON string literal of UTF-8 text
  local text=$1 out='' c i code
  local LC_ALL=C
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    case "$c" in
      '"') out+='\"' ;;
      '\') out+='\\' ;;
      *)
        printf -v code '%d' "'$c"
        if ((code >= 0 && code < 32 || code == 127)); then
          printf -v c '\\u%04x' "$code"
        fi
        out+=$c
        ;;
    esac
  done
  printf '"%s"' "$out"
}

(cd "$work" && zip -q -X -D archive.zip Quorvane_Setup.exe) || die "cannot make the archive"

# The archive's own signature, by the same certificate, over every byte in front of
# the archive comment that carries it; verified again as the updater verifies it.
sign_and_verify_archive() {
  awk '{ print } /-----END CERTIFICATE-----/ { exit }' "$cert" >"$work/archive-signer.pem"
  awk '/-----BEGIN CERTIFICATE-----/ { n++ } n > 1 { print }' "$cert" >"$work/archive-intermediates.pem"
  local extra=()
  [[ -s $work/archive-intermediates.pem ]] && extra=(--extra-certs "$work/archive-intermediates.pem")
  "$here/sign-archive.sh" --cert "$work/archive-signer.pem" --key "$key" ${extra[@]+"${extra[@]}"} \
    ${timestamp_args[@]+"${timestamp_args[@]}"} --release "$version" --system "$release_system" \
    "$work/archive.zip" "$work/archive.signed.zip" || die "signing the archive failed"

  # The comment begins where the unsigned archive ended; its length is the end record's last field.
  local front size declared
  front=$(stat -c %s "$work/archive.zip")
  size=$(stat -c %s "$work/archive.signed.zip")
  declared=$(head -c "$front" "$work/archive.signed.zip" | tail -c 2 | od -An -tu2 --endian=little | tr -d ' ')
  ((declared == size - front)) || die "the archive comment does not end the signed archive"
  head -c "$front" "$work/archive.signed.zip" >"$work/archive.front"
  tail -c +$((front + 1)) "$work/archive.signed.zip" >"$work/archive.comment"
  [[ $(head -n 1 "$work/archive.comment") == QUORVANE-SIGNATURE-V1 ]] || die "the archive comment carries no signature"
  if [[ -n $build ]]; then mv -f "$work/archive.signed.zip" "$work/archive.zip"; return 0; fi  # judged below
  tail -n +2 "$work/archive.comment" | openssl base64 -d >"$work/archive.signature.der" ||
    die "the archive signature is not base64"
  openssl cms -verify -binary -inform DER -in "$work/archive.signature.der" -content "$work/archive.front" \
    -purpose any ${trust[@]+"${trust[@]}"} -out /dev/null 2>"$work/archive-verify.log" ||
    die "the archive signature does not verify: $(tail -n 1 "$work/archive-verify.log")"
  mv -f "$work/archive.signed.zip" "$work/archive.zip"
}
if ((sign_archive)); then sign_and_verify_archive; fi

# --- the updater's own checks ---------------------------------------------------------

# The Windows build's check runs under Wine in the build's own prefix (<build>/wine-prefix),
# the one its tests use and tools/wine-trust-ca.sh fills with the publisher's root,
# whichever folder this tool is started from; winepath too, or it would make ~/.wine.
# Wine's own messages go to check.err and stay there.
run_windows_release_check() {  # checker scratch-folder
  [[ -n $emulator ]] || die "the build in $build is for Windows and names no CMAKE_CROSSCOMPILING_EMULATOR to run its check with"
  [[ -z $ca ]] || warn "--ca is not used for a Windows build: its check trusts what the build's Wine prefix trusts (tools/wine-trust-ca.sh)"
  local prefix run archive_path folder_path
  prefix=$(cd "$build" && pwd)/wine-prefix
  [[ -f $prefix/system.reg ]] ||
    die "the build's Wine prefix $prefix does not exist yet, so it trusts no root of yours: run tools/wine-trust-ca.sh $build <your root certificate> first"
  IFS=';' read -r -a run <<<"$emulator"
  export WINEPREFIX=$prefix WINEDEBUG=-all
  archive_path=$(winepath -w "$work/archive.zip" 2>>"$work/check.err") && folder_path=$(winepath -w "$2" 2>>"$work/check.err") ||
    die "winepath cannot name the release's files for Wine: $(release_check_reason)"
  "${run[@]}" "$1" "$archive_path" "$folder_path" >"$work/check.out" 2>>"$work/check.err" && return 0
}

# A short reason for a check that failed without the updater's line: its own
# explanation if it gave one, else the last lines of its output that are not Wine's
# (its debug channels "0123:err:...", the missing 32-bit loader, the prefix being made).
release_check_reason() {
  grep -v -E '^[0-9a-f]{4}:(err|fixme|warn|trace):|wine32 is missing|multiarch|dpkg --add-architecture|apt-get install wine32|^wine: (created|configuration)|wineserver' \
    -h "$work/check.err" "$work/check.out" 2>/dev/null | tr -d '\r' | grep -v '^ *$' | tail -n 3 | tr '\n' ' '
}

# Runs the release check of the build on the archive, as the updater would after the
# download; on a refusal prints the updater's line and stops. Built (or brought up to
# date with the build's settings) first, so that it never judges by settings older
# than the updater's.
run_release_check() {
  local checker folder status=0
  cmake --build "$build" --target quorvane-release-check >"$work/build.log" 2>&1 ||
    die "cannot build the release check in $build: $(tail -n 3 "$work/build.log")"
  checker=$build/tools/quorvane-release-check
  [[ $build_system == Windows ]] && checker+=.exe
  [[ -x $checker ]] || die "the build in $build made no release check: $checker"
  folder=$work/check
  mkdir -m 700 "$folder"
  if [[ $build_system == Windows ]]; then
    run_windows_release_check "$checker" "$folder" || status=$?
  else
    local empty=$work/no-certificates
    mkdir "$empty"
    if [[ -n $ca ]]; then
      SSL_CERT_FILE=$ca SSL_CERT_DIR=$empty "$checker" "$work/archive.zip" "$folder" >"$work/check.out" 2>"$work/check.err" ||
        status=$?
    else
      "$checker" "$work/archive.zip" "$folder" >"$work/check.out" 2>"$work/check.err" || status=$?
    fi
  fi
  ((status == 0)) && return 0
  if ((status == 1)); then
    echo "publish-release: the updater built in $build would refuse this release; its user would see:" >&2
    tr -d '\r' <"$work/check.out" >&2
    # The check's own reasons; whatever else reached its standard error (Wine's) is not ours.
    sed -n 's/^quorvane-release-check: /publish-release: /p' "$work/check.err" | tr -d '\r' >&2
    if ((build_requires_archive_signature && !sign_archive)); then
      echo "publish-release: the build requires the archive signature: pass --sign-archive" >&2
    fi
    exit 1
  fi
  die "the release check failed (status $status): $(release_check_reason)"
}
if [[ -n $build ]]; then
  run_release_check
  # Printed for the record; the check above has judged the pins already.
  ca_args=()
  [[ -n $ca ]] && ca_args=(--ca "$ca")
  "$here/publisher-keys.sh" "$cert" ${ca_args[@]+"${ca_args[@]}"} 2>/dev/null || true
fi
# The record names the very archive published beside it.
write_version_record() {
  local size sha256
  size=$(stat -c %s "$work/archive.zip")
  sha256=$(sha256sum "$work/archive.zip" | cut -d ' ' -f 1)
  printf '{"latest_version": %s, "archive_size": %s, "archive_sha256": "%s"}\n' "$(json_string "$version")" \
    "$size" "$sha256" >"$work/version.json"
}
write_version_record

# Renames within the folder, so the server never serves a half-written file.
mkdir -p "$out/downloads"
cp "$work/archive.zip" "$out/downloads/.Quorvane_Setup.zip.new"
mv -f "$out/downloads/.Quorvane_Setup.zip.new" "$out/downloads/Quorvane_Setup.zip"
cp "$work/version.json" "$out/.version.json.new"
mv -f "$out/.version.json.new" "$out/version.json"

if [[ -n $build ]]; then
  echo "published version $version, signed by \"$signer\", in $out (to be served as $origin/version.json and $origin/downloads/Quorvane_Setup.zip)"
else
  echo "published version $version, signed by \"$signer\", in $out"
fi
echo "version record: $(cat "$out/version.json")"
