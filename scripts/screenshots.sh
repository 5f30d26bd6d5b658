#!/usr/bin/env bash
# Screenshots of the real updater for the README, in a private virtual display:
# the idle screen, then the downloading screen after a press of the button. The
# release build's origin is unreachable from the virtual display's machine, so
# the download never starts and the screen stays at 0.0 %.
#   scripts/screenshots.sh [output folder]    default: docs/screenshots
set -euo pipefail
case ${1-} in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac  # the header above
for a in "${@:2}"; do case $a in -h | --help) echo "$(basename "$0"): $a is understood only as the first argument" >&2; exit 2 ;; esac; done
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-docs/screenshots}")
mkdir -p "$out"

scripts/install-deps.sh
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release -j "$(nproc)" --target quorvane-updater
exe=$PWD/build/linux-release/src/quorvane-updater

. tests/gui/desktop.sh
start_desktop
"$exe" >/dev/null 2>&1 &
pid=$!
stop_updater() { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; stop_desktop; }
trap stop_updater EXIT

window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Quorvane$' | head -1)
# The virtual pointer starts in the middle of the screen, where the button may be.
xdotool mousemove 0 0
sleep 3  # maximized, and the version check answered or still pending
import -window "$window" "$out/idle.png"

# The button is the only area in the strong primary shade (51, 89, 218): click its middle.
read -r w h x y < <(convert "$out/idle.png" -fuzz 2% -fill black +opaque 'rgb(51,89,218)' -trim \
  -format '%w %h %X %Y\n' info: | tr -d '+')
xdotool mousemove --window "$window" $((x + w / 2)) $((y + h / 2)) click 1
xdotool mousemove --window "$window" 5 5  # so no hover colour is left anywhere
sleep 1
import -window "$window" "$out/downloading.png"
wmctrl -c Quorvane || true
wait_for_exit "$pid" 10 || true
echo "Screenshots: $out/idle.png $out/downloading.png"
