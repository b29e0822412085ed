// bench_crawl: how long the browser's crawl takes against real peer processes, next to raw
// crawls of the same shape measured in turn with it, in the same run.
//
// Usage: bench_crawl [--apps N] [--windows W] [--views V] [--rounds R] [--pings P]
//   defaults: 50 applications of 5 windows with 10 views each (3,100 requests a crawl),
//   5 timed rounds, 20,000 platform round trips. Every count is a whole number of at least 1;
//   --help prints the usage, anything else is refused with exit status 2.
//
// Each round runs four crawls in turn:
//   - the crawl one application at a time (CrawlRegisteredApplications with a bound of 1: the
//     browser's crawl before it overlapped its requests);
//   - the raw crawl of the same shape: one client thread, as many raw server processes as
//     there are peers, the same requests in the same order, each a frame of the same size
//     (the transport's 32-byte header and the flattened request, answered by the header and
//     the flattened reply the peer gave), over Unix stream sockets;
//   - the browser's crawl (ScriptView::FillList, kMaxAppsAskedAtOnce applications at once);
//   - the raw crawl with the same overlap: as many client threads, each taking the next server.
// Both platform crawls read the registry as they go, and their times include that reading.
// It prints the medians over the rounds, the same-run ratios and the CPU time per request of
// each side (the peers or raw servers, and this process).
//
// Everything runs in a private runtime directory (XDG_RUNTIME_DIR is pointed at a fresh one);
// the peers and servers are stopped and the directory removed at the end. The crawls run in this
// process's main thread before its application loop runs, as in `vantrel`. Beside them it
// measures the platform's own round trip (one request sent to one peer again and again).
// Exits 1 when a crawl does not list exactly what the peers hold, or the peers do not start.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "BenchSupport.h"
#include "Crawl.h"
#include "ScriptView.h"
#include "interface/ListItem.h"
#include "messaging/AppRegistry.h"
#include "messaging/Application.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"

