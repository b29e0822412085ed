// Round-trip benchmark of the messaging transport (not a test).
//
//   bench_roundtrip [--load] [ROUNDS] [PEERS] [REQUESTS_PER_PEER]
//   defaults: 20,000 rounds, 100 peers, 100 requests each. Every count is a whole number of
//   at least 1; --help prints the usage, anything else is refused with exit status 2.
//   --load measures 1 and 2 once more with one busy process per CPU running.
//
// 1. Raw ping-pong: two processes over a Unix stream socket pair, a buffer of the size of a
//    request frame each way.
// 2. Messenger: a synchronous 'PGET' "Name" request to a peer application process, answered
//    through the platform (frame, looper, reply).
//    1 and 2 take turns in blocks of 1,000 rounds, both servers running, in five runs with
//    servers of their own; each line gives the mean time of a round trip and the CPU time
//    that each end spent on it, and the ratio is the median of the runs' ratios.
// 3. The crawl's pattern: PEERS applications, each asked REQUESTS_PER_PEER requests in turn,
//    one after another, in registry order (a connect per application, then reuse).
//
// Everything runs in a private runtime directory, and every process started is stopped.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BenchSupport.h"
#include "messaging/AppRegistry.h"
#include "messaging/Application.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"

namespace {

using namespace zyl;
using bench::Clock;
using bench::Micros;

constexpr int64_t kTimeout = 5000000;

void Usage(FILE* to)
{
    std::fprintf(
        to, "usage: bench_roundtrip [--load] [ROUNDS] [PEERS] [REQUESTS_PER_PEER]\n"
            "  --load             also measure with one busy process per CPU running\n"
            "  ROUNDS             round trips of the raw and the Messenger test (default 20000)\n"
            "  PEERS              peer applications of the crawl pattern (default 100)\n"
            "  REQUESTS_PER_PEER  requests to each of them (default 100)\n");
}

// Time and CPU of round trips, added up over the blocks of one kind.
struct Tally {
    double us = 0;
    long long clientNs = 0;
    long long serverNs = 0;
    bool cpuKnown = true;
    int rounds = 0;
    int failures = 0;

    double PerRound() const { return rounds > 0 ? us / rounds : -1; }
    double ClientCpu() const
    {
        return cpuKnown && rounds > 0 ? double(clientNs) / 1000 / rounds : -1;
    }
    double ServerCpu() const
    {
        return cpuKnown && rounds > 0 ? double(serverNs) / 1000 / rounds : -1;
    }
};

// Runs `round` `count` times and adds its time, this thread's CPU and the CPU of the process
// `server` to `tally`. `round` gives false for a failed round trip.
template <typename Round>
void TimeBlock(int count, pid_t server, Tally* tally, Round&& round)
{
    const long long clientBefore = bench::ThreadCpuNanos();
    const long long serverBefore = bench::ProcessCpuNanos(server);
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        if (!round())
            ++tally->failures;
    }
    tally->us += Micros(Clock::now() - start);
    const long long clientAfter = bench::ThreadCpuNanos();
    const long long serverAfter = bench::ProcessCpuNanos(server);
    tally->rounds += count;
    if (clientBefore < 0 || clientAfter < 0 || serverBefore < 0 || serverAfter < 0)
        tally->cpuKnown = false;
    tally->clientNs += clientAfter - clientBefore;
    tally->serverNs += serverAfter - serverBefore;
}

// The raw floor's server: sends back every buffer of `size` bytes it reads, until the bench
// hangs up.
bool StartEcho(size_t size, bench::RawServer* server)
{
    return bench::StartRawServer(
        [size](int fd) {
            std::vector<char> buf(size);
            while (bench::ReadAll(fd, buf.data(), size) && bench::WriteAll(fd, buf.data(), size)) {
            }
        },
        server);
}

// A peer application in a child process.
pid_t StartPeer()
{
    return bench::StartPeerApplication("application/x-vnd.Zyl-Tarn.BenchPeer");
}

// How long the peers may take to register, all of them together.
constexpr auto kRegisterLimit = std::chrono::seconds(60);

void StopPeers(const std::vector<pid_t>& peers)
{
    // A peer that misses it is killed after the deadline below.
    for (pid_t pid : peers)
        (void)Messenger(pid).SendMessage(Message(kQuitRequested), 1000000);
    bench::ReapChildren(peers, std::chrono::seconds(10));
}

