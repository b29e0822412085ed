// bench_atspi: the accessibility bridge against the accessibility bus itself, on a headless
// accessibility desktop (scripts/a11y-desktop.sh) brought up for the run.
//
// Usage: bench_atspi [--rounds R] [--starts S]
//   defaults: 5 timed walks each way, 5 timed browser start-ups each way.
//
// 1. A whole walk of gtk3-widget-factory through the bridge (the platform's messenger: the
//    node's "InternalName" and its "View" count, node by node) against a direct libatspi walk of
//    the same nodes in this process (the name, the role name where the name is empty, the state
//    set, the child count, each child by index), taking turns, in the same run. The bridge is
//    walked twice: each request addressed by the node's index path from the application (as
//    vantrel-send and the browser address nodes), and each node through the messenger its parent
//    hands out for it. Printed per node, and as the ratio bridge / direct (target: at most 1.2).
// 2. The browser's start-up (fork until its application answers, which is after its crawl)
//    headless, with no application and with 5 bridged applications running.
// 3. The whole tree in one outline request ('PGET' "Outline", through this bench's own client
//    code, as atspi-outline asks it) for gtk3-widget-factory, gtk4-demo, Firefox ESR showing a
//    page of about 8,000 nodes and, when installed, LibreOffice Calc with a 500x10 sheet: cold
//    (a fresh proxy, as many requests as it takes to be complete) and warm (one request,
//    answered from the model), then the same through `vantrel-send --tree` itself (cold: run
//    again until it exits 0), each against a direct libatspi walk of the same tree in the same
//    run (targets: cold at most 0.3, warm at most 0.1); the slowest answer of another
//    application during the cold outlines; the proxy's resident memory before and after.
// Exits 1 when the two walks do not see the same number of nodes, or something does not start.
// Everything it starts is stopped, and its runtime directory removed, before it exits.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <atspi/atspi.h>

#include "A11yDesktop.h"
#include "messaging/Codes.h"
#include "testsupport/TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace zyl::atspitest;
using zyl::Message;
using zyl::Messenger;
using zyl::test::ChildProcess;

constexpr const char* kGtkName = "gtk3-widget-factory";
// Three more applications to make five bridged ones with the desktop's two.
const std::vector<std::string> kMoreApps = {"lineedits", "sliders", "spinboxes"};
// Untimed walks first, so that both sides have their caches and connections warm.
constexpr int kWarmRounds = 2;
// A browser that has not answered by then has failed to start.
constexpr auto kBrowserLimit = 30s;
// A cold outline of a large application takes a few requests (each answers within a second with
// what it has read, the reading goes on); more than this is a failure.
constexpr int kMaxOutlineRequests = 50;
// The rows of the table on Firefox's page (about 8,000 accessible nodes in all).
constexpr int kFirefoxRows = 2000;
// Calc's sheet (its cells are not enumerated: the sheet manages its descendants), and the nodes
// its window shows with it loaded (about 1,870).
constexpr int kCalcRows = 500;
constexpr int kCalcColumns = 10;
constexpr size_t kCalcNodes = 1500;
// Large applications take a while to start and to lay themselves out.
constexpr auto kLargeAppLimit = 120s;

