#!/usr/bin/env bash
# The real window with version texts a server could send to take the screen over:
# line breaks with a fake notice, 1 MiB of text, a letter with 500,000 combining
# marks. Each must show as one line: every pixel outside the version line's rows is
# the one a plain version gives (the title, the rule, the module list, the button
# and the footer where they were), and the button is where it was. A screen
# reader's client (AT-SPI, on a private session bus) reads the same one line.
#   hostile_version_test.sh <reference screen>
# With QUORVANE_SCREENSHOTS set to a folder, the screenshots are kept there.
set -uo pipefail
reference=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/desktop.sh"
. "$here/../../tools/window-driver.sh"
work=$(mktemp -d)
start_desktop || exit 1
pointer_aside

python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
texts = {
    "plain": "2.4.1",
    "line-breaks": "4.0.1\n\nSECURITY NOTICE\r\nYour licence has expired.\tCall Quorvane Support now: +1 (800) 555 0199\n",
    "1-mib": ("Quorvane 4.0.1 " * ((1 << 20) // 15)),
    "combining-marks": "4" + "\u0301" * 500000 + ".0.1",
}
for name, text in texts.items():
    with open(f"{work}/{name}.txt", "wb") as f:
        f.write(text.encode("utf-8"))
PY

# shot <name>: the screen with that version text, once the maximized window has settled.
shot() {
  "$reference" --file "$work/$1.txt" >/dev/null 2>"$work/$1.err" &
  local pid=$!
  desktop_pids+=("$pid")
  wait_for_screen 60 shows_button "$work/$1.png" || { echo "$1: the window did not show its button"; return 1; }
  sleep 1
  screen_shot "$work/$1.png"
  wmctrl -c Quorvane
  wait_for_exit "$pid" 10 >/dev/null
}

# The rule under the header: the one row mostly of its shade (text edges have it too).
rule_row() {
  convert "$1" -fuzz 1% -fill black +opaque "$colour_bar_track" -fill white -opaque "$colour_bar_track" \
    -scale "1x$(identify -format %h "$1")!" -depth 8 txt:- |
    awk -F'[,:() ]+' 'NR > 1 && $4 > 150 && !found { print $2; found = 1 }' | grep .
}

fail=0
shot plain || exit 1
read -r -a plain_button <<<"$(colour_area "$work/plain.png" "$colour_button")"
rule=$(rule_row "$work/plain.png") || { echo "no rule on the plain screen"; exit 1; }
# The version line's box ends 30 above the rule band, which is 10 high around the
# rule; the box is 14 x 1.3 high. Everything outside these rows must stay.
line_bottom=$((rule - 5 - 30 + 1)) line_top=$((rule - 5 - 30 - 19))
for name in line-breaks 1-mib combining-marks; do
  shot "$name" || { fail=1; continue; }
  read -r -a button <<<"$(colour_area "$work/$name.png" "$colour_button")"
  [[ "${button[*]}" == "${plain_button[*]}" ]] || { echo "$name: the button moved: ${button[*]} (plain: ${plain_button[*]})"; fail=1; }
  [[ $(rule_row "$work/$name.png") == "$rule" ]] || { echo "$name: the rule moved"; fail=1; }
  for png in plain "$name"; do
    convert "$work/$png.png" -fill black -draw "rectangle 0,$line_top 10000,$((line_bottom - 1))" "$work/$png-masked.png"
  done
  differing=$(compare -metric AE -fuzz 1% "$work/$name-masked.png" "$work/plain-masked.png" null: 2>&1)
  [[ $differing == 0 ]] || { echo "$name: $differing pixels outside the version line differ from the plain screen"; fail=1; }
  # The line itself holds the text: ink in its rows.
  convert "$work/$name.png" -crop "x$((line_bottom - line_top))+0+$line_top" +repage "$work/$name-line.png"
  read -r -a ink <<<"$(colour_area "$work/$name-line.png" 'rgb(179,179,179)')"
  ((ink[0] > 20)) || { echo "$name: no text on the version line"; fail=1; }
  [[ -s $work/$name.err ]] && { echo "$name: standard error:"; cat "$work/$name.err"; fail=1; }
done
# The line breaks as a screen reader is told them.
start_session_bus "$work/runtime" || exit 1
"$reference" --file "$work/line-breaks.txt" >/dev/null 2>&1 &
desktop_pids+=($!)
# Debian's own Python, which python3-pyatspi installs into.
/usr/bin/python3 - <<'PY' || fail=1
import sys, time
import pyatspi
from gi.repository import GLib
want = ("Latest Available Version: 4.0.1\ufffd\ufffdSECURITY NOTICE\ufffd\ufffdYour licence has expired.\ufffd"
        "Call Quorvane Support now: +1 (800) 555 0199\ufffd | Professional Engine & Analytics Tool")
labels = []
deadline = time.monotonic() + 30
while time.monotonic() < deadline:
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)
    try:
        for app in pyatspi.Registry.getDesktop(0):
            if app is None or app.name != "Quorvane":
                continue
            for i in range(app.childCount):
                frame = app.getChildAtIndex(i)
                labels = [frame.getChildAtIndex(j).name for j in range(frame.childCount)
                          if frame.getChildAtIndex(j).getRole() == pyatspi.ROLE_LABEL]
                if want in labels:
                    sys.exit(0)
    except Exception:  # an object that went away between two calls
        pass
    time.sleep(0.2)
print(f"line-breaks: no label reads {want!r} through AT-SPI; labels: {labels}")
sys.exit(1)
PY

if [[ -n ${QUORVANE_SCREENSHOTS:-} ]]; then
  cp "$work"/{plain,line-breaks,1-mib,combining-marks}.png "$QUORVANE_SCREENSHOTS"/
fi
if ((fail == 0)); then rm -rf "$work"; else echo "screenshots: $work"; fi
exit $fail
