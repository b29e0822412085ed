// Synchronous calls to one object of the accessibility bus, on the proxy's own GDBus connection:
// what the scripter asks of a node that its model does not know. Each call waits at most
// kCallTimeoutMs; every reply that comes back (a failure included) is progress for the proxy's
// deadline watch, so an application that answers slowly is slow, not hung.
//
// Threading: used by the worker's thread only. A call waits on a private main context, so no
// reply or event of the model is dispatched while it waits.
// Ownership: a Calls holds a reference to the connection; replies are the caller's to unref.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <gio/gio.h>

namespace zyl::atspi {

// An object on the accessibility bus: the bus name of the application that owns it and its path.
struct NodeRef {
    std::string bus;
    std::string path;

    bool operator==(const NodeRef& other) const = default;
};

// The path the bus uses for "no object" (a table's empty cell, a child that is not there).
inline constexpr const char* kNullPath = "/org/a11y/atspi/null";

// The interfaces of the accessibility bus the scripter calls, by their full names.
inline constexpr const char* kAccessibleInterface = "org.a11y.atspi.Accessible";
inline constexpr const char* kActionInterface = "org.a11y.atspi.Action";
inline constexpr const char* kComponentInterface = "org.a11y.atspi.Component";
inline constexpr const char* kEditableTextInterface = "org.a11y.atspi.EditableText";
inline constexpr const char* kSelectionInterface = "org.a11y.atspi.Selection";
inline constexpr const char* kTableInterface = "org.a11y.atspi.Table";
inline constexpr const char* kTextInterface = "org.a11y.atspi.Text";
inline constexpr const char* kValueInterface = "org.a11y.atspi.Value";

// True when `error` says that no reply came in time (the application is stopped or hung), as
// opposed to a refusal or an object that has gone.
bool IsTimeout(const GError* error);

class Calls {
public:
    // One call's limit: a stopped application holds the worker this long at most (the request
    // itself has been answered by the deadline watch long before).
    static constexpr int kCallTimeoutMs = 1000;

    // `progress` (steady clock ticks) is set at every reply; it may be null.
    Calls(GDBusConnection* connection, std::atomic<int64_t>* progress);
    ~Calls();
    Calls(const Calls&) = delete;
    Calls& operator=(const Calls&) = delete;

    // Calls `method` of `iface` on `node` with `args` (a floating tuple, or null) and returns the
    // reply tuple when it has the type `reply` ("(i)", "(so)", ...); null with *error set when the
    // call failed or the reply has another type.
    GVariant* Call(const NodeRef& node, const char* iface, const char* method, GVariant* args,
                   const char* reply, GError** error);
    // The property `name` of `iface`, unboxed, when it has the type `type` ("s", "i", "d").
    GVariant* Get(const NodeRef& node, const char* iface, const char* name, const char* type,
                  GError** error);
    // Sets the property; false with *error set when that failed.
    bool Set(const NodeRef& node, const char* iface, const char* name, GVariant* value,
             GError** error);

    // The typed helpers: the value, or "" / 0 with *error set.
    std::string GetString(const NodeRef& node, const char* iface, const char* name, GError** error);
    int32_t GetInt32(const NodeRef& node, const char* iface, const char* name, GError** error);
    double GetDouble(const NodeRef& node, const char* iface, const char* name, GError** error);
    // A method answering one boolean ("(b)"); false with *error set on failure.
    bool CallBool(const NodeRef& node, const char* iface, const char* method, GVariant* args,
                  GError** error);
    // A method answering one object ("(so)"); the object, with an empty path for none.
    NodeRef CallObject(const NodeRef& node, const char* iface, const char* method, GVariant* args,
                       GError** error);

    // One call of several sent together: what CallTogether fills in.
    struct Together {
        const char* iface;
        const char* method;
        GVariant* args;             // a floating tuple, or null
        const char* reply;          // the reply's type
        GVariant* value = nullptr;  // the reply (the caller's to unref), or null with `error`
        GError* error = nullptr;    // the caller's to free
    };
    // Sends every call of `calls` to `node` at once and waits for all of their replies: one
    // round trip instead of one per call.
    void CallTogether(const NodeRef& node, std::vector<Together>* calls);

private:
    void Progress(const GError* error);
    static void OnTogether(GObject* source, GAsyncResult* result, gpointer data);

    GDBusConnection* fConnection;
    std::atomic<int64_t>* fProgress;
};

}  // namespace zyl::atspi
