#!/usr/bin/env bash
# Every script of scripts/ and tools/, and the test helpers a publisher is pointed to,
# answers --help and -h as its first argument with its usage, status 0, and does
# nothing else; after the first argument either is an error that does nothing (a CI
# step that meant to publish must not end with status 0). The programs a script
# would run to change something are replaced by ones that record being called.
#   script_help_test.sh <source dir>
set -uo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
for tool in apt-get apt dpkg sudo cmake ctest make ninja openssl osslsigncode zip unzip wine wineserver winepath xvfb-run \
  debootstrap chroot mount git curl mkdir rm cp mv ln chmod chown python3 flock; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\nexit 1\n' "$tool" "$work/called" >"$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done
# These two run the command they are given: an option after it is the command's.
runs_a_command() { [[ $1 == tests/windows/wine-run.sh || $1 == tests/support/fake-clock.sh ]]; }
fail=0
for script in "$source_dir"/scripts/*.sh "$source_dir"/tools/*.sh "$source_dir"/tests/windows/wine-run.sh \
  "$source_dir"/tests/support/fake-clock.sh; do
  name=${script#"$source_dir"/}
  for option in --help -h; do
    rm -f "$work/called"
    if ! (cd "$work" && PATH="$work/bin:$PATH" bash "$script" "$option" >"$work/out" 2>"$work/err"); then
      echo "$name $option: status $?: $(cat "$work/err")"; fail=1
    fi
    [[ -s $work/out ]] || { echo "$name $option: no usage on standard output"; fail=1; }
    [[ -s $work/called ]] && { echo "$name $option: ran $(cat "$work/called")"; fail=1; }
    runs_a_command "$name" && continue
    rm -f "$work/called"
    if (cd "$work" && PATH="$work/bin:$PATH" timeout 20 bash "$script" first "$option" >"$work/out" 2>"$work/err"); then
      echo "$name first $option: status 0"; fail=1
    fi
    [[ -s $work/called ]] && { echo "$name first $option: ran $(cat "$work/called")"; fail=1; }
  done
done
exit $fail
