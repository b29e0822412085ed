#!/usr/bin/python3
# An accessible application written straight on the accessibility bus (no toolkit), for the
# bridge's tests: every answer and every event is under the test's control.
# Usage: bus-app.py NAME ITEMS-DELAY-MS [TABLE-ROWS]
# Its tree: the application NAME, a frame "Bus window", in it a push button "First" and a list
# "Rows" of three list items. With TABLE-ROWS above 0 it also answers as a browser does: its
# toolkit is "Gecko", it has no cache yet (GetItems is an unknown method), the frame offers the
# collection interface (GetMatches: every descendant in the tree's order, or those with any of
# the rule's roles), and the frame holds a table "Sheet" of TABLE-ROWS rows of three cells, every
# seventh row's middle cell a link. SIGHUP prints "calls GetRole N GetMatches M" (the calls
# answered so far). The cache's GetItems answers the whole tree after working
# ITEMS-DELAY-MS on the processor (as a toolkit building a large reply does), answering nothing
# else meanwhile. Like a toolkit, it sends an event only while some listener has registered for
# it with the registry.
#   SIGUSR1: the list starts managing its descendants (announced with object:state-changed);
#            prints "managing told" or "managing untold" (no listener asked for it).
#   SIGUSR2: the list's last item is replaced by a new one every millisecond (children-changed
#            remove and add, the cache's RemoveAccessible and AddAccessible); prints "churn N"
#            after every 1,000 replacements. Again: it stops, and prints "churn stopped".
# Prints "ready BUS-NAME" once it is on the desktop; ends on SIGTERM.
import signal
import sys
import time

import gi

from gi.repository import Gio, GLib  # noqa: E402

name = sys.argv[1]
items_delay = int(sys.argv[2]) / 1000.0
table_rows = int(sys.argv[3]) if len(sys.argv) > 3 else 0

ROOT = "/org/a11y/atspi/accessible/root"
CACHE = "/org/a11y/atspi/cache"
ROLE_APPLICATION, ROLE_FRAME, ROLE_PUSH_BUTTON, ROLE_LIST, ROLE_LIST_ITEM = 75, 23, 43, 31, 32
STATE_ENABLED, STATE_SENSITIVE, STATE_SHOWING, STATE_VISIBLE = 8, 24, 25, 30
STATE_MANAGES_DESCENDANTS = 31
ROLE_TABLE, ROLE_TABLE_CELL, ROLE_TABLE_ROW, ROLE_LINK = 55, 56, 90, 88
ROLE_NAMES = {75: "application", 23: "frame", 43: "push button", 31: "list", 32: "list item",
              55: "table", 56: "table cell", 90: "table row", 88: "link"}
MATCH_ALL, MATCH_ANY = 1, 2

INTERFACES = """
<node>
  <interface name="org.a11y.atspi.Accessible">
    <method name="GetChildAtIndex"><arg direction="in" type="i"/><arg direction="out" type="(so)"/></method>
    <method name="GetChildren"><arg direction="out" type="a(so)"/></method>
    <method name="GetIndexInParent"><arg direction="out" type="i"/></method>
    <method name="GetRelationSet"><arg direction="out" type="a(ua(so))"/></method>
    <method name="GetRole"><arg direction="out" type="u"/></method>
    <method name="GetRoleName"><arg direction="out" type="s"/></method>
    <method name="GetLocalizedRoleName"><arg direction="out" type="s"/></method>
    <method name="GetState"><arg direction="out" type="au"/></method>
    <method name="GetAttributes"><arg direction="out" type="a{ss}"/></method>
    <method name="GetApplication"><arg direction="out" type="(so)"/></method>
    <method name="GetInterfaces"><arg direction="out" type="as"/></method>
    <property name="Name" type="s" access="read"/>
    <property name="Description" type="s" access="read"/>
    <property name="Parent" type="(so)" access="read"/>
    <property name="ChildCount" type="i" access="read"/>
    <property name="Locale" type="s" access="read"/>
    <property name="AccessibleId" type="s" access="read"/>
  </interface>
  <interface name="org.a11y.atspi.Application">
    <method name="GetLocale"><arg direction="in" type="u"/><arg direction="out" type="s"/></method>
    <property name="ToolkitName" type="s" access="read"/>
    <property name="Version" type="s" access="read"/>
    <property name="AtspiVersion" type="s" access="read"/>
    <property name="Id" type="i" access="readwrite"/>
  </interface>
  <interface name="org.a11y.atspi.Collection">
    <method name="GetMatches">
      <arg direction="in" type="(aiia{ss}iaiiasib)"/><arg direction="in" type="u"/>
      <arg direction="in" type="i"/><arg direction="in" type="b"/>
      <arg direction="out" type="a(so)"/>
    </method>
  </interface>
  <interface name="org.a11y.atspi.Cache">
    <method name="GetItems"><arg direction="out" type="a((so)(so)(so)iiassusau)"/></method>
  </interface>
</node>
"""
info = Gio.DBusNodeInfo.new_for_xml(INTERFACES)
ACCESSIBLE, APPLICATION, CACHE_IFACE, COLLECTION = (
    info.lookup_interface("org.a11y.atspi." + n)
    for n in ("Accessible", "Application", "Cache", "Collection"))