double Millis(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// ---- the direct walk ----------------------------------------------------------------------------

std::string Take(gchar* text)
{
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

// One node's name (else its role name) and children, then each child's: what the bridge's walk
// asks of the same node. Returns the number of nodes.
size_t DirectWalk(AtspiAccessible* node, bool isWindow)
{
    std::string name = Take(atspi_accessible_get_name(node, nullptr));
    if (name.empty() && !isWindow)
        name = Take(atspi_accessible_get_role_name(node, nullptr));
    AtspiStateSet* states = atspi_accessible_get_state_set(node);
    const bool manages =
        states && atspi_state_set_contains(states, ATSPI_STATE_MANAGES_DESCENDANTS);
    if (states)
        g_object_unref(states);
    const int children = manages ? 0 : atspi_accessible_get_child_count(node, nullptr);
    size_t nodes = 1;
    for (int i = 0; i < children; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
        if (!child)
            continue;
        nodes += DirectWalk(child, false);
        g_object_unref(child);
    }
    return nodes;
}

AtspiAccessible* FindApp(const std::string& name)
{
    AtspiAccessible* desktop = atspi_get_desktop(0);
    AtspiAccessible* found = nullptr;
    const int count = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < count && !found; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (app && Take(atspi_accessible_get_name(app, nullptr)) == name)
            found = app;
        else if (app)
            g_object_unref(app);
    }
    g_object_unref(desktop);
    return found;
}

size_t DirectAppWalk(AtspiAccessible* app)
{
    size_t nodes = 0;
    const int windows = atspi_accessible_get_child_count(app, nullptr);
    for (int w = 0; w < windows; ++w) {
        AtspiAccessible* window = atspi_accessible_get_child_at_index(app, w, nullptr);
        if (!window)
            continue;
        nodes += DirectWalk(window, true);
        g_object_unref(window);
    }
    return nodes;
}

// ---- the walk through the bridge ----------------------------------------------------------------

bool BridgeWalk(const Messenger& app, const NodePath& path, size_t* nodes)
{
    Message reply;
    const char* naming = path.size() == 1 ? "Title" : "InternalName";
    if (Ask(app, NodeRequest(zyl::kGetProperty, naming, path), &reply) != zyl::kOk ||
        reply.what != zyl::kReply)
        return false;
    int32_t children = 0;
    if (Ask(app, NodeRequest(zyl::kCountProperties, "View", path), &reply) != zyl::kOk ||
        reply.FindInt32(zyl::kResultField, &children) != zyl::kOk)
        return false;
    ++*nodes;
    NodePath child = path;
    child.push_back(0);
    for (int32_t i = 0; i < children; ++i) {
        child.back() = i;
        if (!BridgeWalk(app, child, nodes))
            return false;
    }
    return true;
}

// The messenger `of` hands out for its child `kind` `index` ("View" i or "Window" i).
bool ChildMessenger(const Messenger& of, const char* kind, int32_t index, Messenger* child)
{
    Message request(zyl::kGetProperty);
    (void)request.AddSpecifier("Messenger");
    (void)request.AddSpecifier(kind, index);
    Message reply;
    return Ask(of, request, &reply) == zyl::kOk &&
           reply.FindMessenger(zyl::kResultField, child) == zyl::kOk;
}

// The same walk, each node reached through the messenger its parent hands out for it ("View" i,
// "Messenger"), so that no request has to resolve a long index path.
bool MessengerWalk(const Messenger& node, bool isWindow, size_t* nodes)
{
    Message reply;
    if (Ask(node, NodeRequest(zyl::kGetProperty, isWindow ? "Title" : "InternalName", {}),
            &reply) != zyl::kOk ||
        reply.what != zyl::kReply)
        return false;
    int32_t children = 0;
    if (Ask(node, NodeRequest(zyl::kCountProperties, "View", {}), &reply) != zyl::kOk ||
        reply.FindInt32(zyl::kResultField, &children) != zyl::kOk)
        return false;
    ++*nodes;
    for (int32_t i = 0; i < children; ++i) {
        Messenger child;
        if (!ChildMessenger(node, "View", i, &child) || !MessengerWalk(child, false, nodes))
            return false;
    }
    return true;
}

// Counts the application's windows and walks each one with `walkWindow`, given its index; both
// walks below start so.
bool AppWalk(const Messenger& app, size_t* nodes, const std::function<bool(int32_t)>& walkWindow)
{
    *nodes = 0;
    Message reply;
    int32_t windows = 0;
    if (Ask(app, NodeRequest(zyl::kCountProperties, "Window", {}), &reply) != zyl::kOk ||
        reply.FindInt32(zyl::kResultField, &windows) != zyl::kOk)
        return false;
    for (int32_t w = 0; w < windows; ++w) {
        if (!walkWindow(w))
            return false;
    }
    return true;
}

bool MessengerAppWalk(const Messenger& app, size_t* nodes)
{
    return AppWalk(app, nodes, [&](int32_t w) {
        Messenger window;
        return ChildMessenger(app, "Window", w, &window) && MessengerWalk(window, true, nodes);
    });
}

bool BridgeAppWalk(const Messenger& app, size_t* nodes)
{
    return AppWalk(app, nodes, [&](int32_t w) { return BridgeWalk(app, {w}, nodes); });
}

// ---- whole outlines through the bridge ---------------------------------------------------------

// One outline request for the whole tree; false when refused. `incomplete` gets the nodes marked
// incomplete, `nodes` the nodes below the application.
bool OutlineOnce(const Messenger& app, size_t* nodes, int* incomplete)
{
    Message outline;
    if (!AskOutline(app, &outline, {{"depth", 64}}))
        return false;
    *nodes = OutlineLines(outline, incomplete).size();
    return true;
}

// Outline requests until one is complete: the time they took together, and how many.
bool WholeOutline(const Messenger& app, size_t* nodes, double* ms, int* requests)
{
    const auto start = Clock::now();
    for (*requests = 1; *requests <= kMaxOutlineRequests; ++*requests) {
        int incomplete = 0;
        if (!OutlineOnce(app, nodes, &incomplete))
            return false;
        if (incomplete == 0) {
            *ms = Millis(Clock::now() - start);
            return true;
        }
    }
    return false;
}

// The resident memory of a process, in KiB (0 when unknown).
long ResidentKiB(pid_t pid)
{
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!f)
        return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "VmRSS:", 6) == 0)
            kib = std::atol(line + 6);
    }
    std::fclose(f);
    return kib;
}

