// bench_startup: how long the browser takes from its start to its window's first map, with no
// other application and with many peer applications running.
//
// Usage: bench_startup [--peers LIST] [--windows W] [--views V] [--starts S] [--browser PATH]
//                      [--bridged]
//   defaults: 0, 50 and 200 peers (a comma-separated list), 5 windows of 10 views each, 5
//   timed starts for each count (the median is printed), the `vantrel` beside this program
//   (another build of it, an older one say, with --browser). Every count is a whole number;
//   --help prints the usage, anything else is refused with exit status 2.
//   --bridged: then, with no peer running, starts the accessibility bridge (vantrel-atspi) and
//   times the start-up beside the applications it bridges; run it on an accessibility desktop:
//   scripts/a11y-desktop.sh run -- build/bin/bench_startup --bridged
//
// The browser (`vantrel`) runs headless, where showing the window is its map. Timed: from the
// fork until the browser answers a request for its window's "Hidden" state, sent as soon as it
// has registered. The request waits in the browser's queue while the crawl runs and is answered
// once the window is shown and the loop runs, so the time is the start-up itself, not a poll's.
// The peers are the scripted peer (vantrel-peer) with a scenario of that shape. This process is
// no application, so the browser does not ask it.
//
// Everything runs in a private runtime directory; the peers and browsers are stopped and the
// directory removed at the end. Exits 1 when a peer or a browser does not start, or a browser's
// window does not answer as shown.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "BenchSupport.h"
#include "messaging/AppRegistry.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"

