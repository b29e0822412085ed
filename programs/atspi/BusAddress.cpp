/*
 * Asks one source at a time and stops at the first non-empty answer, so the X display is opened
 * only when the environment and the session bus both gave nothing. Each helper opens a connection
 * of its own, copies the address out and closes it again. A failure comes out as an empty string,
 * which sends the search on to the next source.
 */
#include "atspi/BusAddress.h"

#include <cstdlib>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dbus/dbus.h>

namespace zyl::atspi {

namespace {

// How long the session bus's accessibility service may take to give the address.
constexpr int kSessionCallTimeoutMs = 1000;

std::string FromSessionBus()
{
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* session = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (!session) {
        dbus_error_free(&error);
        return "";
    }
    // A connection from dbus_bus_get_private ends the process on disconnect by default; losing the
    // session bus must not do that.
    dbus_connection_set_exit_on_disconnect(session, FALSE);
    std::string address;
    DBusMessage* call =
        dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
    DBusMessage* reply = call ? dbus_connection_send_with_reply_and_block(
                                    session, call, kSessionCallTimeoutMs, &error)
                              : nullptr;
    const char* text = nullptr;
    // text points into the reply, so it is copied before the reply is released.
    if (reply && dbus_message_get_args(reply, &error, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID) &&
        text)
        address = text;
    dbus_error_free(&error);
    if (reply)
        dbus_message_unref(reply);
    if (call)
        dbus_message_unref(call);
    // A private connection must be closed before its last reference is dropped.
    dbus_connection_close(session);
    dbus_connection_unref(session);
    return address;
}

std::string FromRootWindow()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return "";
    std::string address;
    const Atom property = XInternAtom(display, "AT_SPI_BUS", True);
    if (property != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The length counts 32-bit units, so at most 4096 * 4 = 16384 bytes are read.
        if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 4096, False,
                               XA_STRING, &type, &format, &count, &after, &data) == Success &&
            data && format == 8)
            address.assign(reinterpret_cast<const char*>(data), count);
        if (data)
            XFree(data);
    }
    XCloseDisplay(display);
    return address;
}

}  // namespace

std::string FindAccessibilityBus()
{
    if (const char* env = std::getenv("AT_SPI_BUS_ADDRESS"); env && *env)
        return env;
    if (std::string address = FromSessionBus(); !address.empty())
        return address;
    return FromRootWindow();
}

}  // namespace zyl::atspi