// What one application's outline costs against a direct walk.
struct OutlineFigures {
    std::string name;
    size_t nodes = 0;
    std::vector<double> direct, cold, warm;
    int coldRequests = 0;
    // `vantrel-send --tree` itself, process start and printing included: cold (a fresh proxy,
    // run again until it exits 0, as a user would) and warm (one run).
    std::vector<double> sendCold, sendWarm;
    int sendColdRuns = 0;
    size_t sendLines = 0;  // what the last run printed
    long proxyBeforeKiB = 0, proxyAfterKiB = 0;
    double otherWorstMs = 0;  // the slowest answer of another application during a cold outline
};

// ---- the browser's start-up ---------------------------------------------------------------------

// From fork until the browser answers its "Name": its crawl runs before its loop answers.
bool TimeBrowserStart(double* ms)
{
    ChildProcess browser;
    const auto start = Clock::now();
    if (!browser.Start(zyl::test::BinaryPath("vantrel"), {}, {{"ZYL_DISPLAY", "headless"}}))
        return false;
    Message request(zyl::kGetProperty);
    (void)request.AddSpecifier("Name");
    Message reply;
    const bool answered = zyl::test::WaitUntil(
        [&] {
            return Messenger(browser.Pid()).SendMessage(request, &reply, 100000, 100000) ==
                   zyl::kOk;
        },
        kBrowserLimit, std::chrono::milliseconds(1));
    *ms = Millis(Clock::now() - start);
    browser.Stop(kStartLimit);
    return answered;
}

bool BrowserStarts(int rounds, std::vector<double>* out)
{
    for (int i = 0; i < rounds; ++i) {
        double ms = 0;
        if (!TimeBrowserStart(&ms))
            return false;
        out->push_back(ms);
    }
    return true;
}

// Restarts the bridge, so that every proxy starts with an empty model.
bool RestartBridge(const A11yDesktop& desktop, ChildProcess* bridge)
{
    bridge->Stop(kStartLimit);
    *bridge = ChildProcess();
    return bool(StartBridge(desktop, bridge));
}

// Direct walks, cold and warm outlines of `name`, taking turns; `other` is asked all along
// during each cold outline.
// Runs `vantrel-send --tree NAME` until it exits 0 (a complete outline; 3 is an incomplete
// one), at most kMaxOutlineRequests times; the time of them all, the runs, the lines printed of
// the last one.
bool SendTree(const A11yDesktop& desktop, const std::string& name, double* ms, int* runs,
              size_t* lines)
{
    const auto start = Clock::now();
    for (*runs = 1; *runs <= kMaxOutlineRequests; ++*runs) {
        ChildProcess send;
        if (!send.Start(zyl::test::BinaryPath("vantrel-send"), {"--tree", name}, desktop.Env()))
            return false;
        const auto status = send.WaitExit(zyl::test::Deadline(kLargeAppLimit));
        if (!status || !status->exited || (status->code != 0 && status->code != 3))
            return false;
        if (status->code == 0) {
            *ms = Millis(Clock::now() - start);
            *lines = zyl::test::SplitLines(send.Stdout()).size();
            return true;
        }
    }
    return false;
}

