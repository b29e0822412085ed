// Notice of the accessibility bus going away: libatspi keeps its connection to the bus to
// itself and, by default, says nothing when it closes. Also what libatspi's connection hears.
#pragma once

#include <string>

typedef struct DBusConnection DBusConnection;

namespace zyl::atspi {

// Calls `onLost(data)` once, in the thread that dispatches `bus` (the one that owns libatspi),
// when the connection closes. Also keeps libdbus from ending the process on its own then.
void WatchBus(DBusConnection* bus, void (*onLost)(void*), void* data);

// libatspi asks the bus, on start, for every application's tree changes (for an object cache
// of its own): an application that changes its tree all the time would keep every process
// with libatspi busy and growing. This takes those requests back and, with `app` given (a
// unique bus name), asks for that application's alone.
void NarrowLibraryRules(DBusConnection* bus, const std::string& app);

}  // namespace zyl::atspi
