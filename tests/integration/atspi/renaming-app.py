#!/usr/bin/python3
# A small GTK 3 application that renames itself when it receives SIGUSR1, for the bridge's tests.
# Usage: renaming-app.py FIRST-NAME NEW-NAME quiet|told
# Its accessible name is the program name, FIRST-NAME from the start. On SIGUSR1 it becomes
# NEW-NAME: "quiet" only changes the program name, which GTK 3 does not announce on the
# accessibility bus (the bus answers the new name when asked); "told" also announces it, with the
# property-change event for the root's name. It prints "renamed" when done and ends on SIGTERM.
import signal
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

first, renamed, how = sys.argv[1:4]
GLib.set_prgname(first)
window = Gtk.Window(title="Renaming window")
window.add(Gtk.Label(label="A window of an application that renames itself"))
window.connect("destroy", Gtk.main_quit)
window.show_all()


def rename():
    GLib.set_prgname(renamed)
    if how == "told":
        window.get_accessible().get_parent().notify("accessible-name")
    print("renamed", flush=True)
    return GLib.SOURCE_CONTINUE


def stop():
    Gtk.main_quit()
    return GLib.SOURCE_REMOVE


GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, rename)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, stop)
Gtk.main()