namespace {

using namespace zyl::vantrel;

using bench::Clock;
using bench::Median;
using bench::Micros;

// How long the peers may take to start and register, all of them together.
constexpr auto kStartLimit = std::chrono::seconds(60);
// Crawls with no other application: many, since each is short.
constexpr int kEmptyRounds = 50;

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
    "  --rounds R   timed rounds of the four crawls (1 to 1000, default 5)\n"
    "  --pings P    platform round trips (1 to 100000000, default 20000)\n";

bench::Parsed ParseOptions(int argc, char** argv, Options* options)
{
    // Peers: one connection each, under an application's cap.
    return bench::ParseArguments(argc, argv, "bench_crawl",
                                 {bench::IntOption("--apps", 1, 500, &options->apps),
                                  bench::IntOption("--windows", 1, 100, &options->windows),
                                  bench::IntOption("--views", 1, 1000, &options->views),
                                  bench::IntOption("--rounds", 1, 1000, &options->rounds),
                                  bench::IntOption("--pings", 1, 100000000, &options->pings)});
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

// The frames of one application's crawl, in the crawl's order: each request as the transport
// sends it (a 32-byte header, then the flattened message) and the reply the peer gave.
struct CrawlFrames {
    std::vector<std::string> requests;
    std::vector<std::string> replies;
};

// The transport's frame size for `msg`, with the length in the first four bytes of the header
// (all the raw crawl reads of it).
std::string RawFrame(const zyl::Message& msg)
{
    std::string payload;
    msg.Flatten(&payload);
    constexpr size_t kHeaderSize = 32;  // the transport's frame header
    std::string frame(kHeaderSize, '\0');
    const uint32_t size = uint32_t(payload.size());
    std::memcpy(frame.data(), &size, sizeof size);
    return frame + payload;
}

// The crawl's requests to one peer, in its order, sent once through the platform to learn the
// replies. Fixed names and small indexes cannot fail.
bool CaptureFrames(pid_t peer, int windows, int views, CrawlFrames* frames)
{
    std::vector<zyl::Message> requests;
    const auto add = [&](uint32_t what, std::vector<std::pair<const char*, int32_t>> specs) {
        zyl::Message request(what);
        for (const auto& [property, index] : specs) {
            if (index < 0)
                (void)request.AddSpecifier(property);
            else
                (void)request.AddSpecifier(property, index);
        }
        requests.push_back(std::move(request));
    };
    add(zyl::kGetProperty, {{"Name", -1}});
    add(zyl::kCountProperties, {{"Window", -1}});
    for (int w = 0; w < windows; ++w) {
        add(zyl::kGetProperty, {{"Title", -1}, {"Window", w}});
        add(zyl::kCountProperties, {{"View", -1}, {"Window", w}});
        for (int v = 0; v < views; ++v)
            add(zyl::kGetProperty, {{"InternalName", -1}, {"View", v}, {"Window", w}});
    }
    const zyl::Messenger target(peer);
    for (const zyl::Message& request : requests) {
        zyl::Message reply;
        if (target.SendMessage(request, &reply, 1000000, 1000000) != zyl::kOk)
            return false;
        frames->requests.push_back(RawFrame(request));
        frames->replies.push_back(RawFrame(reply));
    }
    return true;
}

// Raw servers, one process each, that answer the frames of one application's crawl in turn,
// over and over, with the peer's replies; and the raw crawls against them.
class RawCrawl {
public:
    explicit RawCrawl(const CrawlFrames& frames) : fFrames(frames) {}
    ~RawCrawl()
    {
        for (bench::RawServer& server : fServers) {
            ::close(server.fd);
            // A later server holds the bench's ends of the earlier ones: closing ours does not
            // end them.
            ::kill(server.pid, SIGKILL);
            ::waitpid(server.pid, nullptr, 0);
        }
    }

    bool Start(int servers)
    {
        // Reads into a buffer made before the fork, so the child allocates nothing (another
        // thread may hold the allocator's lock at the fork).
        fServeBuffer.resize(kMaxFrame);
        const auto serve = [this](int fd) {
            std::vector<char>& in = fServeBuffer;
            for (size_t next = 0;; next = (next + 1) % fFrames.replies.size()) {
                uint32_t size;
                if (!bench::ReadAll(fd, in.data(), 32))
                    return;
                std::memcpy(&size, in.data(), sizeof size);
                if (size > in.size() || !bench::ReadAll(fd, in.data(), size))
                    return;
                const std::string& reply = fFrames.replies[next];
                if (!bench::WriteAll(fd, reply.data(), reply.size()))
                    return;
            }
        };
        for (int i = 0; i < servers; ++i) {
            bench::RawServer server;
            if (!bench::StartRawServer(serve, &server))
                return false;
            fServers.push_back(server);
        }
        return true;
    }

    // One crawl of every server, `atOnce` of them at a time; false when a server failed.
    bool Run(int atOnce)
    {
        std::atomic<size_t> next{0};
        std::atomic<bool> ok{true};
        const auto work = [&] {
            std::vector<char> in(kMaxFrame);
            for (size_t i = next++; i < fServers.size() && ok; i = next++) {
                const int fd = fServers[i].fd;
                for (const std::string& request : fFrames.requests) {
                    uint32_t size = 0;
                    if (!bench::WriteAll(fd, request.data(), request.size()) ||
                        !bench::ReadAll(fd, in.data(), 32) ||
                        (std::memcpy(&size, in.data(), sizeof size), size > in.size()) ||
                        !bench::ReadAll(fd, in.data(), size)) {
                        ok = false;
                        return;
                    }
                }
            }
        };
        std::vector<std::thread> helpers;
        for (int k = 1; k < atOnce && size_t(k) < fServers.size(); ++k)
            helpers.emplace_back(work);
        work();
        for (std::thread& helper : helpers)
            helper.join();
        return ok;
    }

    std::vector<pid_t> Pids() const
    {
        std::vector<pid_t> pids;
        for (const bench::RawServer& server : fServers)
            pids.push_back(server.pid);
        return pids;
    }

private:
    // Far above the frames of a crawl, which carry a name or a count.
    static constexpr size_t kMaxFrame = 1 << 16;
    const CrawlFrames& fFrames;
    std::vector<bench::RawServer> fServers;
    std::vector<char> fServeBuffer;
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

// CPU time of this process, all its threads (ended ones included), in nanoseconds.
long long OwnCpuNanos()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

// One timed crawl's figures.
struct Sample {
    double us = 0;           // wall time
    long long serverNs = 0;  // the peers' or raw servers' CPU time; -1: unknown
    long long clientNs = 0;  // this process's CPU time
};

// Times `crawl`, with the CPU time of `servers` and of this process around it.
template <typename Crawl>
Sample Measure(const std::vector<pid_t>& servers, Crawl&& crawl)
{
    Sample sample;
    const long long serverBefore = CpuNanosOfAll(servers);
    const long long clientBefore = OwnCpuNanos();
    const auto start = Clock::now();
    crawl();
    sample.us = Micros(Clock::now() - start);
    sample.clientNs = OwnCpuNanos() - clientBefore;
    const long long serverAfter = CpuNanosOfAll(servers);
    sample.serverNs = serverBefore < 0 || serverAfter < 0 ? -1 : serverAfter - serverBefore;
    return sample;
}

// The figures of one kind of crawl over the timed rounds, each the median of the rounds, so
// that a round disturbed by another program on the machine does not move it.
struct Series {
    std::vector<double> us;
    std::vector<double> serverNs;  // empty once a round's is unknown
    std::vector<double> clientNs;
    bool serverKnown = true;

    void Add(const Sample& s)
    {
        us.push_back(s.us);
        serverKnown = serverKnown && s.serverNs >= 0;
        serverNs.push_back(double(s.serverNs));
        clientNs.push_back(double(s.clientNs));
    }
    double MedianUs() const { return Median(us); }
    // Microseconds of CPU per request; -1 when unknown.
    double ServerCpu(long requests) const
    {
        return serverKnown ? Median(serverNs) / 1000 / double(requests) : -1;
    }
    double ClientCpu(long requests) const { return Median(clientNs) / 1000 / double(requests); }
};

// The browser's crawl into a fresh list (not in a window, as the bench has none), `atOnce`
// applications at a time: kMaxAppsAskedAtOnce is ScriptView::FillList itself. Both read the
// registry as they crawl.
int PlatformCrawl(int atOnce)
{
    ScriptView list(zyl::Rect(0, 0, 160, 200), "ScriptView");
    if (atOnce == kMaxAppsAskedAtOnce) {
        list.FillList();
    } else {
        for (const CrawlEntry& entry : CrawlRegisteredApplications(zyl::AppRegistry(), atOnce))
            list.AddItem(new zyl::StringItem(entry.text.c_str(), entry.level, false));
    }
    return list.CountItems();
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string runtimeDir;
    if (const int status =
            bench::Begin(ParseOptions(argc, argv, &options), kUsage, "bench_crawl", &runtimeDir);
        status >= 0)
        return status;

    int result = 0;
    std::vector<pid_t> peers;
    {
        zyl::Application app("application/x-vnd.Zyl-Tarn.CrawlBench");
        if (app.InitCheck() != zyl::kOk) {
            std::fprintf(stderr, "bench_crawl: the platform does not start: %s\n",
                         zyl::StatusText(app.InitCheck()));
            bench::RemoveTree(runtimeDir);
            return 1;
        }

        // 1. Start-up with no other application: only this one is registered, and asking it
        // fails at once since its loop does not run.
        std::vector<double> empty;
        for (int i = 0; i < kEmptyRounds; ++i) {
            int entries = 0;
            const Sample s = Measure({}, [&] { entries = PlatformCrawl(kMaxAppsAskedAtOnce); });
            empty.push_back(s.us);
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
        std::string scenario;
        if (!bench::WritePeerScenario(runtimeDir, options.windows, options.views, "bench_crawl",
                                      &scenario)) {
            bench::RemoveTree(runtimeDir);
            return 1;
        }
        const std::string peerPath = bench::ProgramDir() + "vantrel-peer";
        for (int i = 0; i < options.apps; ++i)
            peers.push_back(bench::Spawn({peerPath, scenario}));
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
        CrawlFrames frames;
        if (registered.size() != size_t(options.apps) + 1) {
            std::fprintf(stderr, "bench_crawl: %zu of %d peers registered\n",
                         registered.empty() ? 0 : registered.size() - 1, options.apps);
            result = 1;
        } else if (!CaptureFrames(peers[0], options.windows, options.views, &frames)) {
            std::fprintf(stderr, "bench_crawl: the first peer does not answer its crawl\n");
            result = 1;
        } else {
            const long requests = long(frames.requests.size()) * options.apps;
            const long expected =
                long(options.apps) * (1 + long(options.windows) * (1 + options.views));
            RawCrawl raw(frames);
            if (!raw.Start(options.apps)) {
                std::fprintf(stderr, "bench_crawl: the raw servers do not start\n");
                result = 1;
            }
            const std::vector<pid_t> rawPids = raw.Pids();

            Series sequential;
            Series rawSequential;
            Series overlapped;
            Series rawOverlapped;
            // The registry's listing alone, which the platform's crawl includes (its first
            // applications are asked while the rest are read) and the raw floor (which knows
            // its servers) does not.
            std::vector<double> registryUs;
            double cold = 0;
            const auto check = [&](int entries) {
                if (entries != expected) {
                    std::fprintf(stderr, "bench_crawl: %d entries listed, %ld expected\n", entries,
                                 expected);
                    result = 1;
                }
            };
            const auto rawRun = [&](int atOnce) {
                if (!raw.Run(atOnce)) {
                    std::fprintf(stderr, "bench_crawl: a raw server failed\n");
                    result = 1;
                }
            };
            for (int r = 0; result == 0 && r <= options.rounds; ++r) {
                int entries = 0;
                const Sample seq = Measure(peers, [&] { entries = PlatformCrawl(1); });
                check(entries);
                if (r == 0) {  // connects included; not a round
                    cold = seq.us;
                    rawRun(1);
                    continue;
                }
                sequential.Add(seq);
                rawSequential.Add(Measure(rawPids, [&] { rawRun(1); }));
                overlapped.Add(
                    Measure(peers, [&] { entries = PlatformCrawl(kMaxAppsAskedAtOnce); }));
                check(entries);
                rawOverlapped.Add(Measure(rawPids, [&] { rawRun(kMaxAppsAskedAtOnce); }));
                std::vector<pid_t> listed;
                registryUs.push_back(
                    Measure({}, [&] { (void)zyl::AppRegistry().GetAppList(&listed); }).us);
                if (listed.size() != size_t(options.apps) + 1) {
                    std::fprintf(stderr, "bench_crawl: %zu applications listed, %d expected\n",
                                 listed.size(), options.apps + 1);
                    result = 1;
                }
            }

            if (result == 0) {
                zyl::Message request(zyl::kGetProperty);
                // Fixed names and small values cannot fail.
                (void)request.AddSpecifier("InternalName");
                (void)request.AddSpecifier("View", 0);
                (void)request.AddSpecifier("Window", 0);
                const double platform = PlatformRoundTrip(peers[0], request, options.pings);

                std::printf(
                    "crawl: %d applications x %d windows x %d views: %ld requests, %ld entries\n",
                    options.apps, options.windows, options.views, requests, expected);
                std::printf("  first crawl, one application at a time (connects included): "
                            "%.1f ms\n",
                            cold / 1000);
                const auto line = [&](const char* name, const Series& series) {
                    std::printf("  %-34s median %8.1f ms over %zu, %6.2f us a request; CPU a "
                                "request: servers %.2f us, this process %.2f us\n",
                                name, series.MedianUs() / 1000, series.us.size(),
                                series.MedianUs() / requests, series.ServerCpu(requests),
                                series.ClientCpu(requests));
                };
                line("one at a time:", sequential);
                line("raw, one client, same shape:", rawSequential);
                std::printf("  (%d applications at once)\n", kMaxAppsAskedAtOnce);
                line("overlapped (the browser's):", overlapped);
                line("raw, same overlap:", rawOverlapped);
                std::printf("  registry read alone (%d entries), done during both platform crawls: "
                            "median %.2f ms, %.0f%% of the overlapped crawl's time\n",
                            options.apps + 1, Median(registryUs) / 1000,
                            100 * Median(registryUs) / overlapped.MedianUs());
                std::printf("platform round trip (a view's name to one peer, "
                            "Messenger::SendMessage): %.2f us\n",
                            platform);
                const auto ratio = [](double a, double b) { return b > 0 ? a / b : -1; };
                std::printf("ratios (same run, medians):\n");
                std::printf("  one at a time / raw same shape: %.2f (target: at most 1.2)\n",
                            ratio(sequential.MedianUs(), rawSequential.MedianUs()));
                std::printf("  overlapped / raw same overlap:  %.2f (target: at most 1.5)\n",
                            ratio(overlapped.MedianUs(), rawOverlapped.MedianUs()));
                std::printf("  overlapped / one at a time:     %.2f (target: at most 0.25)\n",
                            ratio(overlapped.MedianUs(), sequential.MedianUs()));
                const double cpu = sequential.ServerCpu(requests) + sequential.ClientCpu(requests);
                const double rawCpu =
                    rawSequential.ServerCpu(requests) + rawSequential.ClientCpu(requests);
                std::printf(
                    "  CPU a request, one at a time / raw same shape: %.2f (servers "
                    "%.2f, this process %.2f; target: at most 1.15)\n",
                    ratio(cpu, rawCpu),
                    ratio(sequential.ServerCpu(requests), rawSequential.ServerCpu(requests)),
                    ratio(sequential.ClientCpu(requests), rawSequential.ClientCpu(requests)));
            }
        }
    }
    // The peers outlive the application object here, which only asked them.
    bench::Finish(peers, runtimeDir);
    return result;
}
