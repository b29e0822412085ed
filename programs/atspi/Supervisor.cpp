#include "atspi/Supervisor.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include <glib-unix.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atspi/atspi.h>

#include "atspi/BusWatch.h"
#include "messaging/AppRegistry.h"
#include "messaging/Transport.h"

extern char** environ;

namespace zyl::atspi {

namespace {

// How long stopped proxies get to unregister before they are killed (each answers its quit at
// once, unless its worker is stuck in a stopped application, which it does not wait for).
constexpr guint kStopWaitMs = 3000;
// A proxy that ended while its application is still on the desktop (it could not reach it, say)
// is started again after this pause, so that a broken application costs no busy loop.
constexpr guint kRespawnDelayMs = 1000;

std::string BusNameOf(AtspiAccessible* accessible)
{
    if (!accessible)
        return "";
    AtspiApplication* app = ATSPI_OBJECT(accessible)->app;
    return app && app->bus_name ? app->bus_name : "";
}

struct RespawnTask {
    Supervisor* supervisor;
    std::string busName;
};

}  // namespace

Supervisor::Supervisor(std::string self) : fSelf(std::move(self)) {}

int Supervisor::Run()
{
    fLoop = g_main_loop_new(nullptr, FALSE);
    if (atspi_init() < 0) {
        std::fprintf(stderr, "vantrel-atspi: cannot reach the accessibility bus\n");
        return 1;
    }
    WatchBus(atspi_get_a11y_bus(), &Supervisor::OnBusLost, this);
    // libatspi asks the bus for every application's tree changes, for a cache of its own that the
    // supervisor never reads: without this, an application that changes its tree all the time
    // keeps the supervisor busy.
    NarrowLibraryRules(atspi_get_a11y_bus(), "");
    g_unix_signal_add(SIGTERM, &Supervisor::OnStopSignal, this);
    g_unix_signal_add(SIGINT, &Supervisor::OnStopSignal, this);
    g_unix_signal_add(SIGHUP, &Supervisor::OnStopSignal, this);

    AtspiAccessible* desktop = atspi_get_desktop(0);
    fRegistryBus = BusNameOf(desktop);
    // Listening first: an application that comes while the desktop is being read is not missed
    // (one that is seen twice is started once).
    // Only the desktop's own events (sent by the registry), so that the applications' changes to
    // their own trees do not wake the supervisor.
    GError* error = nullptr;
    atspi_event_listener_register_from_callback_with_app(&Supervisor::OnChildrenChanged, this,
                                                         nullptr, "object:children-changed",
                                                         nullptr, desktop, &error);
    if (error) {
        std::fprintf(stderr, "vantrel-atspi: cannot listen to the accessibility desktop: %s\n",
                     error->message);
        g_error_free(error);
        g_object_unref(desktop);
        return 1;
    }
    const gint count = atspi_accessible_get_child_count(desktop, &error);
    if (error) {
        std::fprintf(stderr, "vantrel-atspi: cannot read the accessibility desktop: %s\n",
                     error->message);
        g_error_free(error);
        g_object_unref(desktop);
        return 1;
    }
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (app) {
            Joined(BusNameOf(app));
            g_object_unref(app);
        }
    }
    g_object_unref(desktop);

    g_main_loop_run(fLoop);

    atspi_event_listener_deregister_from_callback(&Supervisor::OnChildrenChanged, this,
                                                  "object:children-changed", nullptr);
    g_main_loop_unref(fLoop);
    fLoop = nullptr;
    if (fStatus == 0)
        atspi_exit();  // with the bus gone there is nothing left to close
    return fStatus;
}

void Supervisor::Joined(const std::string& busName)
{
    if (busName.empty() || fStopping)
        return;
    fPresent.insert(busName);
    if (fProxies.count(busName) == 0)
        Spawn(busName);
}

void Supervisor::Left(const std::string& busName)
{
    fPresent.erase(busName);
    auto it = fProxies.find(busName);
    if (it != fProxies.end())
        ::kill(it->second.pid, SIGTERM);  // reaped in OnProxyExit
}

void Supervisor::Spawn(const std::string& busName)
{
    std::vector<char*> argv = {const_cast<char*>(fSelf.c_str()), const_cast<char*>("--proxy"),
                               const_cast<char*>(busName.c_str()), nullptr};
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, fSelf.c_str(), nullptr, nullptr, argv.data(), environ);
    if (failed != 0) {
        std::fprintf(stderr, "vantrel-atspi: cannot start a proxy for %s: %s\n", busName.c_str(),
                     std::strerror(failed));
        return;
    }
    Proxy proxy;
    proxy.pid = pid;
    // The child's start time is its fork's, the same after exec: it tells its socket apart from
    // one of a later process with the same id.
    proxy.startTime = ProcessStartTime(pid);
    proxy.watch = g_child_watch_add(pid, &Supervisor::OnProxyExit, this);
    fProxies[busName] = proxy;
}

