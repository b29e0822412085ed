#include "atspi/Proxy.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atspi/atspi.h>
#include <gio/gio.h>

#include "atspi/BridgedApp.h"
#include "atspi/BusAddress.h"
#include "atspi/BusWatch.h"
#include "atspi/NameWatch.h"
#include "atspi/Scripter.h"
#include "atspi/Worker.h"

namespace zyl::atspi {

namespace {

// How long the proxy gives the application to tell its name at start; a busy application
// that is just starting may take a while, a stopped one never answers.
constexpr auto kAttachDeadline = std::chrono::seconds(3);

// libatspi's own limit on one call, in milliseconds: a stopped application holds the worker this
// long at most (the caller has had its answer after kAnswerDeadline already).
constexpr int kCallTimeoutMs = 1000;

// What the worker's start and stop jobs share with the proxy.
struct State {
    Scripter* scripter = nullptr;
    std::string busName;
    std::atomic<bool> busLost{false};
    // The model's own connection to the accessibility bus (see Model.h).
    GDBusConnection* bus = nullptr;
    // When the application last answered the model (steady clock ticks).
    std::atomic<int64_t> progress{0};
    // Follows the application's name (the worker's, like the scripter).
    NameWatch* names = nullptr;
    // The application's name as last heard, and the platform application that answers it while
    // it lives: the worker renames, the proxy's own thread makes and ends the application.
    std::mutex nameLock;
    std::string name;            // guarded by nameLock
    Application* app = nullptr;  // guarded by nameLock
};

// In the worker: the application has renamed itself.
void Renamed(State* state, const std::string& name)
{
    state->scripter->SetAppName(name);
    std::lock_guard<std::mutex> guard(state->nameLock);
    state->name = name;
    if (state->app)
        state->app->SetName(name.c_str());
}

// The platform application that answers the name from now on (null: none); it takes a name heard
// since the proxy attached.
void AnswerNameWith(State* state, Application* app)
{
    std::lock_guard<std::mutex> guard(state->nameLock);
    state->app = app;
    if (app && app->AppName() != state->name)
        app->SetName(state->name.c_str());
}

GDBusConnection* OpenBus()
{
    const std::string address = FindAccessibilityBus();
    if (address.empty())
        return nullptr;
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (error) {
        std::fprintf(stderr,
                     "vantrel-atspi: no connection of its own to the accessibility bus "
                     "(%s); outlines cannot be read\n",
                     error->message);
        g_error_free(error);
    }
    return bus;
}

void OnBusLost(void* data)
{
    auto* state = static_cast<State*>(data);
    state->busLost.store(true);
    // A full queue loses it; the supervisor, which watches the same bus, then stops this
    // proxy by its signal, which the application does not lose.
    if (Application* app = Application::Current())
        (void)app->PostMessage(kQuitRequested);
}

}  // namespace

int RunProxy(const std::string& busName)
{
    // The proxy ends with its supervisor, however that ends.
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        return 0;

    auto state = std::make_unique<State>();
    state->busName = busName;
    State* shared = state.get();
    Worker worker(
        [shared](GMainContext* context) {
            atspi_set_main_context(context);
            atspi_init();
            atspi_set_timeout(kCallTimeoutMs, kCallTimeoutMs);
            WatchBus(atspi_get_a11y_bus(), &OnBusLost, shared);
            // libatspi's cache hears this application's changes only.
            NarrowLibraryRules(atspi_get_a11y_bus(), shared->busName);
            shared->bus = OpenBus();
            shared->scripter = new Scripter(shared->bus, &shared->progress);
        },
        [shared] {
            delete shared->names;
            shared->names = nullptr;
            delete shared->scripter;
            shared->scripter = nullptr;
            if (shared->bus) {
                g_dbus_connection_close_sync(shared->bus, nullptr, nullptr);
                g_object_unref(shared->bus);
                shared->bus = nullptr;
            }
            atspi_exit();
        },
        // libatspi hands some of its work (events among it) to GLib's default main context
        // whatever context it is given: the worker runs that one. Nothing else in a proxy uses it.
        g_main_context_default());

    status_t attached = kErrTimedOut;
    auto result = std::make_shared<std::pair<status_t, std::string>>(kErrTimedOut, "");
    const status_t called = worker.Call(
        [shared, result] {
            result->first = shared->scripter->Attach(shared->busName);
            result->second = shared->scripter->AppName();
            // The model registers the events it needs itself (Model.cpp); libatspi's cache
            // hears them through its own rules (NarrowLibraryRules).
            if (result->first == kOk) {
                {
                    std::lock_guard<std::mutex> guard(shared->nameLock);
                    shared->name = result->second;
                }
                shared->names =
                    new NameWatch(shared->bus, shared->busName, result->second,
                                  [shared](const std::string& name) { Renamed(shared, name); });
            }
        },
        Worker::Clock::now() + kAttachDeadline);
    if (called == kOk)
        attached = result->first;
    if (attached != kOk) {
        std::fprintf(stderr, "vantrel-atspi: the application %s %s\n", busName.c_str(),
                     attached == kErrTimedOut ? "does not respond"
                                              : "is not on the accessibility bus");
        if (worker.Stalled())
            ::_exit(1);  // the worker is stuck in the application: nothing of ours to tidy
        return 1;
    }

    int status = 0;
    bool hung = false;
    {
        BridgedApp app(result->second, &worker, shared->scripter, &shared->progress,
                       PeerPid(shared->bus, shared->busName));
        AnswerNameWith(shared, &app);
        if (shared->busLost.load()) {
            status = 1;  // gone before the application could hear of it
        } else if (app.InitCheck() != kOk) {
            std::fprintf(
                stderr,
                "vantrel-atspi: the application \"%s\" could not register (status %#010x)\n",
                result->second.c_str(), unsigned(app.InitCheck()));
            status = 1;
        } else {
            (void)app.Run();  // it only refuses a loop that already runs
        }
        hung = app.HadTimeouts();
        AnswerNameWith(shared, nullptr);
    }
    // Unregistered now. A worker stuck in a call to a stopped application cannot be joined in
    // good time, and taking libatspi down calls the application again: the process ends around it.
    if (shared->busLost.load())
        status = 1;
    if (worker.Stalled() || hung) {
        std::fflush(stderr);
        ::_exit(status);
    }
    return status;
}

}  // namespace zyl::atspi
