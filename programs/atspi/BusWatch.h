// Notice of the accessibility bus going away: libatspi keeps its connection to the bus to
// itself and, by default, says nothing when it closes.
#pragma once

typedef struct DBusConnection DBusConnection;

namespace zyl::atspi {

// Calls `onLost(data)` once, in the thread that dispatches `bus` (the one that owns libatspi),
// when the connection closes. Also keeps libdbus from ending the process on its own then.
void WatchBus(DBusConnection* bus, void (*onLost)(void*), void* data);

}  // namespace zyl::atspi