void Supervisor::Reaped(pid_t pid)
{
    for (auto it = fProxies.begin(); it != fProxies.end(); ++it) {
        if (it->second.pid != pid)
            continue;
        const std::string busName = it->first;
        RemoveLeftovers(it->second);
        fProxies.erase(it);
        if (!fStopping && fPresent.count(busName) != 0) {
            auto* task = new RespawnTask{this, busName};
            g_timeout_add_full(
                G_PRIORITY_DEFAULT, kRespawnDelayMs,
                [](gpointer data) -> gboolean {
                    auto* t = static_cast<RespawnTask*>(data);
                    if (!t->supervisor->fStopping &&
                        t->supervisor->fPresent.count(t->busName) != 0 &&
                        t->supervisor->fProxies.count(t->busName) == 0)
                        t->supervisor->Spawn(t->busName);
                    return G_SOURCE_REMOVE;
                },
                task, [](gpointer data) { delete static_cast<RespawnTask*>(data); });
        }
        break;
    }
    if (fStopping && fProxies.empty() && fLoop)
        g_main_loop_quit(fLoop);
}

void Supervisor::Shutdown(int status)
{
    if (fStopping)
        return;
    fStopping = true;
    fStatus = status;
    if (fProxies.empty()) {
        g_main_loop_quit(fLoop);
        return;
    }
    for (auto& [busName, proxy] : fProxies)
        ::kill(proxy.pid, SIGTERM);
    g_timeout_add(kStopWaitMs, &Supervisor::OnStopTimeout, this);
}

void Supervisor::OnChildrenChanged(AtspiEvent* event, void* data)
{
    auto* self = static_cast<Supervisor*>(data);
    if (!event || !event->source || BusNameOf(event->source) != self->fRegistryBus)
        return;  // only the desktop's own children are applications
    if (!G_VALUE_HOLDS_OBJECT(&event->any_data))
        return;
    auto* child = static_cast<AtspiAccessible*>(g_value_get_object(&event->any_data));
    const std::string busName = BusNameOf(child);
    if (std::strstr(event->type, ":add"))
        self->Joined(busName);
    else if (std::strstr(event->type, ":remove"))
        self->Left(busName);
}

void Supervisor::RemoveLeftovers(const Proxy& proxy)
{
    if (proxy.startTime == 0)
        return;  // ended before it could be asked: it had no socket either
    const std::string path =
        internal::SocketPathFor(RuntimeDirectory(), proxy.pid, proxy.startTime);
    if (::unlink(path.c_str()) == 0)
        std::fprintf(stderr, "vantrel-atspi: removed the socket a proxy left behind\n");
}

void Supervisor::OnProxyExit(GPid pid, gint, gpointer data)
{
    g_spawn_close_pid(pid);
    static_cast<Supervisor*>(data)->Reaped(pid);
}

gboolean Supervisor::OnStopSignal(gpointer data)
{
    static_cast<Supervisor*>(data)->Shutdown(0);
    return G_SOURCE_CONTINUE;
}

gboolean Supervisor::OnStopTimeout(gpointer data)
{
    auto* self = static_cast<Supervisor*>(data);
    if (self->fProxies.empty())
        return G_SOURCE_REMOVE;
    // Killed, they cannot unregister: listing the registry clears the entries of dead processes.
    for (auto& [busName, proxy] : self->fProxies) {
        std::fprintf(stderr, "vantrel-atspi: the proxy for %s did not stop in time\n",
                     busName.c_str());
        ::kill(proxy.pid, SIGKILL);
        g_source_remove(proxy.watch);
        ::waitpid(proxy.pid, nullptr, 0);
        RemoveLeftovers(proxy);
    }
    self->fProxies.clear();
    std::vector<pid_t> left;
    // Only the reading matters, which clears dead entries; unread, they wait for the next reader.
    (void)AppRegistry().GetAppList(&left);
    g_main_loop_quit(self->fLoop);
    return G_SOURCE_REMOVE;
}

void Supervisor::OnBusLost(void* data)
{
    std::fprintf(stderr, "vantrel-atspi: the accessibility bus has gone away; stopping\n");
    static_cast<Supervisor*>(data)->Shutdown(1);
}

}  // namespace zyl::atspi
