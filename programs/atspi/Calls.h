// Synchronous calls to one object of the accessibility bus, on the proxy's own GDBus connection:
// what the scripter asks of a node that its model does not know. A call is given up when the
// application has sent no reply for kNoProgressLimit while its process is not at work either
// (Activity.h: it has stopped or hangs), or when the request it serves has run out of time (the
// application is busy); never merely because its application answers slowly. Every reply that
// comes back (a failure included) is progress for the proxy's deadline watch.
//
// Threading: used by the worker's thread only. A call waits on a private main context, so no
// reply or event of the model is dispatched while it waits.
// Ownership: a Calls holds a reference to the connection; replies are the caller's to unref.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <sys/types.h>

#include "atspi/Activity.h"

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
// True when `error` says that the call was given up at its request's end while the application
// was still at work on it (G_IO_ERROR_BUSY).
bool IsOutOfTime(const GError* error);

class Calls {
public:
    using Clock = std::chrono::steady_clock;
    // The most a call waits without an end of its request's (SetUntil): only a call made outside
    // any request, which nobody is waiting for.
    static constexpr int kCallMostMs = 5000;

    // `progress` (steady clock ticks) is set at every reply; it may be null. `pid` is the
    // application's process, looked at while it is silent (0: not known, so silence alone ends
    // a call).
    Calls(GDBusConnection* connection, std::atomic<int64_t>* progress, pid_t pid = 0);
    ~Calls();
    Calls(const Calls&) = delete;
    Calls& operator=(const Calls&) = delete;

    // Calls from now on end by `until` at the latest, with G_IO_ERROR_BUSY: the end of the
    // request they serve, after which their replies are of no use (Clock::time_point::max():
    // none).
    void SetUntil(Clock::time_point until) { fUntil = until; }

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
        GVariant* args;               // a floating tuple, or null
        const char* reply;            // the reply's type
        GVariant* value = nullptr;    // the reply (the caller's to unref), or null with `error`
        GError* error = nullptr;      // the caller's to free
        const NodeRef* to = nullptr;  // the object called, when not CallTogether's `node`
    };
    // Sends every call of `calls` to `node` (or each to its `to`) at once and waits for all of
    // their replies: one round trip instead of one per call. The calls still unanswered when
    // the application stops making progress are given up together (G_IO_ERROR_TIMED_OUT), as
    // are those left at the request's end (G_IO_ERROR_BUSY).
    void CallTogether(const NodeRef& node, std::vector<Together>* calls);

    struct Wait;  // one CallTogether's state

private:
    void Progress(const GError* error);
    static void OnTogether(GObject* source, GAsyncResult* result, gpointer data);

    GDBusConnection* fConnection;
    std::atomic<int64_t>* fProgress;
    Activity fActivity;
    Clock::time_point fUntil = Clock::time_point::max();
};

}  // namespace zyl::atspi
