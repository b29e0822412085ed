// bench_crawl: how long the browser's crawl takes against real peer processes, next to the raw
// floor of one Unix-socket round trip between two processes measured in the same run.
//
// Usage: bench_crawl [--apps N] [--windows W] [--views V] [--rounds R] [--pings P]
//   defaults: 50 applications of 5 windows with 10 views each (3,100 requests a crawl),
//   5 timed crawls, 20,000 round trips for each floor. Every count is a whole number of at
//   least 1; --help prints the usage, anything else is refused with exit status 2.
// It also prints the CPU time the peers spent per request during the later crawls next to
// what a raw-socket server spends per round trip of the floor.
//
// Everything runs in a private runtime directory (XDG_RUNTIME_DIR is pointed at a fresh one);
// the peers are stopped and the directory removed at the end. The crawl is ScriptView::FillList
// itself, run in this process's main thread before its application loop runs, as in `vantrel`.
// Beside the raw floor it measures the platform's own round trip (the same request sent to one
// peer again and again), which tells the crawl's share from the messaging's.
// Exits 1 when the crawl does not list exactly what the peers hold, or the peers do not start.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BenchSupport.h"
#include "ScriptView.h"
#include "messaging/AppRegistry.h"
#include "messaging/Application.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"

namespace {

using bench::Clock;
using bench::Micros;

// How long the peers may take to start and register, all of them together.
constexpr auto kStartLimit = std::chrono::seconds(60);
// How long a stopped peer may take to end before it is killed.
constexpr std::chrono::milliseconds kStopLimit = std::chrono::seconds(10);
// Crawls with no other application: many, since each is short.
constexpr int kEmptyRounds = 50;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Options {
    int apps = 50;
    int windows = 5;
    int views = 10;
    int rounds = 5;
    int pings = 20000;
};

constexpr const char* kUsage =
    "usage: bench_crawl [--apps N] [--windows W] [--views V] [--rounds R] [--pings P]\n"
    "  --apps N     peer applications (1 to 500, default 50)\n"
    "  --windows W  windows of each (1 to 100, default 5)\n"
    "  --views V    views of each window (1 to 1000, default 10)\n"
    "  --rounds R   timed crawls (1 to 1000, default 5)\n"
    "  --pings P    round trips of each floor (1 to 100000000, default 20000)\n";

using bench::Parsed;

Parsed ParseOptions(int argc, char** argv, Options* options)
{
    if (bench::WantsHelp(argc, argv))
        return Parsed::kHelp;
    // Every option takes a value: the options stand at every other argument.
    for (int i = 1; i < argc; i += 2) {
        const std::string arg = argv[i];
        struct Option {
            const char* name;
            int* value;
            long max;  // peers: one connection each, under an application's cap
        };
        const Option known[] = {{"--apps", &options->apps, 500},
                                {"--windows", &options->windows, 100},
                                {"--views", &options->views, 1000},
                                {"--rounds", &options->rounds, 1000},
                                {"--pings", &options->pings, 100000000}};
        const Option* option = nullptr;
        for (const Option& o : known) {
            if (arg == o.name)
                option = &o;
        }
        if (!option) {
            std::fprintf(stderr, "bench_crawl: unknown argument: %s\n", argv[i]);
            return Parsed::kBad;
        }
        if (i + 1 >= argc || !bench::ParseCount(argv[i + 1], option->max, option->value)) {
            std::fprintf(stderr, "bench_crawl: %s wants a count from 1 to %ld\n", option->name,
                         option->max);
            return Parsed::kBad;
        }
    }
    return Parsed::kRun;
}

// Nanoseconds a process has run on a CPU (all its threads), from /proc; -1 when unreadable.
long long CpuNanosOfAll(const std::vector<pid_t>& pids)
{
    long long total = 0;
    for (pid_t pid : pids) {
        const long long ns = bench::ProcessCpuNanos(pid);
        if (ns < 0)
            return -1;
        total += ns;
    }
    return total;
}

std::string Scenario(int windows, int views)
{
    std::string text = "app \"Bench\"\n";
    for (int w = 0; w < windows; ++w) {
        text += "window \"Window " + std::to_string(w) + "\"\n";
        for (int v = 0; v < views; ++v)
            text += "  view \"view " + std::to_string(v) + "\"\n";
    }
    return text;
}

bool WriteFile(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// Starts a child that dies with us; its output goes to /dev/null.
pid_t Spawn(const std::vector<std::string>& args)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

void StopAll(std::vector<pid_t>& pids)
{
    for (pid_t pid : pids)
        kill(pid, SIGTERM);
    bench::ReapChildren(pids, kStopLimit);
    pids.clear();
}

void RemoveTree(const std::string& path)
{
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            std::string child = path + "/" + name;
            struct stat st;
            if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                RemoveTree(child);
            else
                unlink(child.c_str());
        }
        closedir(d);
    }
    rmdir(path.c_str());
}