calls = {"GetRole": 0, "GetMatches": 0}

bus = Gio.DBusConnection.new_for_address_sync(
    GLib.getenv("AT_SPI_BUS_ADDRESS"),
    Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
    None, None)
me = bus.get_unique_name()
desktop = ("org.a11y.atspi.Registry", ROOT)

class Node:
    def __init__(self, path, name, role, parent, states=(STATE_ENABLED, STATE_SENSITIVE,
                                                         STATE_SHOWING, STATE_VISIBLE)):
        self.path, self.name, self.role, self.parent = path, name, role, parent
        self.children = []
        self.states = set(states)
        self.registration = 0

nodes = {}

def add(path, name, role, parent, at=None):
    node = Node(path, name, role, parent)
    nodes[path] = node
    if parent:
        siblings = nodes[parent].children
        siblings.insert(len(siblings) if at is None else at, path)
    node.registration = bus.register_object(path, ACCESSIBLE, on_call, on_get, None)
    return node

def remove(path):
    node = nodes.pop(path)
    nodes[node.parent].children.remove(path)
    bus.unregister_object(node.registration)

def ref(path):
    return (me, path) if path else desktop

def state_words(node):
    words = [0, 0]
    for s in node.states:
        words[s // 32] |= 1 << (s % 32)
    return words

def item(node):
    parent = nodes[node.parent] if node.parent else None
    index = parent.children.index(node.path) if parent else -1
    return ((me, node.path), (me, ROOT), ref(node.parent), index, len(node.children),
            ["org.a11y.atspi.Accessible"], node.name, node.role, "", state_words(node))

def descendants(path):
    for child in nodes[path].children:
        yield nodes[child]
        yield from descendants(child)

def matches(params):
    (_, _, _, _, roles, role_match, _, _, _), _, count, _ = params.unpack()
    wanted = set(32 * w + b for w, word in enumerate(roles) for b in range(32)
                 if (word & 0xffffffff) >> b & 1)
    if role_match == MATCH_ANY:
        found = [n for n in descendants("/t/frame") if n.role in wanted]
    elif role_match == MATCH_ALL and not wanted:
        found = list(descendants("/t/frame"))
    else:
        return None
    return [ref(n.path) for n in found][:count if count > 0 else None]

def on_call(connection, sender, path, iface, method, params, invocation):
    if method in calls:
        calls[method] += 1
    if iface == "org.a11y.atspi.Collection":
        found = matches(params)
        if found is None:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.NotSupported", "rule")
        else:
            invocation.return_value(GLib.Variant("(a(so))", (found,)))
        return
    if iface == "org.a11y.atspi.Cache" and table_rows:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)
        return
    if iface == "org.a11y.atspi.Cache":
        # Working on the reply, as a toolkit walking a large tree does: nothing else is answered.
        until = time.monotonic() + items_delay
        while time.monotonic() < until:
            pass
        invocation.return_value(GLib.Variant("(a((so)(so)(so)iiassusau))",
                                             ([item(n) for n in nodes.values()],)))
        return
    if iface == "org.a11y.atspi.Application":
        invocation.return_value(GLib.Variant("(s)", ("C",)))
        return
    node = nodes.get(path)
    if node is None:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownObject", path)
        return
    answers = {
        "GetChildAtIndex": lambda: ("((so))", (ref(node.children[params.unpack()[0]]),)),
        "GetChildren": lambda: ("(a(so))", ([ref(c) for c in node.children],)),
        "GetIndexInParent": lambda: ("(i)", (nodes[node.parent].children.index(path)
                                             if node.parent else -1,)),
        "GetRelationSet": lambda: ("(a(ua(so)))", ([],)),
        "GetRole": lambda: ("(u)", (node.role,)),
        "GetRoleName": lambda: ("(s)", (ROLE_NAMES[node.role],)),
        "GetLocalizedRoleName": lambda: ("(s)", (ROLE_NAMES[node.role],)),
        "GetState": lambda: ("(au)", (state_words(node),)),
        "GetAttributes": lambda: ("(a{ss})", ({},)),
        "GetApplication": lambda: ("((so))", ((me, ROOT),)),
        "GetInterfaces": lambda: ("(as)", (["org.a11y.atspi.Accessible"] +
                                           (["org.a11y.atspi.Collection"]
                                            if table_rows and path == "/t/frame" else []),)),
    }
    try:
        signature, value = answers[method]()
    except (IndexError, KeyError):
        invocation.return_dbus_error("org.freedesktop.DBus.Error.InvalidArgs", method)
        return
    invocation.return_value(GLib.Variant(signature, value))

def on_get(connection, sender, path, iface, prop):
    if iface == "org.a11y.atspi.Application":
        return {"ToolkitName": GLib.Variant("s", "Gecko" if table_rows else "bus-app"),
                "Version": GLib.Variant("s", "1"),
                "AtspiVersion": GLib.Variant("s", "2.1"), "Id": GLib.Variant("i", 0)}[prop]
    node = nodes[path]
    return {"Name": GLib.Variant("s", node.name), "Description": GLib.Variant("s", ""),
            "Parent": GLib.Variant("(so)", ref(node.parent)),
            "ChildCount": GLib.Variant("i", len(node.children)),
            "Locale": GLib.Variant("s", "C"), "AccessibleId": GLib.Variant("s", "")}[prop]

