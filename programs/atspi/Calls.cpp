#include "atspi/Calls.h"

#include <chrono>

namespace zyl::atspi {

namespace {

constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
// How often a wait looks at the clock and, while the application is silent, at its process: a
// small share of kNoProgressLimit.
constexpr guint kLookEveryMs = 20;

}  // namespace

bool IsTimeout(const GError* error)
{
    return error && (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
                     g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
                     g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT) ||
                     g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY));
}

bool IsOutOfTime(const GError* error)
{
    return error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_BUSY);
}

Calls::Calls(GDBusConnection* connection, std::atomic<int64_t>* progress, pid_t pid)
    : fConnection(G_DBUS_CONNECTION(g_object_ref(connection))), fProgress(progress), fActivity(pid)
{
}

Calls::~Calls()
{
    g_object_unref(fConnection);
}

void Calls::Progress(const GError* error)
{
    // A reply that failed is an answer as well; a time-out, or a call given up at its request's
    // end, is not.
    if (fProgress && !IsTimeout(error) && !IsOutOfTime(error))
        fProgress->store(std::chrono::steady_clock::now().time_since_epoch().count());
}

GVariant* Calls::Call(const NodeRef& node, const char* iface, const char* method, GVariant* args,
                      const char* reply, GError** error)
{
    // One call is a round of its own, judged as every round is.
    std::vector<Together> one{{iface, method, args, reply}};
    CallTogether(node, &one);
    if (one[0].error)
        g_propagate_error(error, one[0].error);  // freed when the caller does not want it
    return one[0].value;
}

GVariant* Calls::Get(const NodeRef& node, const char* iface, const char* name, const char* type,
                     GError** error)
{
    GVariant* reply =
        Call(node, kPropertiesInterface, "Get", g_variant_new("(ss)", iface, name), "(v)", error);
    if (!reply)
        return nullptr;
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    g_variant_unref(reply);
    if (!g_variant_is_of_type(boxed, G_VARIANT_TYPE(type))) {
        g_set_error(error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA,
                    "the property %s of %s is of type %s, not %s", name, node.path.c_str(),
                    g_variant_get_type_string(boxed), type);
        g_variant_unref(boxed);
        return nullptr;
    }
    return boxed;
}

bool Calls::Set(const NodeRef& node, const char* iface, const char* name, GVariant* value,
                GError** error)
{
    GVariant* reply = Call(node, kPropertiesInterface, "Set",
                           g_variant_new("(ssv)", iface, name, value), "()", error);
    if (!reply)
        return false;
    g_variant_unref(reply);
    return true;
}

// The state of one CallTogether: what is left, when the application last answered, and whether
// (and why) the rest has been given up.
struct Calls::Wait {
    Calls* calls;
    size_t left;
    Clock::time_point lastReply;
    GCancellable* cancel;
    gint givenUp = 0;  // 0, G_IO_ERROR_TIMED_OUT or G_IO_ERROR_BUSY
};

namespace {

struct Slot {
    Calls::Wait* wait;
    Calls::Together* together;
};

}  // namespace

void Calls::OnTogether(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* slot = static_cast<Slot*>(data);
    Together& call = *slot->together;
    Wait& wait = *slot->wait;
    call.value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &call.error);
    if (wait.givenUp && g_error_matches(call.error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        // Cancelled by the wait below: say why.
        g_clear_error(&call.error);
        g_set_error_literal(&call.error, G_IO_ERROR, wait.givenUp,
                            wait.givenUp == G_IO_ERROR_BUSY
                                ? "the application was still at work when the request ran out "
                                  "of time"
                                : "the application sent nothing, and its process was not at work");
    } else {
        wait.lastReply = Clock::now();
    }
    wait.calls->Progress(call.error);
    --wait.left;
}