// The raw floor: a length-prefixed frame of the request's bytes goes to another process over a
// Unix stream socket, which answers with a frame of the reply's bytes. It runs in blocks of
// 1,000 round trips between the crawls, so that the floor and the crawls see the same machine,
// each time with a server process of its own: where the scheduler puts one pair of processes
// moves its figure by a tenth or more, and a crawl spreads over fifty peers.
class RawFloor {
public:
    RawFloor(const std::string& request, const std::string& reply) : fReply(reply)
    {
        uint32_t size = uint32_t(request.size());
        fFrame.assign(reinterpret_cast<char*>(&size), sizeof size);
        fFrame += request;
    }

    // `pings` more round trips, in blocks, with a fresh server.
    void Run(int pings)
    {
        // Answers each length-prefixed frame with one of the reply's bytes, until the bench
        // hangs up.
        const auto serve = [reply = fReply](int fd) {
            std::string in;
            for (;;) {
                uint32_t size;
                if (!bench::ReadAll(fd, reinterpret_cast<char*>(&size), sizeof size))
                    return;
                in.resize(size);
                if (!bench::ReadAll(fd, in.data(), size))
                    return;
                uint32_t out = uint32_t(reply.size());
                std::string frame(reinterpret_cast<char*>(&out), sizeof out);
                frame += reply;
                if (!bench::WriteAll(fd, frame.data(), frame.size()))
                    return;
            }
        };
        bench::RawServer server;
        if (!bench::StartRawServer(serve, &server)) {
            fOk = false;
            return;
        }
        constexpr int kBlock = 1000;
        const long long cpuBefore = bench::ProcessCpuNanos(server.pid);
        for (int done = 0; fOk && done < pings;) {
            const int n = std::min(kBlock, pings - done);
            const auto start = Clock::now();
            for (int i = 0; fOk && i < n; ++i) {
                uint32_t answer;
                fOk = bench::WriteAll(server.fd, fFrame.data(), fFrame.size()) &&
                      bench::ReadAll(server.fd, reinterpret_cast<char*>(&answer), sizeof answer);
                if (fOk) {
                    fIn.resize(answer);
                    fOk = bench::ReadAll(server.fd, fIn.data(), answer);
                }
            }
            fBlocks.push_back(Micros(Clock::now() - start) / n);
            done += n;
        }
        const long long cpuAfter = bench::ProcessCpuNanos(server.pid);
        bench::StopRawServer(&server);
        if (cpuBefore < 0 || cpuAfter < 0)
            fCpuKnown = false;
        fCpuNs += cpuAfter - cpuBefore;
        fPings += pings;
    }

    // Microseconds per round trip, median of the blocks; -1 after a failure.
    double PerRoundTrip() const { return fOk && !fBlocks.empty() ? Median(fBlocks) : -1; }
    // The server's CPU time per round trip, in microseconds; -1 when unknown.
    double ServerCpu() const
    {
        return fCpuKnown && fPings > 0 ? double(fCpuNs) / 1000 / fPings : -1;
    }

private:
    std::string fReply;
    bool fOk = true;
    std::string fFrame;
    std::string fIn;
    std::vector<double> fBlocks;
    long long fCpuNs = 0;
    bool fCpuKnown = true;
    long fPings = 0;
};