bool MeasureOutline(const A11yDesktop& desktop, ChildProcess* bridge, const std::string& name,
                    const std::string& other, int rounds, OutlineFigures* out)
{
    out->name = name;
    AtspiAccessible* app = FindApp(name);
    if (!app)
        return false;
    (void)DirectAppWalk(app);  // once untimed: this process's own connection warms up
    bool ok = true;
    for (int i = 0; i < rounds && ok; ++i) {
        auto start = Clock::now();
        const size_t direct = DirectAppWalk(app);
        out->direct.push_back(Millis(Clock::now() - start));
        if (!RestartBridge(desktop, bridge)) {
            ok = false;
            break;
        }
        const Messenger target(WaitForNamed(name, kStartLimit));
        const Messenger asked(WaitForNamed(other, kStartLimit));
        if (!target.IsValid() || !asked.IsValid()) {
            ok = false;
            break;
        }
        out->proxyBeforeKiB = ResidentKiB(target.Team());
        std::atomic<bool> walking{true};
        double worst = 0;
        std::thread meanwhile([&] {
            while (walking.load()) {
                const auto at = Clock::now();
                Message reply;
                (void)Ask(asked, NodeRequest(zyl::kCountProperties, "Window", {}), &reply);
                worst = std::max(worst, Millis(Clock::now() - at));
            }
        });
        double coldMs = 0;
        size_t nodes = 0;
        ok = WholeOutline(target, &nodes, &coldMs, &out->coldRequests);
        walking.store(false);
        meanwhile.join();
        out->otherWorstMs = std::max(out->otherWorstMs, worst);
        if (!ok)
            break;
        out->cold.push_back(coldMs);
        out->proxyAfterKiB = ResidentKiB(target.Team());
        start = Clock::now();
        int incomplete = 0;
        ok = OutlineOnce(target, &nodes, &incomplete) && incomplete == 0;
        out->warm.push_back(Millis(Clock::now() - start));
        out->nodes = nodes;
        if (nodes != direct) {
            std::fprintf(stderr,
                         "bench_atspi: %s: the outline has %zu nodes, the direct walk %zu\n",
                         name.c_str(), nodes, direct);
            ok = false;
        }
        // The send tool, cold through a fresh proxy, then warm; one line per node.
        if (!ok || !RestartBridge(desktop, bridge) || !WaitForNamed(name, kStartLimit)) {
            ok = false;
            break;
        }
        double ms = 0;
        size_t lines = 0;
        ok = SendTree(desktop, name, &ms, &out->sendColdRuns, &lines);
        out->sendCold.push_back(ms);
        int runs = 0;
        ok = ok && SendTree(desktop, name, &ms, &runs, &lines) && runs == 1;
        out->sendWarm.push_back(ms);
        out->sendLines = lines;
    }
    g_object_unref(app);
    return ok;
}

void PrintOutline(const OutlineFigures& f, int rounds)
{
    const double direct = Median(f.direct), cold = Median(f.cold), warm = Median(f.warm);
    std::printf("%s, %zu nodes, median of %d:\n", f.name.c_str(), f.nodes, rounds);
    std::printf("  direct libatspi walk        %9.2f ms\n", direct);
    std::printf("  outline, cold (%2d requests) %9.2f ms  ratio %.3f  (target at most 0.3)\n",
                f.coldRequests, cold, cold / direct);
    std::printf("  outline, warm (1 request)   %9.2f ms  ratio %.3f  (target at most 0.1)\n", warm,
                warm / direct);
    const double sendCold = Median(f.sendCold), sendWarm = Median(f.sendWarm);
    std::printf(
        "  vantrel-send --tree, cold (%2d runs) %9.2f ms  ratio %.3f  (target at most 0.3)\n",
        f.sendColdRuns, sendCold, sendCold / direct);
    std::printf(
        "  vantrel-send --tree, warm (1 run)   %9.2f ms  ratio %.3f  (target at most 0.1)\n",
        sendWarm, sendWarm / direct);
    std::printf("  (vantrel-send printed %zu lines)\n", f.sendLines);
    std::printf("  another application's slowest answer meanwhile %.2f ms (target under 50)\n",
                f.otherWorstMs);
    std::printf(
        "  proxy resident memory %ld KiB before, %ld KiB with the model (%.0f bytes/node)\n",
        f.proxyBeforeKiB, f.proxyAfterKiB,
        f.nodes ? double(f.proxyAfterKiB - f.proxyBeforeKiB) * 1024 / double(f.nodes) : 0.0);
}

