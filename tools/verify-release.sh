#!/usr/bin/env bash
# Checks that a public origin serves the release of a release folder, as a user's
# updater would fetch it:
#
#   <origin>/version.json                   byte for byte the folder's version.json
#   <origin>/downloads/Quorvane_Setup.zip   the size and SHA-256 that the record names
#                                           (archive_size, archive_sha256) when it names
#                                           them, and always those of the folder's archive
#
# usage: verify-release.sh <release-folder> <origin> [--wait <seconds>] [--archive-only]
#   <release-folder>  as tools/publish-release.sh writes it
#   <origin>          https://host[:port][/path], the updater's update server origin
#                     (or the path under which a CDN serves the release)
#   --wait            how long a CDN or cache may go on serving old files (default 300):
#                     the origin is asked again every 5 seconds until then
#   --archive-only    check the archive only (while the record is not yet uploaded)
#   -h, --help        this text; nothing is done
#
# The files are fetched over HTTPS with the system's trust (SSL_CERT_FILE and
# SSL_CERT_DIR are honoured, as by the updater) and without asking caches to
# revalidate, so that what is checked is what users get. Fails with a line naming
# each file that is still stale, and what it serves instead.
set -euo pipefail
case ${1-} in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac  # the header above

die() { echo "verify-release: $*" >&2; exit 1; }
usage() {
  echo "usage: verify-release.sh <release-folder> <origin> [--wait <seconds>] [--archive-only]" >&2
  exit 2
}

positional=() wait_seconds=300 archive_only=0
while (($#)); do
  case "$1" in
    --wait) (($# >= 2)) && [[ $2 =~ ^[0-9]+$ ]] || usage; wait_seconds=$2; shift 2 ;;
    --archive-only) archive_only=1; shift ;;
    --*) usage ;;
    *) positional+=("$1"); shift ;;
  esac
done
((${#positional[@]} == 2)) || usage
folder=${positional[0]} origin=${positional[1]}
[[ $origin =~ ^https://[^/?#@[:space:]]+(/[^?#[:space:]]*[^/?#[:space:]])?$ ]] ||
  die "the origin must be https://host[:port][/path], with no trailing slash: $origin"
record=$folder/version.json archive=$folder/downloads/Quorvane_Setup.zip
[[ -f $record ]] || die "no version record in the release folder: $record"
[[ -f $archive ]] || die "no archive in the release folder: $archive"

archive_size=$(stat -c %s "$archive")
archive_sha256=$(sha256sum "$archive" | cut -d ' ' -f 1)
# The members a record names its archive by, if it does.
record_member() { grep -o "\"$1\": *[\"0-9a-z]*" "$2" | head -n 1 | sed 's/.*: *//; s/"//g' || true; }
named_size=$(record_member archive_size "$record")
named_sha256=$(record_member archive_sha256 "$record")
if [[ -n $named_size || -n $named_sha256 ]]; then
  [[ $named_size == "$archive_size" && $named_sha256 == "$archive_sha256" ]] ||
    die "the release folder does not hold the archive its version.json names ($named_size bytes, SHA-256 $named_sha256): $archive is $archive_size bytes, SHA-256 $archive_sha256"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The trust the updater has: OpenSSL's default file and folder, each replaced by
# SSL_CERT_FILE or SSL_CERT_DIR when set. curl's own reading of the environment
# differs (CURL_CA_BUNDLE first, and SSL_CERT_DIR hides SSL_CERT_FILE), so both are
# given to it here.
openssl_dir=$(openssl version -d | sed -n 's/^OPENSSLDIR: "\(.*\)"$/\1/p')
trust=()
trust_file=${SSL_CERT_FILE:-$openssl_dir/cert.pem} trust_dir=${SSL_CERT_DIR:-$openssl_dir/certs}
[[ -f $trust_file ]] && trust+=(--cacert "$trust_file")
[[ -d $trust_dir ]] && trust+=(--capath "$trust_dir")

# fetch <url> <file>: sets $fetch_problem to why the file is not what was served, or ''.
fetch() {
  local code
  fetch_problem=''
  if ! code=$(env -u CURL_CA_BUNDLE curl ${trust[@]+"${trust[@]}"} -sS --proto '=https' --connect-timeout 10 --speed-time 30 --speed-limit 1 \
      -o "$2" -w '%{http_code}' "$1" 2>"$work/curl.err"); then
    fetch_problem="cannot fetch it: $(head -n 1 "$work/curl.err" | sed 's/^curl: ([0-9]*) //')"
  elif [[ $code != 200 ]]; then
    fetch_problem="it answers HTTP $code"
  fi
}

# The version text of a record as it is written there, fit for one line of ours.
record_version() {
  sed -n 's/.*"latest_version": *"\(\([^"\\]\|\\.\)*\)".*/\1/p' "$1" | head -n 1 | tr -d '\n' |
    LC_ALL=C tr -c '[:print:]' '?' | head -c 80
}
version=$(record_version "$record")

stale=()
check_record() {
  fetch "$origin/version.json" "$work/version.json"
  if [[ -n $fetch_problem ]]; then
    stale+=("$origin/version.json: $fetch_problem")
  elif ! cmp -s "$work/version.json" "$record"; then
    local served
    served=$(record_version "$work/version.json")
    if [[ -z $served ]]; then
      stale+=("$origin/version.json: it serves another record ($(stat -c %s "$work/version.json") bytes), not this release's")
    elif [[ $served == "$version" ]]; then
      stale+=("$origin/version.json: it serves another record of version \"$served\" than this release's")
    else
      stale+=("$origin/version.json: it serves version \"$served\", not this release's \"$version\"")
    fi
  fi
}

check_archive() {
  fetch "$origin/downloads/Quorvane_Setup.zip" "$work/archive.zip"
  if [[ -n $fetch_problem ]]; then
    stale+=("$origin/downloads/Quorvane_Setup.zip: $fetch_problem")
    return
  fi
  local size sha256
  size=$(stat -c %s "$work/archive.zip")
  sha256=$(sha256sum "$work/archive.zip" | cut -d ' ' -f 1)
  if [[ $size != "$archive_size" || $sha256 != "$archive_sha256" ]]; then
    stale+=("$origin/downloads/Quorvane_Setup.zip: it serves $size bytes with SHA-256 $sha256, not this release's $archive_size bytes with SHA-256 $archive_sha256")
  fi
}

deadline=$((SECONDS + wait_seconds))
told=''
while :; do
  stale=()
  ((archive_only)) || check_record
  check_archive
  ((${#stale[@]} == 0)) && break
  if ((SECONDS >= deadline)); then
    for line in "${stale[@]}"; do echo "verify-release: still stale after $wait_seconds s: $line" >&2; done
    exit 1
  fi
  # Said once per change, not on every try.
  if [[ $told != "${stale[*]}" ]]; then
    for line in "${stale[@]}"; do echo "verify-release: waiting (up to $wait_seconds s) for $line"; done
    told=${stale[*]}
  fi
  sleep $((deadline - SECONDS < 5 ? deadline - SECONDS : 5))
done

if ((archive_only)); then
  echo "verify-release: $origin serves this release's archive ($archive_size bytes, SHA-256 $archive_sha256)"
else
  echo "verify-release: $origin serves this release: its version.json, and its archive ($archive_size bytes, SHA-256 $archive_sha256)"
fi
