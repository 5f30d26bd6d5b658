#!/usr/bin/env python3
"""A GTK window with two buttons, "First Button" and "Second Button", titled by
the first argument: what a screen reader is known to read, beside the window
under test, so that a failing harness is not taken for a failing window.

The window shows a second after the start: one that takes the focus while its
accessibility bridge is still joining the bus is not announced."""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

window = Gtk.Window(title=sys.argv[1])
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
box.add(Gtk.Button(label="First Button"))
box.add(Gtk.Button(label="Second Button"))
window.add(box)
window.connect("destroy", Gtk.main_quit)
GLib.timeout_add(1000, lambda: window.show_all() and False)
Gtk.main()
