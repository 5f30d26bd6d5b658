# shellcheck shell=bash
# Sourced by the tests of the release tool. Rows of releases published over a
# release folder that already holds one.
#   expect_release_rows <release folder> <publish> <row>...
# Each row: name | version | key | cert | options (separated by ";") | the line
# expected on standard error, or "published". `publish` is called as
#   <publish> <version> <key> <cert> <option>...
# with its standard error in $work/stderr; a refused row must leave the version
# record as it was, a published one must name its version. Status 1 after any row
# that did otherwise, each such row told on standard output.
expect_release_rows() {
  local site=$1 publish=$2 row name version key cert options line before status=0
  shift 2
  for row in "$@"; do
    IFS='|' read -r name version key cert options line <<<"$row"
    IFS=';' read -r -a options <<<"$options"
    before=$(cat "$site/version.json")
    if "$publish" "$version" "$key" "$cert" ${options[@]+"${options[@]}"} >"$work/stdout" 2>"$work/stderr"; then
      [[ $line == published ]] || { echo "$name: published"; status=1; }
      grep -qF "{\"latest_version\": \"$version\"" "$site/version.json" ||
        { echo "$name: version.json: $(cat "$site/version.json")"; status=1; }
    elif [[ $line == published ]]; then
      echo "$name: refused:"; cat "$work/stderr"; status=1
    elif ! grep -qxF -- "$line" "$work/stderr"; then
      echo "$name: expected the line"; echo "  $line"; echo "got:"; cat "$work/stderr"; status=1
    elif [[ $(cat "$site/version.json") != "$before" ]]; then
      echo "$name: the record changed: $(cat "$site/version.json")"; status=1
    fi
  done
  return $status
}

# fresh_clone <source dir> <folder>: the source as a new publisher gets it, a git
# clone; a copy without build folders where the source is not a repository (the
# fresh machine of scripts/check-fresh.sh gets the files alone).
fresh_clone() {
  if git -C "$1" rev-parse --git-dir >/dev/null 2>&1; then
    git clone -q "$1" "$2"
  else
    mkdir -p "$2" && tar -C "$1" --exclude=./build -cf - . | tar -C "$2" -xf -
  fi
}
