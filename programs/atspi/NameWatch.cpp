#include "atspi/NameWatch.h"

#include <chrono>

namespace zyl::atspi {

namespace {
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* kAccessibleIface = "org.a11y.atspi.Accessible";
constexpr const char* kEventObject = "org.a11y.atspi.Event.Object";
// A read of the name that takes longer than this is given up; the next refresh tries again.
constexpr int kReadTimeoutMs = 1000;
// How long going waits for a cancelled read to call back (at once, normally).
constexpr auto kCancelWait = std::chrono::seconds(1);

// The string inside a value that may be wrapped in a variant, or null.
const gchar* StringIn(GVariant* value)
{
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
        return g_variant_get_string(value, nullptr);
    return nullptr;
}
}  // namespace

// A read in flight: the watch it belongs to, or null once the watch has gone.
struct NameWatch::Call {
    NameWatch* watch;
};

NameWatch::NameWatch(GDBusConnection* bus, std::string appBus, std::string current,
                     std::function<void(const std::string&)> renamed)
    : fBus(bus), fAppBus(std::move(appBus)), fName(std::move(current)),
      fRenamed(std::move(renamed)), fCancel(g_cancellable_new())
{
    if (!fBus)
        return;
    fSubscription = g_dbus_connection_signal_subscribe(
        fBus, fAppBus.c_str(), kEventObject, "PropertyChange", kRootPath, "accessible-name",
        G_DBUS_SIGNAL_FLAGS_NONE, &NameWatch::OnSignal, this, nullptr);
    fTimer = g_timeout_source_new(guint(kNameRefresh.count()));
    g_source_set_callback(fTimer, &NameWatch::OnRefresh, this, nullptr);
    g_source_attach(fTimer, g_main_context_get_thread_default());
}

NameWatch::~NameWatch()
{
    if (fPending) {
        // The cancelled read calls back soon, in this context: waited for, so that nothing of it
        // is left behind.
        g_cancellable_cancel(fCancel);
        GMainContext* context = g_main_context_get_thread_default();
        const auto until = std::chrono::steady_clock::now() + kCancelWait;
        while (fPending && std::chrono::steady_clock::now() < until)
            g_main_context_iteration(context, TRUE);
        if (fPending)
            fPending->watch = nullptr;  // its reply is dropped when it comes
    }
    if (fTimer) {
        g_source_destroy(fTimer);
        g_source_unref(fTimer);
    }
    if (fSubscription)
        g_dbus_connection_signal_unsubscribe(fBus, fSubscription);
    g_object_unref(fCancel);
}

void NameWatch::OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer data)
{
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(siiva{sv})")))
        return;
    GVariant* any = nullptr;
    g_variant_get_child(parameters, 3, "v", &any);
    // The new name comes with the event, as a string, sometimes wrapped once more.
    GVariant* inner = any && g_variant_is_of_type(any, G_VARIANT_TYPE_VARIANT)
                          ? g_variant_get_variant(any)
                          : (any ? g_variant_ref(any) : nullptr);
    if (const gchar* name = StringIn(inner))
        static_cast<NameWatch*>(data)->Heard(name);
    if (inner)
        g_variant_unref(inner);
    if (any)
        g_variant_unref(any);
}

gboolean NameWatch::OnRefresh(gpointer data)
{
    auto* watch = static_cast<NameWatch*>(data);
    if (watch->fPending)
        return G_SOURCE_CONTINUE;  // still unanswered: not another one behind it
    watch->fPending = new Call{watch};
    g_dbus_connection_call(watch->fBus, watch->fAppBus.c_str(), kRootPath,
                           "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kAccessibleIface, "Name"), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, kReadTimeoutMs, watch->fCancel,
                           &NameWatch::OnReply, watch->fPending);
    return G_SOURCE_CONTINUE;
}

void NameWatch::OnReply(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* call = static_cast<Call*>(data);
    GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    if (call->watch) {
        call->watch->fPending = nullptr;
        if (value) {
            GVariant* inner = nullptr;
            g_variant_get(value, "(v)", &inner);
            if (const gchar* name = StringIn(inner))
                call->watch->Heard(name);
            g_variant_unref(inner);
        }
    }
    if (value)
        g_variant_unref(value);
    delete call;
}

void NameWatch::Heard(const std::string& name)
{
    // A nameless application keeps the name it was found by: a client looks it up by that one.
    if (name.empty() || name == fName)
        return;
    fName = name;
    if (fRenamed)
        fRenamed(fName);
}

}  // namespace zyl::atspi