namespace {

using bench::Clock;
using bench::Median;
using bench::Micros;

// How long the peers may take to start and register, all of them together.
constexpr auto kStartLimit = std::chrono::seconds(60);
// How long a browser may take to show its window: far past any crawl of the peers here.
constexpr int64_t kBrowserLimitUs = 60'000'000;
// How often the registry is read for the starting browser.
constexpr auto kRegistryPoll = std::chrono::microseconds(200);
// The most peers of one count: one connection each in the browser's pool, under a cap of 512.
constexpr long kMaxPeers = 500;

struct Options {
    std::vector<int> peers = {0, 50, 200};
    int windows = 5;
    int views = 10;
    int starts = 5;
    std::string browser;  // empty: the one beside this program
    bool bridged = false;
};

constexpr const char* kUsage =
    "usage: bench_startup [--peers LIST] [--windows W] [--views V] [--starts S] "
    "[--browser PATH] [--bridged]\n"
    "  --peers LIST  comma-separated peer counts, 0 to 500 each (default 0,50,200)\n"
    "  --windows W   windows of each peer (1 to 100, default 5)\n"
    "  --views V     views of each window (1 to 1000, default 10)\n"
    "  --starts S    timed starts for each count (1 to 1000, default 5)\n"
    "  --browser PATH  the browser to start (default: the vantrel beside bench_startup)\n"
    "  --bridged     also beside the applications of an accessibility desktop, bridged\n";

bench::Parsed ParseOptions(int argc, char** argv, Options* options)
{
    const auto browser = [options](const char* path) {
        options->browser = path;
        return access(path, X_OK) == 0;
    };
    return bench::ParseArguments(argc, argv, "bench_startup",
                                 {bench::IntListOption("--peers", 0, kMaxPeers, &options->peers),
                                  bench::IntOption("--windows", 1, 100, &options->windows),
                                  bench::IntOption("--views", 1, 1000, &options->views),
                                  bench::IntOption("--starts", 1, 1000, &options->starts),
                                  {"--browser", browser, "a program it may run"},
                                  bench::FlagOption("--bridged", &options->bridged)});
}

bool IsRegistered(pid_t pid)
{
    std::vector<pid_t> apps;
    return zyl::AppRegistry().GetAppList(&apps) == zyl::kOk &&
           std::find(apps.begin(), apps.end(), pid) != apps.end();
}

// One start of the browser: microseconds from the fork until its window answers as shown; -1
// when it does not. The browser is stopped before this returns.
double TimeOneStart(const std::string& browserPath)
{
    static char headless[] = "ZYL_DISPLAY=headless";
    const auto start = Clock::now();
    std::vector<pid_t> browser = {bench::Spawn({browserPath}, headless)};
    double us = -1;
    while (!IsRegistered(browser[0]) && Clock::now() - start < kStartLimit) {
        if (waitpid(browser[0], nullptr, WNOHANG) == browser[0]) {
            browser.clear();  // it ended without registering: reaped
            return -1;
        }
        std::this_thread::sleep_for(kRegistryPoll);
    }
    zyl::Message request(zyl::kGetProperty);
    // Fixed names cannot fail.
    (void)request.AddSpecifier("Hidden");
    (void)request.AddSpecifier("Window", "Vantrel");
    zyl::Message reply;
    bool hidden = true;
    if (zyl::Messenger(browser[0]).SendMessage(request, &reply, kBrowserLimitUs, kBrowserLimitUs) ==
            zyl::kOk &&
        reply.FindBool(zyl::kResultField, &hidden) == zyl::kOk && !hidden)
        us = Micros(Clock::now() - start);
    bench::StopAll(browser);
    return us;
}

// The median of `starts` timed starts (after an untimed one), printed with `label`; false when
// the browser did not show its window.
bool TimeStarts(const std::string& browserPath, int starts, const std::string& label)
{
    // The untimed start pays for what the first run of a program pays once.
    std::vector<double> times;
    for (int i = 0; i <= starts; ++i) {
        const double us = TimeOneStart(browserPath);
        if (us < 0) {
            std::fprintf(stderr, "bench_startup: the browser did not show its window with %s\n",
                         label.c_str());
            return false;
        }
        if (i > 0)
            times.push_back(us);
    }
    std::printf("  %-26s %8.1f ms (min %.1f, max %.1f)\n", label.c_str(), Median(times) / 1000,
                *std::min_element(times.begin(), times.end()) / 1000,
                *std::max_element(times.begin(), times.end()) / 1000);
    return true;
}

// The number of registered applications once it has not changed for kSettle, or -1 when it
// keeps changing past kStartLimit.
int SettledAppCount()
{
    constexpr auto kSettle = std::chrono::seconds(2);
    const auto end = Clock::now() + kStartLimit;
    std::vector<pid_t> apps;
    size_t last = size_t(-1);
    auto since = Clock::now();
    while (Clock::now() < end) {
        apps.clear();
        (void)zyl::AppRegistry().GetAppList(&apps);  // unreadable for now: counted as none
        if (apps.size() != last) {
            last = apps.size();
            since = Clock::now();
        } else if (Clock::now() - since >= kSettle) {
            return int(last);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string runtimeDir;
    if (const int status =
            bench::Begin(ParseOptions(argc, argv, &options), kUsage, "bench_startup", &runtimeDir);
        status >= 0)
        return status;
    std::string scenario;
    if (!bench::WritePeerScenario(runtimeDir, options.windows, options.views, "bench_startup",
                                  &scenario)) {
        bench::RemoveTree(runtimeDir);
        return 1;
    }
    const std::string binDir = bench::ProgramDir();
    const std::string browserPath = options.browser.empty() ? binDir + "vantrel" : options.browser;

    std::printf("%s: start-up until its window is shown (headless), peers of %d windows x %d "
                "views, median of %d starts:\n",
                browserPath.c_str(), options.windows, options.views, options.starts);
    int result = 0;
    std::vector<pid_t> peers;
    for (int count : options.peers) {
        while (int(peers.size()) < count)
            peers.push_back(bench::Spawn({binDir + "vantrel-peer", scenario}));
        while (int(peers.size()) > count) {
            std::vector<pid_t> last = {peers.back()};
            peers.pop_back();
            bench::StopAll(last);
        }
        std::vector<pid_t> apps;
        const auto end = Clock::now() + kStartLimit;
        while ((zyl::AppRegistry().GetAppList(&apps) != zyl::kOk || int(apps.size()) != count) &&
               Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (int(apps.size()) != count) {
            std::fprintf(stderr, "bench_startup: %zu of %d peers registered\n", apps.size(), count);
            result = 1;
            break;
        }
        if (!TimeStarts(browserPath, options.starts, std::to_string(count) + " peers:")) {
            result = 1;
            break;
        }
    }
    bench::StopAll(peers);
    std::vector<pid_t> bridge;
    if (result == 0 && options.bridged) {
        bridge.push_back(bench::Spawn({binDir + "vantrel-atspi"}));
        const int bridged = SettledAppCount();
        if (bridged <= 0) {
            std::fprintf(stderr, "bench_startup: the bridge registered no application (is an "
                                 "accessibility desktop up?)\n");
            result = 1;
        } else if (!TimeStarts(browserPath, options.starts,
                               std::to_string(bridged) + " bridged applications:")) {
            result = 1;
        }
    }
    bench::Finish(bridge, runtimeDir);
    return result;
}
