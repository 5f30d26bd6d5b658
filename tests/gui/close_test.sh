#!/usr/bin/env bash
# Closing the window ends the program at once with status 0, even while the
# version check is blocked on a server that accepts and never answers.
set -uo pipefail
updater=$1 blackhole=$2 port=$3
. "$(dirname "$0")/desktop.sh"
start_desktop || exit 1
work=$(mktemp -d)

"$blackhole" "$port" >"$work/blackhole.log" 2>&1 &
desktop_pids+=($!)
for _ in $(seq 50); do grep -q listening "$work/blackhole.log" && break; sleep 0.1; done

"$updater" >"$work/out" 2>"$work/err" &
pid=$!
if ! timeout 20 xdotool search --sync --onlyvisible --name '^Quorvane$' >/dev/null; then
  echo "the window did not appear"; cat "$work/err"; exit 1
fi
# The version check must be inside the never-answering exchange before we close.
for _ in $(seq 100); do grep -q accepted "$work/blackhole.log" && break; sleep 0.1; done
grep -q accepted "$work/blackhole.log" || { echo "the version check never connected"; exit 1; }

wmctrl -c Quorvane
wait_for_exit "$pid" 10
status=$?
fail=0
[[ $status -eq 0 ]] || { echo "exit status $status after closing (124: still running)"; fail=1; }
[[ -s $work/out ]] && { echo "unexpected standard output:"; cat "$work/out"; fail=1; }
[[ -s $work/err ]] && { echo "unexpected standard error:"; cat "$work/err"; fail=1; }
exit $fail
