#include "atspi/Activity.h"

#include <cstdio>
#include <cstring>

namespace zyl::atspi {

namespace {
// The bus daemon answers from its own tables; this only guards against a daemon that is gone.
constexpr int kPidQueryTimeoutMs = 1000;
}  // namespace

Activity::Activity(pid_t pid) : fPid(pid)
{
    Mark();
}

Activity::Reading Activity::Read() const
{
    Reading reading;
    if (fPid <= 0)
        return reading;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(fPid));
    FILE* file = std::fopen(path, "r");
    if (!file)
        return reading;
    char line[1024];
    const size_t n = std::fread(line, 1, sizeof line - 1, file);
    std::fclose(file);
    line[n] = '\0';
    // "pid (comm) state ..." where comm may hold blanks and parentheses: the fields start after
    // the last ')'. utime and stime are the 14th and 15th fields, the 12th and 13th after state.
    const char* rest = std::strrchr(line, ')');
    if (!rest)
        return reading;
    char state = 0;
    unsigned long long utime = 0, stime = 0;
    if (std::sscanf(rest + 1, " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &state,
                    &utime, &stime) != 3)
        return reading;
    reading.state = state;
    reading.ticks = utime + stime;
    return reading;
}

void Activity::Mark()
{
    fLastTicks = Read().ticks;
}

bool Activity::AtWork()
{
    const Reading now = Read();
    const bool used = now.ticks > fLastTicks;
    fLastTicks = now.ticks;
    switch (now.state) {
    case 'R':  // running or runnable: a loaded machine may not have let it run yet
    case 'D':  // waiting for a disk
        return true;
    case 'S':  // asleep: at work only if it has used the processor meanwhile
    case 'I':
        return used;
    default:  // stopped, traced, a zombie, gone or unreadable
        return false;
    }
}

pid_t PeerPid(GDBusConnection* connection, const std::string& name)
{
    if (!connection || name.empty())
        return 0;
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, kPidQueryTimeoutMs, nullptr, nullptr);
    if (!reply)
        return 0;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return pid_t(pid);
}

}  // namespace zyl::atspi
