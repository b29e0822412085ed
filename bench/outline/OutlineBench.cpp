// bench_outline: how long one outline request ('PGET' "Outline") takes to read a whole
// application, next to the walk that reads the same tree with one request per property and
// node (its name, then its number of children, as the browser's crawl and `vantrel-send
// --tree` do), one request at a time, in the same run over the same reused connection.
//
// Usage: bench_outline [--windows W] [--views V] [--rounds R]
//   Two targets: the sample application (vantrel-demo, headless), and a generated headless
//   application of W windows (default 5) with V views each (default 200), in groups of ten
//   under a box per group. Each walk and each outline is timed R times (default 50); the
//   medians are printed with their ratio. --help prints the usage; anything else is refused
//   with exit status 2.
// Everything runs in a private runtime directory (XDG_RUNTIME_DIR is pointed at a fresh one);
// the applications are stopped and the directory removed at the end. Exits 1 when the walk
// and the outline disagree on the number of nodes, or an application does not start.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "BenchSupport.h"
#include "interface/Box.h"
#include "interface/View.h"
#include "interface/Window.h"
#include "messaging/Application.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"

namespace {

using bench::Clock;
using bench::Micros;

constexpr int64_t kTimeoutUs = 1000000;  // the tool's own time-outs: 1 s each
// How long the applications may take to start and show their windows.
constexpr auto kStartLimit = std::chrono::seconds(30);
// How long a stopped application may take to end before it is killed.
constexpr std::chrono::milliseconds kStopLimit = std::chrono::seconds(10);
constexpr int kViewsPerGroup = 10;

struct Options {
    int windows = 5;
    int views = 200;
    int rounds = 50;
};

constexpr const char* kUsage =
    "usage: bench_outline [--windows W] [--views V] [--rounds R]\n"
    "  --windows W  windows of the generated application (1 to 100, default 5)\n"
    "  --views V    views of each of its windows (1 to 10000, default 200)\n"
    "  --rounds R   timed walks and outlines of each target (1 to 10000, default 50)\n";

bench::Parsed ParseOptions(int argc, char** argv, Options* options)
{
    if (bench::WantsHelp(argc, argv))
        return bench::Parsed::kHelp;
    struct Option {
        const char* name;
        long max;
        int* value;
    };
    const Option known[] = {{"--windows", 100, &options->windows},
                            {"--views", 10000, &options->views},
                            {"--rounds", 10000, &options->rounds}};
    for (int i = 1; i < argc; i += 2) {
        const Option* option = nullptr;
        for (const Option& o : known) {
            if (std::strcmp(argv[i], o.name) == 0)
                option = &o;
        }
        if (!option) {
            std::fprintf(stderr, "bench_outline: unknown argument: %s\n", argv[i]);
            return bench::Parsed::kBad;
        }
        if (i + 1 >= argc || !bench::ParseCount(argv[i + 1], option->max, option->value)) {
            std::fprintf(stderr, "bench_outline: %s wants a count from 1 to %ld\n", option->name,
                         option->max);
            return bench::Parsed::kBad;
        }
    }
    return bench::Parsed::kRun;
}

// The generated application, in a child that dies with the bench.
pid_t StartGenerated(const Options& options)
{
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::setenv("ZYL_DISPLAY", "headless", 1);
    {
        zyl::Application app("application/x-vnd.Zyl-Tarn.OutlineBench");
        if (app.InitCheck() != zyl::kOk)
            ::_exit(2);
        for (int w = 0; w < options.windows; ++w) {
            auto* window =
                new zyl::Window(zyl::Rect(0, 0, 400, 400), ("Window " + std::to_string(w)).c_str(),
                                zyl::kTitledWindow, zyl::kNotZoomable);
            zyl::Box* group = nullptr;
            for (int v = 0; v < options.views; ++v) {
                if (v % kViewsPerGroup == 0) {
                    group = new zyl::Box(zyl::Rect(0, 0, 100, 100),
                                         ("group " + std::to_string(v / kViewsPerGroup)).c_str());
                    window->AddChild(group);
                }
                group->AddChild(new zyl::View(zyl::Rect(0, 0, 10, 10),
                                              ("view " + std::to_string(v)).c_str(),
                                              zyl::kFollowLeftTop, 0));
            }
            window->Show();
        }
        // It only refuses a loop that already runs.
        (void)app.Run();
    }
    ::_exit(0);
}

pid_t StartDemo(const std::string& path)
{
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::setenv("ZYL_DISPLAY", "headless", 1);
    ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
}

// Sends and returns the reply's "result" message, string or int32; false on any failure.
bool Ask(const zyl::Messenger& to, const zyl::Message& request, zyl::Message* reply)
{
    return to.SendMessage(request, reply, kTimeoutUs, kTimeoutUs) == zyl::kOk &&
           reply->what == zyl::kReply;
}

struct Step {
    const char* property;
    int32_t index;
};

zyl::Message Request(uint32_t what, const char* property, const std::vector<Step>& path)
{
    zyl::Message msg(what);
    // Fixed names and small numbers: no add can fail.
    (void)msg.AddSpecifier(property);
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        (void)msg.AddSpecifier(it->property, it->index);
    return msg;
}

// Reads one node (its name, then its number of children) and its subtree; counts the nodes
// and the requests. False when a request fails.
bool WalkNode(const zyl::Messenger& app, std::vector<Step>* path, const char* nameProperty,
              const char* childProperty, long* nodes, long* requests)
{
    zyl::Message reply;
    std::string name;
    int32_t count = 0;
    if (!Ask(app, Request(zyl::kGetProperty, nameProperty, *path), &reply) ||
        reply.FindString(zyl::kResultField, &name) != zyl::kOk)
        return false;
    if (!Ask(app, Request(zyl::kCountProperties, childProperty, *path), &reply) ||
        reply.FindInt32(zyl::kResultField, &count) != zyl::kOk)
        return false;
    *requests += 2;
    ++*nodes;
    for (int32_t i = 0; i < count; ++i) {
        path->push_back({path->empty() ? "Window" : "View", i});
        const bool ok = WalkNode(app, path, path->size() == 1 ? "Title" : "InternalName", "View",
                                 nodes, requests);
        path->pop_back();
        if (!ok)
            return false;
    }
    return true;
}

bool Walk(const zyl::Messenger& app, long* nodes, long* requests)
{
    std::vector<Step> path;
    *nodes = 0;
    *requests = 0;
    return WalkNode(app, &path, "Name", "Window", nodes, requests);
}

// One outline of the whole application; the number of nodes, or -1.
long Outline(const zyl::Messenger& app)
{
    zyl::Message request(zyl::kGetProperty);
    (void)request.AddInt32("depth", 64);  // a fixed name: cannot fail
    (void)request.AddSpecifier("Outline");
    zyl::Message reply;
    zyl::Message result;
    bool truncated = true;
    zyl::type_code type = 0;
    int32_t count = 0;
    if (!Ask(app, request, &reply) || reply.FindMessage(zyl::kResultField, &result) != zyl::kOk ||
        result.FindBool("truncated", &truncated) != zyl::kOk || truncated ||
        result.GetInfo("name", &type, &count) != zyl::kOk)
        return -1;
    return count;
}

// Waits until the application answers a whole, complete outline of `nodes` nodes or more.
bool WaitReady(const zyl::Messenger& app, long nodes)
{
    const auto deadline = Clock::now() + kStartLimit;
    while (Clock::now() < deadline) {
        if (Outline(app) >= nodes)
            return true;
        ::usleep(20000);
    }
    return false;
}

// Times R walks and R outlines of one target and prints a line; false when they disagree.
bool Measure(const char* label, const zyl::Messenger& app, int rounds)
{
    long nodes = 0;
    long requests = 0;
    std::vector<double> walks;
    std::vector<double> outlines;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = Clock::now();
        if (!Walk(app, &nodes, &requests)) {
            std::fprintf(stderr, "bench_outline: %s: a walk request failed\n", label);
            return false;
        }
        const auto t1 = Clock::now();
        const long outlined = Outline(app);
        const auto t2 = Clock::now();
        if (outlined != nodes) {
            std::fprintf(stderr, "bench_outline: %s: the walk found %ld nodes, the outline %ld\n",
                         label, nodes, outlined);
            return false;
        }
        walks.push_back(Micros(t1 - t0));
        outlines.push_back(Micros(t2 - t1));
    }
    const double walk = bench::Median(walks);
    const double outline = bench::Median(outlines);
    std::printf("%-10s %6ld nodes  walk %6ld requests %10.0f us   outline 1 request %8.0f us   "
                "outline/walk %.4f\n",
                label, nodes, requests, walk, outline, walk > 0 ? outline / walk : 0.0);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string runtimeDir;
    if (const int status =
            bench::Begin(ParseOptions(argc, argv, &options), kUsage, "/tmp/bench-outline-XXXXXX",
                         "bench_outline: private runtime directory", &runtimeDir);
        status >= 0)
        return status;
    std::string self(4096, '\0');
    const ssize_t len = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    self.resize(len > 0 ? size_t(len) : 0);
    const std::string demoPath = self.substr(0, self.rfind('/') + 1) + "vantrel-demo";

    std::vector<pid_t> children{StartDemo(demoPath), StartGenerated(options)};
    const zyl::Messenger demo(children[0]);
    const zyl::Messenger generated(children[1]);
    const long generatedNodes =
        1 + options.windows *
                (1 + options.views + (options.views + kViewsPerGroup - 1) / kViewsPerGroup);
    int status = 0;
    if (!WaitReady(demo, 3) || !WaitReady(generated, generatedNodes)) {
        std::fprintf(stderr, "bench_outline: the applications did not start in time\n");
        status = 1;
    } else {
        std::printf("median of %d rounds; walk = 2 requests per node, one at a time\n",
                    options.rounds);
        if (!Measure("demo", demo, options.rounds) ||
            !Measure("generated", generated, options.rounds))
            status = 1;
    }
    bench::StopAll(children, kStopLimit);
    bench::RemoveTree(runtimeDir);
    return status;
}
