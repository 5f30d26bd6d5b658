#!/usr/bin/env python3
"""A GTK window with two buttons, "First Button" and "Second Button", titled by
the first argument: what a screen reader is known to read, beside the window
under test, so that a failing harness is not taken for a failing window."""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

window = Gtk.Window(title=sys.argv[1])
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
box.add(Gtk.Button(label="First Button"))
box.add(Gtk.Button(label="Second Button"))
window.add(box)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
