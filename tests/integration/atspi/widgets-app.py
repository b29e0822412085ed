#!/usr/bin/python3
# A small GTK 3 application for the bridge's tests of tables, tree items and combo boxes.
# Usage: widgets-app.py [COLUMNS]
# Its accessible name is "bridge-widgets"; one window, "Widgets", holds a combo box of three
# fruits ("Apple" chosen), a table of three rows by two columns (a name and a number) and a tree
# of three levels:
#   Fruit          0
#     Apple        1
#       Bramley    2
#     Pear         1
#   Vegetable      0
#     Leek         1
# with every row expanded. With COLUMNS (more than 2) the table has that many columns, the
# third on holding "ROW.COLUMN" ("2.5": row 2, column 5). It prints "ready" once shown and ends
# on SIGTERM.
# On SIGUSR1 it takes the table out of the window's box (the tree moves up one) and prints
# "changed". (GTK 3 announces a child taken out of a box on the bus, not one put in.)
# On SIGUSR2 it becomes slow, not hung: from then on its main loop sleeps 90 ms of every 95 ms,
# so each call on the accessibility bus waits up to 90 ms (calls that arrive together are
# answered together); it prints "slow".
# On SIGHUP it starts or stops labouring, as a spreadsheet does that makes each far cell when
# asked: every turn of its main loop (which answers one call of the accessibility bus a turn)
# first burns 20 ms of processor time, so calls sent together are answered one after
# another, each a little later; it prints "labouring" or "rested".
import signal
import sys
import time

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

GLib.set_prgname("bridge-widgets")
window = Gtk.Window(title="Widgets")
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=4)
window.add(box)

combo = Gtk.ComboBoxText()
for fruit in ("Apple", "Pear", "Plum"):
    combo.append_text(fruit)
combo.set_active(0)
box.pack_start(combo, False, False, 0)

columns = max(2, int(sys.argv[1])) if len(sys.argv) > 1 else 2
titles = ["Tree", "Height"] + ["Column %d" % c for c in range(2, columns)]
table_store = Gtk.ListStore(*([str] * columns))
for r, row in enumerate((("Alder", "12"), ("Birch", "7"), ("Cedar", "30"))):
    table_store.append(list(row) + ["%d.%d" % (r, c) for c in range(2, columns)])
table = Gtk.TreeView(model=table_store)
for i, title in enumerate(titles):
    table.append_column(Gtk.TreeViewColumn(title, Gtk.CellRendererText(), text=i))
box.pack_start(table, False, False, 0)

tree_store = Gtk.TreeStore(str, str)
fruit = tree_store.append(None, ("Fruit", "group"))
apple = tree_store.append(fruit, ("Apple", "tree"))
tree_store.append(apple, ("Bramley", "cooking"))
tree_store.append(fruit, ("Pear", "tree"))
vegetable = tree_store.append(None, ("Vegetable", "group"))
tree_store.append(vegetable, ("Leek", "stem"))
tree = Gtk.TreeView(model=tree_store)
for i, title in enumerate(("Name", "Kind")):
    tree.append_column(Gtk.TreeViewColumn(title, Gtk.CellRendererText(), text=i))
tree.expand_all()
box.pack_start(tree, True, True, 0)

window.connect("destroy", Gtk.main_quit)
window.show_all()


def ready():
    print("ready", flush=True)
    return GLib.SOURCE_REMOVE


def stop():
    Gtk.main_quit()
    return GLib.SOURCE_REMOVE


def change():
    box.remove(table)
    print("changed", flush=True)
    return GLib.SOURCE_CONTINUE


def doze():
    time.sleep(0.09)
    # A new source counts its 5 ms from now: a repeating one would count from before the
    # sleep and doze again after every other thing the loop does.
    GLib.timeout_add(5, doze)
    return GLib.SOURCE_REMOVE


labour_ms = 20
labouring = None


def labour():
    end = time.monotonic() + labour_ms / 1000
    while time.monotonic() < end:
        pass
    return GLib.SOURCE_CONTINUE


def toggle_labour():
    global labouring
    if labouring is None:
        # At the accessibility bus's own priority, so that it runs on every turn that answers a
        # call.
        labouring = GLib.timeout_add(0, labour, priority=GLib.PRIORITY_DEFAULT)
        print("labouring", flush=True)
    else:
        GLib.source_remove(labouring)
        labouring = None
        print("rested", flush=True)
    return GLib.SOURCE_CONTINUE


def slow():
    GLib.timeout_add(5, doze)
    print("slow", flush=True)
    return GLib.SOURCE_CONTINUE


GLib.idle_add(ready)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, change)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR2, slow)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGHUP, toggle_labour)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, stop)
Gtk.main()