// One process per CPU that spins until it is stopped: every CPU is busy.
std::vector<pid_t> StartLoad()
{
    std::vector<pid_t> busy;
    const long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
    for (long i = 0; i < (cpus > 0 ? cpus : 1); ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // gone with the bench, whatever happens
            volatile unsigned long spin = 0;
            for (;;)
                spin = spin + 1;
        }
        if (child > 0)
            busy.push_back(child);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let them all run
    return busy;
}

void StopLoad(const std::vector<pid_t>& busy)
{
    for (pid_t pid : busy)
        ::kill(pid, SIGKILL);
    for (pid_t pid : busy)
        ::waitpid(pid, nullptr, 0);
}

struct RoundTrip {
    Tally raw;
    Tally messenger;
    std::vector<double> ratios;  // one per run, each with servers of its own
};

// 1 and 2, in the same run: both servers run side by side, and the two kinds of round trip
// take turns in blocks, so that both see the same machine (a drift of its speed during the
// run, a busy neighbour) rather than one kind seeing the first half and the other the second.
RoundTrip MeasureOneRun(int rounds, size_t frameSize)
{
    constexpr int kBlock = 1000;
    RoundTrip result;
    bench::RawServer echo;
    if (!StartEcho(frameSize, &echo))
        return result;
    const pid_t peer = StartPeer();
    if (bench::WaitRegistered(1, kRegisterLimit)) {
        std::vector<char> buf(frameSize, 'p');
        const auto raw = [&] {
            return bench::WriteAll(echo.fd, buf.data(), buf.size()) &&
                   bench::ReadAll(echo.fd, buf.data(), buf.size());
        };
        const Messenger target(peer);
        const Message request = bench::NameRequest();
        Message reply;
        const auto messenger = [&] {
            return target.SendMessage(request, &reply, kTimeout, kTimeout) == kOk;
        };
        // The warm-up is not counted.
        Tally warmRaw;
        Tally warmMessenger;
        TimeBlock(std::max(rounds / 10, 1), echo.pid, &warmRaw, raw);
        TimeBlock(std::max(rounds / 10, 1), peer, &warmMessenger, messenger);
        for (int done = 0; done < rounds;) {
            const int n = std::min(kBlock, rounds - done);
            TimeBlock(n, echo.pid, &result.raw, raw);
            TimeBlock(n, peer, &result.messenger, messenger);
            done += n;
        }
    }
    StopPeers({peer});
    bench::StopRawServer(&echo);
    return result;
}

void Add(Tally* to, const Tally& from)
{
    to->us += from.us;
    to->clientNs += from.clientNs;
    to->serverNs += from.serverNs;
    to->cpuKnown = to->cpuKnown && from.cpuKnown;
    to->rounds += from.rounds;
    to->failures += from.failures;
}

// Where the scheduler puts the client and the two servers, for all of a run, moves a run's
// ratio by a tenth or more either way on a virtual machine: the rounds are split into runs
// with servers of their own, and the ratio reported is the median of theirs.
constexpr int kRuns = 5;

RoundTrip MeasureRoundTrip(int rounds, size_t frameSize)
{
    RoundTrip all;
    for (int i = 0; i < kRuns; ++i) {
        const RoundTrip one = MeasureOneRun(std::max(rounds / kRuns, 1), frameSize);
        Add(&all.raw, one.raw);
        Add(&all.messenger, one.messenger);
        if (one.raw.PerRound() > 0 && one.messenger.PerRound() > 0)
            all.ratios.push_back(one.messenger.PerRound() / one.raw.PerRound());
    }
    return all;
}

