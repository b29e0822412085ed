#include "atspi/Calls.h"

#include <chrono>

namespace zyl::atspi {

namespace {

constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";

}  // namespace

bool IsTimeout(const GError* error)
{
    return error && (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
                     g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
                     g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT) ||
                     g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY));
}

Calls::Calls(GDBusConnection* connection, std::atomic<int64_t>* progress)
    : fConnection(G_DBUS_CONNECTION(g_object_ref(connection))), fProgress(progress)
{
}

Calls::~Calls()
{
    g_object_unref(fConnection);
}

void Calls::Progress(const GError* error)
{
    // A reply that failed is an answer as well; a time-out is not.
    if (fProgress && !IsTimeout(error))
        fProgress->store(std::chrono::steady_clock::now().time_since_epoch().count());
}

GVariant* Calls::Call(const NodeRef& node, const char* iface, const char* method, GVariant* args,
                      const char* reply, GError** error)
{
    GVariant* value = g_dbus_connection_call_sync(
        fConnection, node.bus.c_str(), node.path.c_str(), iface, method, args,
        G_VARIANT_TYPE(reply), G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, error);
    Progress(error ? *error : nullptr);
    return value;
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

namespace {

struct Slot {
    Calls* calls;
    Calls::Together* together;
    size_t* left;
};

}  // namespace

void Calls::OnTogether(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* slot = static_cast<Slot*>(data);
    slot->together->value =
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &slot->together->error);
    slot->calls->Progress(slot->together->error);
    --*slot->left;
}

void Calls::CallTogether(const NodeRef& node, std::vector<Together>* calls)
{
    // The replies come on a context of this call's own, so that nothing else (the model's
    // replies and events) is dispatched meanwhile; each call ends by its own time-out at the
    // latest.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    size_t left = calls->size();
    std::vector<Slot> slots(calls->size());
    for (size_t i = 0; i < calls->size(); ++i) {
        Together& call = (*calls)[i];
        slots[i] = {this, &call, &left};
        g_dbus_connection_call(fConnection, node.bus.c_str(), node.path.c_str(), call.iface,
                               call.method, call.args, G_VARIANT_TYPE(call.reply),
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
                               &Calls::OnTogether, &slots[i]);
    }
    while (left > 0)
        g_main_context_iteration(context, TRUE);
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