void Calls::CallTogether(const NodeRef& node, std::vector<Together>* calls)
{
    if (Clock::now() >= fUntil) {
        // The request has had its answer: nothing more is asked of an application at work.
        for (Together& call : *calls) {
            if (call.args)
                g_variant_unref(g_variant_ref_sink(call.args));  // a floating tuple never sent
            g_set_error_literal(&call.error, G_IO_ERROR, G_IO_ERROR_BUSY,
                                "the request ran out of time before the call was sent");
        }
        return;
    }
    // The replies come on a context of this call's own, so that nothing else (the model's
    // replies and events) is dispatched meanwhile.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    Wait wait{this, calls->size(), Clock::now(), g_cancellable_new()};
    std::vector<Slot> slots(calls->size());
    for (size_t i = 0; i < calls->size(); ++i) {
        Together& call = (*calls)[i];
        slots[i] = {&wait, &call};
        const NodeRef& to = call.to ? *call.to : node;
        g_dbus_connection_call(fConnection, to.bus.c_str(), to.path.c_str(), call.iface,
                               call.method, call.args, G_VARIANT_TYPE(call.reply),
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallMostMs, wait.cancel,
                               &Calls::OnTogether, &slots[i]);
    }
    // A toolkit answers calls sent together one after another: replies that keep coming, or a
    // process at work on them, are progress however long the whole takes. The wait wakes now and
    // then to look.
    fActivity.Mark();
    GSource* tick = g_timeout_source_new(kLookEveryMs);
    g_source_set_callback(
        tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(tick, context);
    while (wait.left > 0) {
        if (!wait.givenUp) {
            const auto now = Clock::now();
            if (now >= fUntil) {
                wait.givenUp = G_IO_ERROR_BUSY;
            } else if (now - wait.lastReply >= kNoProgressLimit) {
                if (fActivity.AtWork())
                    wait.lastReply = now;  // silent, but at work on what it was sent
                else
                    wait.givenUp = G_IO_ERROR_TIMED_OUT;
            }
            if (wait.givenUp)
                g_cancellable_cancel(wait.cancel);  // each call ends soon, with the reason
        }
        g_main_context_iteration(context, TRUE);
    }
    g_source_destroy(tick);
    g_source_unref(tick);
    g_object_unref(wait.cancel);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

std::string Calls::GetString(const NodeRef& node, const char* iface, const char* name,
                             GError** error)
{
    GVariant* value = Get(node, iface, name, "s", error);
    if (!value)
        return "";
    std::string s = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    return s;
}

int32_t Calls::GetInt32(const NodeRef& node, const char* iface, const char* name, GError** error)
{
    GVariant* value = Get(node, iface, name, "i", error);
    if (!value)
        return 0;
    const int32_t i = g_variant_get_int32(value);
    g_variant_unref(value);
    return i;
}

double Calls::GetDouble(const NodeRef& node, const char* iface, const char* name, GError** error)
{
    GVariant* value = Get(node, iface, name, "d", error);
    if (!value)
        return 0;
    const double d = g_variant_get_double(value);
    g_variant_unref(value);
    return d;
}

bool Calls::CallBool(const NodeRef& node, const char* iface, const char* method, GVariant* args,
                     GError** error)
{
    GVariant* reply = Call(node, iface, method, args, "(b)", error);
    if (!reply)
        return false;
    gboolean b = FALSE;
    g_variant_get(reply, "(b)", &b);
    g_variant_unref(reply);
    return b != FALSE;
}

NodeRef Calls::CallObject(const NodeRef& node, const char* iface, const char* method,
                          GVariant* args, GError** error)
{
    GVariant* reply = Call(node, iface, method, args, "((so))", error);
    if (!reply)
        return {};
    const gchar *bus = nullptr, *path = nullptr;
    g_variant_get(reply, "((&s&o))", &bus, &path);
    NodeRef ref;
    if (path && std::string(path) != kNullPath) {
        // An object named without its bus lives on the asking one's.
        ref.bus = bus && *bus ? bus : node.bus;
        ref.path = path;
    }
    g_variant_unref(reply);
    return ref;
}

}  // namespace zyl::atspi
