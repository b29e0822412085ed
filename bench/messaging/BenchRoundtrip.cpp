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
//    through the platform (frame, I/O thread, looper, reply).
// 3. The crawl's pattern: PEERS applications, each asked REQUESTS_PER_PEER requests in turn,
//    one after another, in registry order (a connect per application, then reuse).
//
// Everything runs in a private runtime directory, and every process started is stopped.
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

Message NameRequest()
{
    Message msg(kGetProperty);
    // A fixed name in a fresh message cannot fail.
    (void)msg.AddSpecifier("Name");
    return msg;
}

double RawPingPong(int rounds, size_t size)
{
    // Sends back every buffer it reads, until the bench hangs up.
    const auto echo = [size](int fd) {
        std::vector<char> buf(size);
        while (bench::ReadAll(fd, buf.data(), size) && bench::WriteAll(fd, buf.data(), size)) {
        }
    };
    bench::RawServer server;
    if (!bench::StartRawServer(echo, &server))
        return -1;
    std::vector<char> buf(size, 'p');
    for (int i = 0; i < rounds / 10; ++i) {  // warm-up
        bench::WriteAll(server.fd, buf.data(), size);
        bench::ReadAll(server.fd, buf.data(), size);
    }
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        bench::WriteAll(server.fd, buf.data(), size);
        bench::ReadAll(server.fd, buf.data(), size);
    }
    const double us = Micros(Clock::now() - start) / rounds;
    bench::StopRawServer(&server);
    return us;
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

double MessengerRoundTrip(pid_t peer, int rounds, int* failures)
{
    const Messenger target(peer);
    const Message request = NameRequest();
    Message reply;
    for (int i = 0; i < rounds / 10; ++i)
        // The warm-up's answers are not measured; the timed rounds count failures.
        (void)target.SendMessage(request, &reply, kTimeout, kTimeout);
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        if (target.SendMessage(request, &reply, kTimeout, kTimeout) != kOk)
            ++*failures;
    }
    return Micros(Clock::now() - start) / rounds;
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
    double raw = -1;
    double messenger = -1;
    int failures = 0;
};

// 1 and 2, in the same run.
RoundTrip MeasureRoundTrip(int rounds, size_t frameSize)
{
    RoundTrip result;
    result.raw = RawPingPong(rounds, frameSize);
    const pid_t peer = StartPeer();
    if (bench::WaitRegistered(1, kRegisterLimit))
        result.messenger = MessengerRoundTrip(peer, rounds, &result.failures);
    StopPeers({peer});
    return result;
}

void PrintRoundTrip(const char* label, const RoundTrip& r, double target)
{
    std::printf("  %s:\n", label);
    std::printf("    raw Unix-socket ping-pong: %8.2f us\n", r.raw);
    std::printf("    Messenger request/reply:   %8.2f us  (%d failed)\n", r.messenger, r.failures);
    std::printf("    ratio Messenger / raw:     %8.2f  (target: at most %.1f)\n",
                r.messenger / r.raw, target);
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
    NameRequest().Flatten(&frame);
    const size_t frameSize = frame.size() + 32;  // the request as it goes on the wire

    // 1 and 2, in the same run: quiet, then (with --load) with every CPU busy.
    std::printf("round trip, %d rounds, %zu-byte request frame:\n", rounds, frameSize);
    const RoundTrip quiet = MeasureRoundTrip(rounds, frameSize);
    PrintRoundTrip("quiet", quiet, 1.3);
    int failures = quiet.failures;
    if (load) {
        const std::vector<pid_t> busy = StartLoad();
        const RoundTrip loaded = MeasureRoundTrip(rounds, frameSize);
        StopLoad(busy);
        PrintRoundTrip(("loaded (" + std::to_string(busy.size()) + " busy processes)").c_str(),
                       loaded, 1.5);
        failures += loaded.failures;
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
    const Message name = NameRequest();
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
