// vantrel-peer SCENARIO_FILE [--log FILE] | --version | --help
//
// A headless scriptable application whose name, windows, views and faults come from the
// scenario file (docs/peer-scenarios.md). Prints "ready" once it is registered; ends on the
// platform's quit request '_QRQ' or on SIGTERM, SIGINT or SIGHUP, unregistering cleanly.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "PeerApp.h"
#include "RequestLog.h"
#include "Scenario.h"
#include "support/Version.h"

namespace {

// Exit codes: 2 for a bad command line or scenario, 1 when the platform cannot start.
constexpr int kUsageError = 2;
constexpr int kPlatformError = 1;

void Usage(FILE* to)
{
    std::fprintf(to, "usage: vantrel-peer SCENARIO_FILE [--log FILE]\n"
                     "       vantrel-peer --version | --help\n");
}

// Turns the stop signals into the platform's quit request, from a thread of its own (the
// signals are blocked everywhere else). Stop() ends the thread when the loop ended first.
class SignalBridge {
public:
    explicit SignalBridge(zyl::Application* app) : fApp(app) {}
    ~SignalBridge() { Stop(); }

    bool Start(const sigset_t& signals, std::string* error)
    {
        fSignalFd = signalfd(-1, &signals, SFD_CLOEXEC);
        fStopFd = eventfd(0, EFD_CLOEXEC);
        if (fSignalFd < 0 || fStopFd < 0) {
            *error = std::string("cannot watch signals: ") + std::strerror(errno);
            return false;
        }
        fThread = std::thread([this] { Watch(); });
        return true;
    }

    void Stop()
    {
        if (fThread.joinable()) {
            uint64_t one = 1;
            (void)!write(fStopFd, &one, sizeof one);
            fThread.join();
        }
        for (int* fd : {&fSignalFd, &fStopFd}) {
            if (*fd >= 0)
                close(*fd);
            *fd = -1;
        }
    }

private:
    void Watch()
    {
        pollfd fds[2] = {{fSignalFd, POLLIN, 0}, {fStopFd, POLLIN, 0}};
        for (;;) {
            int n = poll(fds, 2, -1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 || (fds[1].revents & POLLIN))
                return;
            if (fds[0].revents & POLLIN) {
                signalfd_siginfo info;
                (void)!read(fSignalFd, &info, sizeof info);
                // Ahead of everything queued, without waiting for room: a stop signal ends
                // the peer after the request it is answering, whatever waits behind it.
                fApp->RequestStop();
                return;
            }
        }
    }

    zyl::Application* fApp;
    int fSignalFd = -1;
    int fStopFd = -1;
    std::thread fThread;
};

}  // namespace

int main(int argc, char** argv)
{
    std::string scenarioPath;
    std::string logPath;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--log" && i + 1 < argc) {
            logPath = argv[++i];
        } else if (arg == "--version") {
            std::printf("vantrel-peer %s\n", zyl::kVersion);
            return 0;
        } else if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 0;
        } else if (!arg.empty() && arg[0] != '-' && scenarioPath.empty()) {
            scenarioPath = arg;
        } else {
            std::fprintf(stderr, "vantrel-peer: unexpected argument %s\n", arg.c_str());
            Usage(stderr);
            return kUsageError;
        }
    }
    if (scenarioPath.empty()) {
        Usage(stderr);
        return kUsageError;
    }

    zyl::peer::Scenario scenario;
    zyl::peer::ParseError parseError;
    if (zyl::peer::LoadScenario(scenarioPath, &scenario, &parseError) != zyl::kOk) {
        if (parseError.line > 0)
            std::fprintf(stderr, "vantrel-peer: %s:%d: %s\n", scenarioPath.c_str(), parseError.line,
                         parseError.message.c_str());
        else
            std::fprintf(stderr, "vantrel-peer: %s\n", parseError.message.c_str());
        return kUsageError;
    }

    zyl::peer::RequestLog log;
    if (!logPath.empty()) {
        std::string error;
        if (log.Open(logPath, &error) != zyl::kOk) {
            std::fprintf(stderr, "vantrel-peer: %s\n", error.c_str());
            return kUsageError;
        }
    }

    // Blocked before any thread starts, so that every thread inherits the mask and only the
    // bridge sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    int status = 0;
    {
        zyl::peer::PeerApp app(scenario, logPath.empty() ? nullptr : &log);
        if (app.InitCheck() != zyl::kOk) {
            std::fprintf(stderr, "vantrel-peer: cannot start the application: %s\n",
                         zyl::StatusText(app.InitCheck()));
            return kPlatformError;
        }
        SignalBridge bridge(&app);
        std::string error;
        if (!bridge.Start(stopSignals, &error)) {
            std::fprintf(stderr, "vantrel-peer: %s\n", error.c_str());
            return kPlatformError;
        }
        std::printf("ready\n");
        std::fflush(stdout);
        if (app.Run() != zyl::kOk)
            status = kPlatformError;
        bridge.Stop();
    }
    return status;
}