# The events some listener has asked for, as the registry tells them ("Object:StateChanged",
# possibly with a detail after another colon).
listened = []

def read_listeners(*_):
    reply = bus.call_sync("org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                          "org.a11y.atspi.Registry", "GetRegisteredEvents", None,
                          GLib.VariantType("(a(ss))"), Gio.DBusCallFlags.NONE, 5000, None)
    listened[:] = [event.rstrip(":") for _, event in reply.unpack()[0]]

def told(event):
    return any(event == e or event.startswith(e + ":") or e == "" for e in listened)

def emit(path, member, detail, detail1, detail2, value, event):
    if told(event):
        bus.emit_signal(None, path, "org.a11y.atspi.Event.Object", member,
                        GLib.Variant("(siiva{sv})", (detail, detail1, detail2, value, {})))

root = add(ROOT, name, ROLE_APPLICATION, None)
bus.register_object(ROOT, APPLICATION, on_call, on_get, lambda *a: True)
bus.register_object(CACHE, CACHE_IFACE, on_call, None, None)
add("/t/frame", "Bus window", ROLE_FRAME, ROOT)
add("/t/first", "First", ROLE_PUSH_BUTTON, "/t/frame")
add("/t/list", "Rows", ROLE_LIST, "/t/frame")
for i in range(3):
    add("/t/row%d" % i, "Row %d" % i, ROLE_LIST_ITEM, "/t/list")
if table_rows:
    bus.register_object("/t/frame", COLLECTION, on_call, None, None)
    add("/t/sheet", "Sheet", ROLE_TABLE, "/t/frame")
    for r in range(table_rows):
        add("/t/r%d" % r, "", ROLE_TABLE_ROW, "/t/sheet")
        for c in range(3):
            link = c == 1 and r % 7 == 0
            add("/t/r%dc%d" % (r, c), "r%d c%d" % (r, c), ROLE_LINK if link else ROLE_TABLE_CELL,
                "/t/r%d" % r)

for member in ("EventListenerRegistered", "EventListenerDeregistered"):
    bus.signal_subscribe("org.a11y.atspi.Registry", "org.a11y.atspi.Registry", member,
                         "/org/a11y/atspi/registry", None, Gio.DBusSignalFlags.NONE,
                         read_listeners)
read_listeners()
reply = bus.call_sync("org.a11y.atspi.Registry", ROOT, "org.a11y.atspi.Socket", "Embed",
                      GLib.Variant("((so))", ((me, ROOT),)), GLib.VariantType("((so))"),
                      Gio.DBusCallFlags.NONE, 5000, None)
desktop = reply.unpack()[0]

def manage():
    lst = nodes["/t/list"]
    lst.states.add(STATE_MANAGES_DESCENDANTS)
    event = "Object:StateChanged:manages-descendants"
    emit(lst.path, "StateChanged", "manages-descendants", 1, 0, GLib.Variant("i", 0), event)
    print("managing " + ("told" if told(event) else "untold"), flush=True)
    return GLib.SOURCE_CONTINUE

churned = [0]

def churn_once():
    lst = nodes["/t/list"]
    old = lst.children[-1]
    at = len(lst.children) - 1
    remove(old)
    emit(lst.path, "ChildrenChanged", "remove", at, 0, GLib.Variant("(so)", (me, old)),
         "Object:ChildrenChanged:remove")
    bus.emit_signal(None, CACHE, "org.a11y.atspi.Cache", "RemoveAccessible",
                    GLib.Variant("((so))", ((me, old),)))
    churned[0] += 1
    new = add("/t/churn%d" % churned[0], "Churn %d" % churned[0], ROLE_LIST_ITEM, lst.path)
    bus.emit_signal(None, CACHE, "org.a11y.atspi.Cache", "AddAccessible",
                    GLib.Variant("((so)(so)(so)iiassusau)", item(new)))
    emit(lst.path, "ChildrenChanged", "add", at, 0, GLib.Variant("(so)", (me, new.path)),
         "Object:ChildrenChanged:add")
    if churned[0] % 1000 == 0:
        print("churn %d" % churned[0], flush=True)
    return GLib.SOURCE_CONTINUE

churning = [0]


def toggle_churn():
    if churning[0]:
        GLib.source_remove(churning[0])
        churning[0] = 0
        print("churn stopped", flush=True)
    else:
        churning[0] = GLib.timeout_add(1, churn_once)
    return GLib.SOURCE_CONTINUE

loop = GLib.MainLoop()
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, manage)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR2, toggle_churn)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: loop.quit())
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGHUP,
                     lambda: print("calls GetRole %d GetMatches %d" % (calls["GetRole"],
                                                                      calls["GetMatches"]),
                                   flush=True) or GLib.SOURCE_CONTINUE)
print("ready " + me, flush=True)
loop.run()