// The platform's own round trip: one synchronous request to one peer, repeated. Microseconds
// per request, median of blocks of 1,000; shows how much of a crawl request is messaging alone.
double PlatformRoundTrip(pid_t peer, const zyl::Message& request, int pings)
{
    zyl::Messenger target(peer);
    zyl::Message reply;
    std::vector<double> blocks;
    constexpr int kBlock = 1000;
    for (int done = 0; done < pings;) {
        const int n = std::min(kBlock, pings - done);
        const auto start = Clock::now();
        for (int i = 0; i < n; ++i) {
            const zyl::status_t status = target.SendMessage(request, &reply, 1000000, 1000000);
            if (status != zyl::kOk) {
                std::fprintf(stderr, "bench_crawl: request to %d failed: %s\n", int(peer),
                             zyl::StatusText(status));
                return -1;
            }
        }
        blocks.push_back(Micros(Clock::now() - start) / n);
        done += n;
    }
    return Median(blocks);
}

// One crawl into a fresh list (not in a window, as the bench has none): its time and entries.
double Crawl(int* entries)
{
    ScriptView list(zyl::Rect(0, 0, 160, 200), "ScriptView");
    const auto start = Clock::now();
    list.FillList();
    const double us = Micros(Clock::now() - start);
    *entries = list.CountItems();
    return us;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (const int status = bench::UsageStatus(ParseOptions(argc, argv, &options), kUsage);
        status >= 0)
        return status;

    std::string runtimeDir;
    if (!bench::EnterPrivateRuntimeDir("/tmp/vantrel-bench-XXXXXX", &runtimeDir)) {
        std::fprintf(stderr, "bench_crawl: cannot make a runtime directory: %s\n",
                     std::strerror(errno));
        return 1;
    }

    int result = 0;
    std::vector<pid_t> peers;
    {
        zyl::Application app("application/x-vnd.Zyl-Tarn.CrawlBench");
        if (app.InitCheck() != zyl::kOk) {
            std::fprintf(stderr, "bench_crawl: the platform does not start: %s\n",
                         zyl::StatusText(app.InitCheck()));
            RemoveTree(runtimeDir);
            return 1;
        }

        // 1. Start-up with no other application: only this one is registered, and asking it
        // fails at once since its loop does not run.
        std::vector<double> empty;
        for (int i = 0; i < kEmptyRounds; ++i) {
            int entries = 0;
            empty.push_back(Crawl(&entries));
            if (entries != 0) {
                std::fprintf(stderr, "bench_crawl: %d entries with no other application\n",
                             entries);
                result = 1;
            }
        }
        std::printf("crawl with no other application: median %.3f ms, max %.3f ms over %d crawls "
                    "(target: under 100 ms)\n",
                    Median(empty) / 1000, *std::max_element(empty.begin(), empty.end()) / 1000,
                    kEmptyRounds);

        // 2. The peers.
        const std::string scenario = runtimeDir + "/bench.scn";
        if (!WriteFile(scenario, Scenario(options.windows, options.views))) {
            std::fprintf(stderr, "bench_crawl: cannot write %s\n", scenario.c_str());
            RemoveTree(runtimeDir);
            return 1;
        }
        std::string self(4096, '\0');
        ssize_t len = readlink("/proc/self/exe", self.data(), self.size() - 1);
        self.resize(len > 0 ? size_t(len) : 0);
        const std::string peerPath = self.substr(0, self.rfind('/') + 1) + "vantrel-peer";
        for (int i = 0; i < options.apps; ++i)
            peers.push_back(Spawn({peerPath, scenario}));
        const auto end = Clock::now() + kStartLimit;
        std::vector<pid_t> registered;
        while (Clock::now() < end) {
            registered.clear();
            // Unreadable for now: the list stays empty and the loop tries again.
            (void)zyl::AppRegistry().GetAppList(&registered);
            if (registered.size() == size_t(options.apps) + 1)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (registered.size() != size_t(options.apps) + 1) {
            std::fprintf(stderr, "bench_crawl: %zu of %d peers registered\n",
                         registered.empty() ? 0 : registered.size() - 1, options.apps);
            result = 1;
        } else {
            const long requests =
                long(options.apps) * (2 + long(options.windows) * (2 + options.views));
            const long expected =
                long(options.apps) * (1 + long(options.windows) * (1 + options.views));
            // The floor, with the bytes of a typical request (a view's name) and its reply.
            zyl::Message request(zyl::kGetProperty);
            // Fixed names and small values cannot fail.
            (void)request.AddSpecifier("InternalName");
            (void)request.AddSpecifier("View", 0);
            (void)request.AddSpecifier("Window", 0);
            zyl::Message reply(zyl::kReply);
            (void)reply.AddString(zyl::kResultField, "view 0");
            std::string requestBytes;
            std::string replyBytes;
            request.Flatten(&requestBytes);
            reply.Flatten(&replyBytes);
            RawFloor floorRun(requestBytes, replyBytes);

            std::vector<double> crawls;
            double cold = 0;
            long long peersCpu = 0;
            for (int r = 0; r <= options.rounds; ++r) {
                if (r > 0)  // the floor's share, just before each timed crawl
                    floorRun.Run(std::max(1, options.pings / options.rounds));
                int entries = 0;
                const long long cpuBefore = CpuNanosOfAll(peers);
                double us = Crawl(&entries);
                const long long cpuAfter = CpuNanosOfAll(peers);
                if (r > 0)
                    peersCpu = cpuBefore < 0 || cpuAfter < 0 || peersCpu < 0
                                   ? -1
                                   : peersCpu + (cpuAfter - cpuBefore);
                if (entries != expected) {
                    std::fprintf(stderr, "bench_crawl: %d entries listed, %ld expected\n", entries,
                                 expected);
                    result = 1;
                }
                if (r == 0)
                    cold = us;
                else
                    crawls.push_back(us);
            }
            const double warm = Median(crawls);

            const double floor = floorRun.PerRoundTrip();
            const double rawServerCpu = floorRun.ServerCpu();
            const double peerCpu =
                peersCpu < 0 ? -1 : double(peersCpu) / 1000 / (double(requests) * options.rounds);
            const double platform = PlatformRoundTrip(peers[0], request, options.pings);

            std::printf(
                "crawl: %d applications x %d windows x %d views: %ld requests, %ld entries\n",
                options.apps, options.windows, options.views, requests, expected);
            std::printf("  first crawl (connects included): %.1f ms, %.2f us a request\n",
                        cold / 1000, cold / requests);
            std::printf("  later crawls: median %.1f ms over %d, %.2f us a request\n", warm / 1000,
                        options.rounds, warm / requests);
            std::printf("raw round trip (%zu-byte request, %zu-byte reply, two processes, Unix "
                        "stream socket): "
                        "%.2f us\n",
                        requestBytes.size(), replyBytes.size(), floor);
            std::printf("platform round trip (the same request to one peer, "
                        "Messenger::SendMessage): %.2f us\n",
                        platform);
            if (floor > 0)
                std::printf(
                    "ratio per request to the raw floor: first crawl %.2f, later crawls %.2f, "
                    "platform round trip %.2f (target for later crawls: at most 1.5)\n",
                    cold / requests / floor, warm / requests / floor, platform / floor);
            std::printf("CPU time per request: the peers %.2f us (later crawls), a raw-socket "
                        "server %.2f us",
                        peerCpu, rawServerCpu);
            if (peerCpu > 0 && rawServerCpu > 0)
                std::printf(", ratio %.2f (target: at most 2)", peerCpu / rawServerCpu);
            std::printf("\n");
        }
        StopAll(peers);
    }
    RemoveTree(runtimeDir);
    return result;
}
