#!/usr/bin/env bash
# The release tool and a Windows setup program's requested execution level: one that
# runs as the invoker is published; one that requires administrator rights, which
# the updater's plain start cannot give, is refused with what to do instead, and
# published only with --allow-elevation. Runs on the build machine.
#   publish_elevation_test.sh <tools dir> <as-invoker.exe> <require-administrator.exe>
set -uo pipefail
tools=$1 as_invoker=$2 elevated=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
publisher="Quorvane Demo Publisher"
"$tools/dev-ca.sh" ca "$work/ca" >/dev/null && "$tools/dev-ca.sh" signer "$work/ca" "$publisher" signing || exit 1
publish() {  # program out [options...]
  local program=$1 out=$2
  shift 2
  "$tools/publish-release.sh" "$program" 1.0 "$work/ca/signing.key" "$work/ca/signing.crt" "$work/$out" \
    --ca "$work/ca/ca.crt" --publisher "$publisher" "$@" >"$work/$out.log" 2>&1
}
fail=0
publish "$as_invoker" as-invoker || { echo "asInvoker: refused: $(cat "$work/as-invoker.log")"; fail=1; }
if publish "$elevated" elevated; then
  echo "requireAdministrator: published"; fail=1
else
  grep -q "manifest requests requireAdministrator: .*ERROR_ELEVATION_REQUIRED.*asInvoker launcher.*--allow-elevation" \
    "$work/elevated.log" || { echo "requireAdministrator: unexpected message: $(cat "$work/elevated.log")"; fail=1; }
  [[ -e $work/elevated ]] && { echo "requireAdministrator: wrote $(find "$work/elevated")"; fail=1; }
fi
publish "$elevated" allowed --allow-elevation ||
  { echo "requireAdministrator with --allow-elevation: refused: $(cat "$work/allowed.log")"; fail=1; }
[[ -s $work/allowed/downloads/Quorvane_Setup.zip ]] || { echo "--allow-elevation: no archive"; fail=1; }
exit $fail