void PrintRoundTrip(const char* label, const RoundTrip& r, double target)
{
    std::printf("  %s:\n", label);
    std::printf("    raw Unix-socket ping-pong: %8.2f us  (CPU: client %.2f, server %.2f us)\n",
                r.raw.PerRound(), r.raw.ClientCpu(), r.raw.ServerCpu());
    std::printf(
        "    Messenger request/reply:   %8.2f us  (CPU: client %.2f, server %.2f us; %d failed)\n",
        r.messenger.PerRound(), r.messenger.ClientCpu(), r.messenger.ServerCpu(),
        r.messenger.failures + r.raw.failures);
    std::vector<double> ratios = r.ratios;
    std::sort(ratios.begin(), ratios.end());
    if (ratios.empty()) {
        std::printf("    ratio Messenger / raw:     unknown (no run completed)\n");
        return;
    }
    std::printf("    ratio Messenger / raw:     %8.2f  (median of %zu runs, %.2f to %.2f; "
                "target: at most %.1f)\n",
                ratios[ratios.size() / 2], ratios.size(), ratios.front(), ratios.back(), target);
}

}  // namespace

int main(int argc, char** argv)
{
    int counts[3] = {20000, 100, 100};
    const int limits[3] = {100000000, 500,
                           1000000};  // peers: one connection each, under the server's cap
    if (bench::WantsHelp(argc, argv)) {
        Usage(stdout);
        return 0;
    }
    bool load = false;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--load") == 0) {
            load = true;
            continue;
        }
        if (positional == 3) {
            std::fprintf(stderr, "bench_roundtrip: too many arguments\n");
            Usage(stderr);
            return 2;
        }
        if (!bench::ParseCount(argv[i], limits[positional], &counts[positional])) {
            std::fprintf(stderr, "bench_roundtrip: not a count from 1 to %d: %s\n",
                         limits[positional], argv[i]);
            Usage(stderr);
            return 2;
        }
        ++positional;
    }
    const int rounds = counts[0];
    const int peersWanted = counts[1];
    const int perPeer = counts[2];

    std::string dir;
    if (!bench::EnterPrivateRuntimeDir("/tmp/zyl-bench-XXXXXX", &dir)) {
        std::perror("mkdtemp");
        return 1;
    }

    std::string frame;
    bench::NameRequest().Flatten(&frame);
    const size_t frameSize = frame.size() + 32;  // the request as it goes on the wire

    // 1 and 2, in the same run: quiet, then (with --load) with every CPU busy.
    std::printf("round trip, %d rounds, %zu-byte request frame:\n", rounds, frameSize);
    const RoundTrip quiet = MeasureRoundTrip(rounds, frameSize);
    PrintRoundTrip("quiet", quiet, 1.3);
    int failures = quiet.raw.failures + quiet.messenger.failures;
    if (load) {
        const std::vector<pid_t> busy = StartLoad();
        const RoundTrip loaded = MeasureRoundTrip(rounds, frameSize);
        StopLoad(busy);
        PrintRoundTrip(("loaded (" + std::to_string(busy.size()) + " busy processes)").c_str(),
                       loaded, 1.5);
        failures += loaded.raw.failures + loaded.messenger.failures;
    }
    std::fflush(stdout);

    // 3. The crawl's pattern.
    std::vector<pid_t> peers;
    for (int i = 0; i < peersWanted; ++i)
        peers.push_back(StartPeer());
    if (!bench::WaitRegistered(size_t(peersWanted), kRegisterLimit)) {
        std::fprintf(stderr, "peers did not register\n");
        StopPeers(peers);
        return 1;
    }
    std::vector<pid_t> order;
    // An unreadable registry leaves the order empty: the report then shows 0 requests.
    (void)AppRegistry().GetAppList(&order);
    Message count(kCountProperties);
    // A fixed name in a fresh message cannot fail.
    (void)count.AddSpecifier("Window");
    const Message name = bench::NameRequest();
    Message reply;
    int crawlFailures = 0;
    const auto start = Clock::now();
    for (pid_t pid : order) {
        const Messenger app(pid);
        for (int i = 0; i < perPeer; ++i) {
            if (app.SendMessage(i % 2 ? count : name, &reply, 1000000, 1000000) != kOk)
                ++crawlFailures;
        }
    }
    const double totalUs = Micros(Clock::now() - start);
    const int requests = int(order.size()) * perPeer;
    std::printf("crawl pattern: %d requests over %zu peer processes (%d each):\n", requests,
                order.size(), perPeer);
    std::printf("  total %.1f ms, %.2f us per request (%d failed)\n", totalUs / 1000,
                totalUs / requests, crawlFailures);
    StopPeers(peers);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return failures == 0 && crawlFailures == 0 ? 0 : 1;
}
