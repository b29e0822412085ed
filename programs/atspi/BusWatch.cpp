/*
 * Hooks a filter into a libdbus connection to report its closing, and replaces broad match rules
 * with ones limited to a single sender. The filter's state is on the heap and passes to the
 * connection, which releases it through FreeWatch.
 */
#include "atspi/BusWatch.h"

#include <dbus/dbus.h>

namespace zyl::atspi {

namespace {

struct Watch {
    void (*onLost)(void*);
    void* data;
    bool told = false;
};

DBusHandlerResult OnMessage(DBusConnection*, DBusMessage* message, void* data)
{
    auto* watch = static_cast<Watch*>(data);
    // told is set before the callback runs, so a repeated signal cannot call onLost again.
    if (dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected") && !watch->told) {
        watch->told = true;
        watch->onLost(watch->data);
    }
    // Left unhandled so that the connection's other filters and handlers see the message too.
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

void FreeWatch(void* data)
{
    delete static_cast<Watch*>(data);
}

}  // namespace

void WatchBus(DBusConnection* bus, void (*onLost)(void*), void* data)
{
    if (!bus)
        return;
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    dbus_connection_add_filter(bus, &OnMessage, new Watch{onLost, data}, &FreeWatch);
}

namespace {

// The match rules libatspi adds on start, exactly as it words them.
constexpr const char* kLibraryRules[] = {
    "type='signal',interface='org.a11y.atspi.Cache',member='AddAccessible'",
    "type='signal',interface='org.a11y.atspi.Cache',member='RemoveAccessible'",
    "type='signal',interface='org.a11y.atspi.Event.Object',member='ChildrenChanged'",
    "type='signal',interface='org.a11y.atspi.Event.Object',member='PropertyChange'",
    "type='signal',interface='org.a11y.atspi.Event.Object',member='StateChanged'",
};

}  // namespace

void NarrowLibraryRules(DBusConnection* bus, const std::string& app)
{
    for (const char* rule : kLibraryRules) {
        // With a null error libdbus sends the request without waiting for the bus to reply.
        dbus_bus_remove_match(bus, rule, nullptr);
        // For app ":1.42" the rule gains ",sender=':1.42'"; an empty app leaves the rule removed.
        if (!app.empty())
            dbus_bus_add_match(bus, (std::string(rule) + ",sender='" + app + "'").c_str(), nullptr);
    }
}

}  // namespace zyl::atspi
