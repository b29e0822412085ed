// The supervisor: watches the accessibility desktop and keeps one proxy process per accessible
// application, so that each appears in the platform's registry as an application of its own and
// a hung one stalls only its own proxy. It does not register itself.
//
// Threading: one thread, running a GLib main loop on the default main context, which libatspi
// uses as well. Ownership: it owns its proxies; each ends when its application leaves the desktop,
// and all of them when the supervisor stops (SIGTERM, SIGINT, SIGHUP) or loses the bus.
#pragma once

#include <map>
#include <set>
#include <string>

#include <glib.h>
#include <sys/types.h>

typedef struct _AtspiEvent AtspiEvent;

namespace zyl::atspi {

class Supervisor {
public:
    // `self`: the bridge's executable, started again as `self --proxy BUSNAME` for each application.
    explicit Supervisor(std::string self);
    // Runs until told to stop (returns 0) or until the accessibility bus goes away (returns 1).
    int Run();

private:
    struct Proxy {
        pid_t pid = 0;
        uint64_t startTime = 0;  // names its socket file
        guint watch = 0;
    };
    // Removes the socket file of a proxy that has ended without removing it (killed, or ended
    // around a worker stuck in a stopped application); its registry entry goes on the next listing.
    static void RemoveLeftovers(const Proxy& proxy);
    // An application has come to the desktop (or is on it at start) / has left it.
    void Joined(const std::string& busName);
    void Left(const std::string& busName);
    void Spawn(const std::string& busName);
    // Stops every proxy and the loop, to end with `status`.
    void Shutdown(int status);
    void Reaped(pid_t pid);

    static void OnChildrenChanged(AtspiEvent* event, void* data);
    static void OnProxyExit(GPid pid, gint status, gpointer data);
    static gboolean OnStopSignal(gpointer data);
    static gboolean OnStopTimeout(gpointer data);
    static void OnBusLost(void* data);

    std::string fSelf;
    std::string fRegistryBus;               // the desktop's own bus name
    std::set<std::string> fPresent;         // applications on the desktop now
    std::map<std::string, Proxy> fProxies;  // by the application's bus name
    std::map<pid_t, std::string> fRespawn;  // proxies that ended early, to start again
    GMainLoop* fLoop = nullptr;
    bool fStopping = false;
    int fStatus = 0;
};

}  // namespace zyl::atspi
