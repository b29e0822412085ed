#!/usr/bin/python3
# A small GTK 3 application for the bridge's tests of tables, tree items and combo boxes.
# Usage: widgets-app.py
# Its accessible name is "bridge-widgets"; one window, "Widgets", holds a combo box of three
# fruits ("Apple" chosen), a table of three rows by two columns (a name and a number) and a tree
# of three levels:
#   Fruit          0
#     Apple        1
#       Bramley    2
#     Pear         1
#   Vegetable      0
#     Leek         1
# with every row expanded. It prints "ready" once shown and ends on SIGTERM.
# On SIGUSR1 it takes the table out of the window's box (the tree moves up one) and prints
# "changed". (GTK 3 announces a child taken out of a box on the bus, not one put in.) On SIGUSR2 it becomes slow, not hung: from then on its main loop sleeps
# 60 ms of every 80 ms, so each call on the accessibility bus waits up to 60 ms; it prints "slow".
import signal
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

table_store = Gtk.ListStore(str, str)
for row in (("Alder", "12"), ("Birch", "7"), ("Cedar", "30")):
    table_store.append(row)
table = Gtk.TreeView(model=table_store)
for i, title in enumerate(("Tree", "Height")):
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
    time.sleep(0.06)
    return GLib.SOURCE_CONTINUE


def slow():
    GLib.timeout_add(20, doze)
    print("slow", flush=True)
    return GLib.SOURCE_CONTINUE


GLib.idle_add(ready)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, change)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR2, slow)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, stop)
Gtk.main()