int Usage()
{
    std::fprintf(stderr, "usage: bench_atspi [--rounds R] [--starts S]\n");
    return 2;
}

int Fail(const std::string& what)
{
    std::fprintf(stderr, "bench_atspi: %s\n", what.c_str());
    return 1;
}

int Run(int rounds, int starts)
{
    const std::string missing = MissingPrograms();
    if (!missing.empty())
        return Fail("needs " + missing);
    zyl::test::TempRuntimeDir dir;
    if (!dir.Ok())
        return Fail(dir.Error());

    // Browser start-up with no application, before the desktop is up.
    std::vector<double> bare;
    if (!BrowserStarts(starts, &bare))
        return Fail("the browser did not start");

    A11yDesktop desktop;
    if (!desktop.Start())
        return Fail("the accessibility desktop did not come up");
    for (const auto& [name, value] : desktop.Env())
        setenv(name.c_str(), value.c_str(), 1);
    ChildProcess bridge;
    if (!StartBridge(desktop, &bridge))
        return Fail("the bridge did not start");
    const Messenger gtk(WaitForNamed(kGtkName, kStartLimit));
    if (!gtk.IsValid())
        return Fail("the bridge did not register gtk3-widget-factory");

    if (atspi_init() < 0)
        return Fail("cannot reach the accessibility bus");
    AtspiAccessible* app = FindApp(kGtkName);
    if (!app)
        return Fail("gtk3-widget-factory is not on the accessibility bus");

    size_t directNodes = 0, pathNodes = 0, messengerNodes = 0;
    std::vector<double> direct, byPath, byMessenger;
    for (int i = 0; i < kWarmRounds + rounds; ++i) {
        auto start = Clock::now();
        directNodes = DirectAppWalk(app);
        const double directMs = Millis(Clock::now() - start);
        start = Clock::now();
        if (!BridgeAppWalk(gtk, &pathNodes))
            return Fail("a request of the walk through the bridge by index paths failed");
        const double pathMs = Millis(Clock::now() - start);
        start = Clock::now();
        if (!MessengerAppWalk(gtk, &messengerNodes))
            return Fail("a request of the walk through the bridge by messengers failed");
        const double messengerMs = Millis(Clock::now() - start);
        if (i >= kWarmRounds) {
            direct.push_back(directMs);
            byPath.push_back(pathMs);
            byMessenger.push_back(messengerMs);
        }
    }
    g_object_unref(app);
    if (directNodes != pathNodes || directNodes != messengerNodes || directNodes == 0)
        return Fail("the walks saw " + std::to_string(directNodes) + ", " +
                    std::to_string(pathNodes) + " and " + std::to_string(messengerNodes) +
                    " nodes");

    const double directMs = Median(direct), pathMs = Median(byPath),
                 messengerMs = Median(byMessenger);
    const double n = double(directNodes);
    std::printf("walk of gtk3-widget-factory, %zu nodes, median of %d:\n", directNodes, rounds);
    std::printf("  direct libatspi                 %9.2f ms  %8.1f us/node\n", directMs,
                directMs * 1000 / n);
    std::printf("  bridge, index path per request  %9.2f ms  %8.1f us/node  ratio %.2f\n", pathMs,
                pathMs * 1000 / n, pathMs / directMs);
    std::printf("  bridge, node messengers         %9.2f ms  %8.1f us/node  ratio %.2f\n",
                messengerMs, messengerMs * 1000 / n, messengerMs / directMs);
    std::printf("  (ratio = bridge / direct per node; the target is at most 1.2)\n");

    // Five bridged applications: the desktop's two and three more Qt examples.
    std::vector<ChildProcess> more(kMoreApps.size());
    for (size_t i = 0; i < kMoreApps.size(); ++i) {
        const std::string path = QtExample(kMoreApps[i]);
        if (path.empty() || !more[i].Start(path, {}, desktop.AppEnv()))
            return Fail("the Qt example " + kMoreApps[i] + " did not start");
    }
    for (const std::string& name : kMoreApps) {
        if (WaitForNamed(name, kStartLimit) == 0)
            return Fail("the bridge did not register " + name);
    }
    std::vector<double> busy;
    if (!BrowserStarts(starts, &busy))
        return Fail("the browser did not start beside the bridged applications");
    std::printf("browser start-up (fork until it answers, headless), median of %d:\n", starts);
    std::printf("  no application               %8.2f ms\n", Median(bare));
    std::printf("  5 bridged applications       %8.2f ms\n", Median(busy));

    for (ChildProcess& child : more)
        child.Stop(kStartLimit);

    // 3. Whole outlines of large applications.
    ChildProcess gtk4, firefox, calc;
    if (!gtk4.Start("/usr/bin/gtk4-demo", {}, desktop.AppEnv()))
        return Fail("gtk4-demo did not start");
    // The page's own change comes long after the bench has ended.
    const std::string url = WriteLargePage(desktop.Dir(), kFirefoxRows, 3600 * 1000);
    if (url.empty() || !StartFirefox(desktop, desktop.Dir(), url, &firefox))
        return Fail("Firefox did not start");
    if (!SettledTree(desktop, "Firefox", 4 * kFirefoxRows, kLargeAppLimit))
        return Fail("Firefox's page did not finish loading");
    std::vector<std::string> apps = {kGtkName, "gtk4-demo", "Firefox"};
    if (::access("/usr/bin/soffice", X_OK) == 0) {
        // A sheet of kCalcRows rows of kCalcColumns cells, opened as CSV without the import
        // dialog. LibreOffice shows on the accessibility bus through GTK 3 with the bridge
        // module asked for by name; it answers as "soffice".
        std::string csv;
        for (int r = 0; r < kCalcRows; ++r) {
            for (int c = 0; c < kCalcColumns; ++c)
                csv += (c ? "," : "") + ("r" + std::to_string(r) + "c" + std::to_string(c));
            csv += "\n";
        }
        const std::string sheet = desktop.Dir() + "/sheet.csv";
        zyl::test::EnvList env = desktop.AppEnv();
        env.push_back({"SAL_USE_VCLPLUGIN", "gtk3"});
        env.push_back({"GTK_MODULES", "gail:atk-bridge"});
        env.push_back({"HOME", desktop.Dir()});
        if (zyl::test::WriteFile(sheet, csv) &&
            calc.Start("/usr/bin/soffice",
                       {"--norestore", "--nologo", "--nodefault",
                        "-env:UserInstallation=file://" + desktop.Dir() + "/libreoffice", "--calc",
                        "--infilter=CSV:44,34,76,1", sheet},
                       env) &&
            SettledTree(desktop, "soffice", kCalcNodes, kLargeAppLimit))
            apps.push_back("soffice");
        else
            std::printf("LibreOffice Calc did not come up on the accessibility bus: left out\n");
    } else {
        std::printf("LibreOffice Calc is not installed: left out\n");
    }
    for (const std::string& name : apps) {
        OutlineFigures figures;
        if (!MeasureOutline(desktop, &bridge, name, name == kGtkName ? "gtk4-demo" : kGtkName,
                            rounds, &figures))
            return Fail("the outline of " + name + " could not be measured");
        PrintOutline(figures, rounds);
    }
    StopTree(&firefox);
    StopTree(&calc);
    gtk4.Stop(kStartLimit);
    bridge.Stop(kStartLimit);
    desktop.Stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 5, starts = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage();
            return 0;
        }
        if ((arg == "--rounds" || arg == "--starts") && i + 1 < argc) {
            const int value = std::atoi(argv[++i]);
            if (value < 1)
                return Usage();
            (arg == "--rounds" ? rounds : starts) = value;
        } else {
            return Usage();
        }
    }
    return Run(rounds, starts);
}
