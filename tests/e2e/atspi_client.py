#!/usr/bin/env python3
"""The updater as a screen reader sees it on Linux, through AT-SPI.

    atspi_client.py <version line while checking> <version line>

Finds the application on the accessibility bus, checks the frame, its labels
and its button, hears the version line change from the first form to the
second, presses the button through its "click" action and reads the progress
bar's value while the download runs. Prints one line per failure and exits 1
on any.
"""
import sys
import time

import pyatspi
from gi.repository import GLib

checking_line, version_line = sys.argv[1], sys.argv[2]
failures = []
events = []


def heard(event):
    events.append((time.monotonic(), event.type, event.any_data))


pyatspi.Registry.registerEventListener(
    heard, "object:property-change:accessible-name", "object:property-change:accessible-value",
    "object:children-changed", "object:state-changed:focused")


def pump():
    """Delivers the events that have arrived."""
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def until(seconds, probe):
    """The first true result of probe() within the time, else None."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        pump()
        try:
            result = probe()
        except Exception:  # an object that went away between two calls
            result = None
        if result:
            return result
        time.sleep(0.1)
    return None


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == "Quorvane":
            return app
    return None


def children(accessible):
    return [accessible.getChildAtIndex(i) for i in range(accessible.childCount)]


def frame_of(app):
    frames = [c for c in children(app) if c.getRole() == pyatspi.ROLE_FRAME]
    return frames[0] if frames else None


def named(frame, role, name=None):
    for child in children(frame):
        if child.getRole() == role and (name is None or child.name == name):
            return child
    return None


def finish():
    for failure in failures:
        print(failure)
    sys.exit(1 if failures else 0)


app = until(30, application)
if not check(app is not None, "no application named Quorvane on the accessibility bus"):
    finish()
frame = until(10, lambda: frame_of(app))
if not check(frame is not None, "the application has no frame"):
    finish()
check(frame.name == "Quorvane", f"the frame is named {frame.name!r}")
width, height = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)[2:]
check(width > 0 and height > 0, f"the frame's extents are {width} x {height}")

labels = until(10, lambda: [c.name for c in children(frame) if c.getRole() == pyatspi.ROLE_LABEL])
check(labels and labels[0] == "Quorvane", f"the first label is not the product name: {labels}")
check(labels and labels[1] == checking_line, f"the second label is not {checking_line!r}: {labels}")
check(until(30, lambda: named(frame, pyatspi.ROLE_LABEL, version_line)) is not None,
      f"no label reads {version_line!r}; labels: {[c.name for c in children(frame)]}")
until(2, lambda: any(e[2] == version_line for e in events))
check(any(e[1] == "object:property-change:accessible-name" and e[2] == version_line for e in events),
      "no name change announced the version")

button = named(frame, pyatspi.ROLE_PUSH_BUTTON)
if not check(button is not None, "no push button"):
    finish()
check(button.name == "Start Download Latest Version", f"the button is named {button.name!r}")
states = button.getState()
check(states.contains(pyatspi.STATE_FOCUSABLE) and states.contains(pyatspi.STATE_FOCUSED),
      "the button is not focusable and focused")
x, y, w, h = button.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
fx, fy = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)[:2]
bx, by = button.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)[:2]
check(w > 50 and h > 20 and 0 <= x < width and 0 <= y < height, f"the button's extents: {x},{y} {w}x{h}")
check((bx - fx, by - fy) == (x, y), "the button's screen and window positions disagree")
action = button.queryAction()
check(action.nActions == 1 and action.getName(0) == "click", "the button has no single action 'click'")
check(action.doAction(0), "the click action was refused")

bar = until(10, lambda: named(frame, pyatspi.ROLE_PROGRESS_BAR))
if not check(bar is not None, "no progress bar after the click"):
    finish()
downloading_began = time.monotonic()
value = bar.queryValue()
check((value.minimumValue, value.maximumValue) == (0, 100),
      f"the bar's range is {value.minimumValue} to {value.maximumValue}")
check(named(frame, pyatspi.ROLE_PUSH_BUTTON) is None, "the button is still there while downloading")
readings = []
while True:
    try:
        if bar.getState().contains(pyatspi.STATE_DEFUNCT):
            break  # the bar went away: the download ended and the updater moved on
        readings.append(bar.queryValue().currentValue)
    except Exception:  # the updater has ended
        break
    if readings[-1] >= 100:
        break
    until(0.1, lambda: False)
downloading_ended = time.monotonic()
check(any(0 < v < 100 for v in readings), f"no reading while the download ran: {readings}")
check(readings == sorted(readings), f"the readings went backwards: {readings}")
check(any(e[1].startswith("object:children-changed:remove") for e in events) and
      any(e[1].startswith("object:children-changed:add") for e in events),
      "the switch to the downloading screen was not announced")
value_times = [e[0] for e in events if e[1] == "object:property-change:accessible-value"]
check(len(value_times) >= 5, f"{len(value_times)} value changes announced during the download")
# At most ten a second while the bar was on screen (arrival times bunch up on a busy
# machine, so the count is what is judged, not the gaps).
check(len(value_times) <= 10 * (downloading_ended - downloading_began) + 5,
      f"{len(value_times)} value changes in {downloading_ended - downloading_began:.1f} s")
name_times = [e[0] for e in events if e[1] == "object:property-change:accessible-name" and e[0] >= downloading_began]
check(len(name_times) <= 10 * (downloading_ended - downloading_began) + 5,
      f"{len(name_times)} text changes in {downloading_ended - downloading_began:.1f} s")
finish()
