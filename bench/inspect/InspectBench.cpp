// bench_inspect: how long the Inspector takes to load and show a whole tree of thousands of
// objects, next to the walk of `vantrel-send --tree` over the same tree, in the same run.
//
// Usage: bench_inspect [--windows W] [--boxes B] [--views V] [--rounds R]
//   The target is the scripted peer (vantrel-peer, which answers one request at a time and
//   has no outline request, so both read it node by node, with several requests in flight)
//   with W windows (default 10), each holding B boxes (default 10) of V views (default 50).
//   The walk of `vantrel-send --tree` is timed R times (default 3); then
//   `vantrel-inspect --load-all`, headless, is started R times and its status line read for
//   the time it took from its first request until every object was loaded and shown, and for
//   the longest step its window's thread took meanwhile; then for the time until the kinds
//   and labels it asks behind the tree had come too. The medians and their ratios are printed. --help prints the usage; anything else is refused with exit status 2.
// Everything runs in a private runtime directory; the processes are stopped at the end. Exits
// 1 when the walk and the Inspector disagree on the number of objects, or a program does not
// start.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <climits>
#include <spawn.h>
#include <unistd.h>

#include "BenchSupport.h"
#include "MessageBuilder.h"
#include "TreeWalk.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"

extern char** environ;

namespace {

using namespace zyl::vantrel;

using namespace std::chrono_literals;

constexpr const char* kUsage =
    "usage: bench_inspect [--windows W] [--boxes B] [--views V] [--rounds R]\n";
// How long one load may take before the bench gives up on it.
constexpr auto kLoadLimit = 120s;
constexpr int64_t kRequestUs = 1000000;

std::string Sibling(const char* name)
{
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path = n > 0 ? std::string(self, size_t(n)) : std::string();
    return path.substr(0, path.rfind('/') + 1) + name;
}

pid_t Spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    std::vector<std::string> words = args;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

size_t CountNodes(const TreeNode& node)
{
    size_t n = 1;
    for (const TreeNode& child : node.children)
        n += CountNodes(child);
    return n;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The Inspector's status line, or "".
std::string Status(pid_t inspector)
{
    zyl::Message msg;
    std::string bad;
    BuildScriptingMessage(&msg, zyl::kGetProperty,
                          {{"Window", 2, "0"},
                           {"View", 6, "split"},
                           {"View", 6, "TreePane"},
                           {"View", 6, "Status"},
                           {"Label", 1, ""}},
                          &bad);
    zyl::Message reply;
    std::string text;
    if (zyl::Messenger(inspector).SendMessage(msg, &reply, kRequestUs, kRequestUs) == zyl::kOk)
        (void)reply.FindString(zyl::kResultField, &text);
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    int windows = 10;
    int boxes = 10;
    int views = 50;
    int rounds = 3;
    bench::Parsed parsed =
        bench::WantsHelp(argc, argv) ? bench::Parsed::kHelp : bench::Parsed::kRun;
    for (int i = 1; i < argc && parsed == bench::Parsed::kRun; i += 2) {
        int* target = std::strcmp(argv[i], "--windows") == 0  ? &windows
                      : std::strcmp(argv[i], "--boxes") == 0  ? &boxes
                      : std::strcmp(argv[i], "--views") == 0  ? &views
                      : std::strcmp(argv[i], "--rounds") == 0 ? &rounds
                                                              : nullptr;
        if (target == nullptr || i + 1 >= argc || !bench::ParseCount(argv[i + 1], 1000, target))
            parsed = bench::Parsed::kBad;
    }
    if (const int status = bench::UsageStatus(parsed, kUsage); status >= 0)
        return status;

    std::string dir;
    if (!bench::EnterPrivateRuntimeDir("/tmp/bench-inspect-XXXXXX", &dir)) {
        std::perror("bench_inspect: runtime directory");
        return 1;
    }
    setenv("ZYL_DISPLAY", "headless", 1);
    std::string scenario = "app \"Big Peer\"\n";
    for (int w = 0; w < windows; ++w) {
        scenario += "window \"W" + std::to_string(w) + "\"\n";
        for (int b = 0; b < boxes; ++b) {
            scenario += "  view \"box" + std::to_string(b) + "\"\n";
            for (int v = 0; v < views; ++v)
                scenario += "    view \"v" + std::to_string(v) + "\"\n";
        }
    }
    const std::string scenarioPath = dir + "/big.scn";
    FILE* file = std::fopen(scenarioPath.c_str(), "w");
    if (file == nullptr || std::fputs(scenario.c_str(), file) < 0 || std::fclose(file) != 0) {
        std::perror("bench_inspect: scenario");
        return 1;
    }
    std::vector<pid_t> children;
    const pid_t peer = Spawn({Sibling("vantrel-peer"), scenarioPath});
    if (peer <= 0 || !bench::WaitRegistered(1, 10s)) {
        std::fprintf(stderr, "bench_inspect: the peer did not start\n");
        return 1;
    }
    children.push_back(peer);

    std::vector<double> crawlMs;
    size_t crawlNodes = 0;
    for (int r = 0; r < rounds; ++r) {
        const auto start = bench::Clock::now();
        const std::vector<AppWalk> walks = WalkApplications({peer}, kRequestUs);
        if (walks.size() != 1 || !walks[0].named) {
            std::fprintf(stderr, "bench_inspect: the walk failed: %s\n",
                         walks.empty() ? "nothing" : zyl::StatusText(walks[0].failure));
            bench::ReapChildren(children, 2s);
            return 1;
        }
        crawlMs.push_back(bench::Micros(bench::Clock::now() - start) / 1000.0);
        crawlNodes = CountNodes(walks[0].tree.root);
    }

    std::vector<double> loadMs;
    std::vector<double> stepMs;
    std::vector<double> detailsMsAll;
    std::vector<double> detailsStepMs;
    size_t loaded = 0;
    for (int r = 0; r < rounds; ++r) {
        const pid_t inspector =
            Spawn({Sibling("vantrel-inspect"), "--load-all", std::to_string(peer)});
        if (inspector <= 0) {
            std::fprintf(stderr, "bench_inspect: vantrel-inspect did not start\n");
            bench::ReapChildren(children, 2s);
            return 1;
        }
        const auto deadline = bench::Clock::now() + kLoadLimit;
        std::string status;
        unsigned long objects = 0;
        double ms = 0;
        double step = 0;
        double detailsMs = 0;
        double detailsStep = 0;
        // The tree is shown first; the kinds and labels asked behind it follow, and the
        // status line says when they have all come.
        while (bench::Clock::now() < deadline) {
            status = Status(inspector);
            if (std::sscanf(status.c_str(),
                            "Loaded %lu objects in %lf ms; the window's longest step took %lf ms"
                            "; kinds and labels by %lf ms (longest step %lf ms)",
                            &objects, &ms, &step, &detailsMs, &detailsStep) == 5)
                break;
            std::this_thread::sleep_for(20ms);
        }
        (void)zyl::Messenger(inspector).SendMessage(zyl::Message(zyl::kQuitRequested), kRequestUs);
        bench::ReapChildren({inspector}, 5s);
        if (objects == 0) {
            std::fprintf(stderr, "bench_inspect: no whole load reported (\"%s\")\n",
                         status.c_str());
            bench::ReapChildren(children, 2s);
            return 1;
        }
        loadMs.push_back(ms);
        stepMs.push_back(step);
        detailsMsAll.push_back(detailsMs);
        detailsStepMs.push_back(detailsStep);
        loaded = objects;
    }
    (void)zyl::Messenger(peer).SendMessage(zyl::Message(zyl::kQuitRequested), kRequestUs);
    bench::ReapChildren(children, 5s);

    const double crawl = Median(crawlMs);
    const double load = Median(loadMs);
    std::printf("objects: %zu (vantrel-send --tree) %zu (Inspector)\n", crawlNodes, loaded);
    std::printf("vantrel-send --tree walk: %.1f ms (median of %d)\n", crawl, rounds);
    std::printf("Inspector whole load, shown: %.1f ms (median of %d); its window's longest "
                "step: %.1f ms (median)\n",
                load, rounds, Median(stepMs));
    std::printf("ratio Inspector / vantrel-send --tree: %.2f\n", load / crawl);
    std::printf("Inspector with every kind and label: %.1f ms (median); its window's longest "
                "step: %.1f ms (median); ratio %.2f\n",
                Median(detailsMsAll), Median(detailsStepMs), Median(detailsMsAll) / crawl);
    return crawlNodes == loaded ? 0 : 1;
}
