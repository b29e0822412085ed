// Follows the accessible name of one application's root, so that a proxy can answer the name the
// application has now, not the one it had when the proxy attached. It hears the root's
// property-change events for its name and, because some toolkits change that name without one
// (GTK 3 names its root after the program name, which an application may set at any time),
// reads the name again every kNameRefresh.
//
// Threading: everything runs in the worker's thread, on the main context that is the thread's
// default when the watch is made (the worker's); `renamed` is called there.
// Ownership: the watch owns its subscription, its timer and its call in flight; a reply that
// comes after the watch has gone finds it gone and is dropped.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include <gio/gio.h>

namespace zyl::atspi {

// How often the name is read again: a silent rename shows within about this long, at one small
// call each time (none while the previous one is unanswered, so a hung application is not flooded).
constexpr auto kNameRefresh = std::chrono::milliseconds(1000);

class NameWatch {
public:
    // Watches the root of the application with the unique bus name `appBus` on `bus` (borrowed:
    // it outlives the watch). `renamed` is called with each new, non-empty name that differs
    // from the last one told or given as `current`.
    NameWatch(GDBusConnection* bus, std::string appBus, std::string current,
              std::function<void(const std::string&)> renamed);
    ~NameWatch();
    NameWatch(const NameWatch&) = delete;
    NameWatch& operator=(const NameWatch&) = delete;

private:
    struct Call;
    static void OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer data);
    static gboolean OnRefresh(gpointer data);
    static void OnReply(GObject* source, GAsyncResult* result, gpointer data);
    // A name heard or read: told when it is new.
    void Heard(const std::string& name);

    GDBusConnection* fBus;
    std::string fAppBus;
    std::string fName;
    std::function<void(const std::string&)> fRenamed;
    GCancellable* fCancel;
    guint fSubscription = 0;
    GSource* fTimer = nullptr;
    Call* fPending = nullptr;  // the read in flight, if any
};

}  // namespace zyl::atspi
