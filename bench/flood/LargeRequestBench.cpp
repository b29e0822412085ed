// bench_large_requests: one application under a flood of large requests to a slow handler
// (not a test).
//
//   bench_large_requests [--seconds S] [--clients N] [--mib M] [--handler-ms MS]
//   defaults: 14 seconds, 8 clients, 16 MiB requests, a 2000 ms handler.
//   --help prints the usage; anything else is refused with exit status 2.
//
// The application (a child process) has a second looper whose handler takes MS for each
// request. Each client is a thread of this process that, in a loop, connects, writes one
// valid request of M MiB (at most the frame cap) for that looper, wanting no answer, and
// closes. Meanwhile a probe asks the application's own looper for its "Name" every 20 ms.
// Printed: the application's peak resident memory (sampled every 20 ms, and VmHWM), the
// slowest probe answer and how many took over 100 ms, and how many large requests went out
// whole. Runs in a private runtime directory; the application is stopped at the end.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "BenchSupport.h"
#include "messaging/Application.h"
#include "messaging/Frame.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"
#include "messaging/Socket.h"

namespace {

using namespace zyl;
using bench::Clock;

constexpr const char* kUsage =
    "usage: bench_large_requests [--seconds S] [--clients N] [--mib M] [--handler-ms MS]\n"
    "  --seconds S      length of the flood (1 to 600, default 14)\n"
    "  --clients N      flooding clients (1 to 100, default 8)\n"
    "  --mib M          size of each request in MiB, up to the frame cap (1 to 16, default 16)\n"
    "  --handler-ms MS  time the slow handler takes per request (0 to 60000, default 2000)\n";

constexpr uint32_t kLarge = FourCC("larg");
// What the probe measures against: an answer later than this is counted.
constexpr auto kProbeTarget = std::chrono::milliseconds(100);
constexpr auto kProbeEvery = std::chrono::milliseconds(20);
constexpr auto kSampleEvery = std::chrono::milliseconds(20);
// A client that cannot write its request in this time gives up and starts again.
constexpr int64_t kClientDeadlineUs = 3000000;

struct Options {
    int seconds = 14;
    int clients = 8;
    int mib = 16;
    int handlerMs = 2000;
};

bench::Parsed ParseOptions(int argc, char** argv, Options* options)
{
    return bench::ParseArguments(argc, argv, "bench_large_requests",
                                 {bench::IntOption("--seconds", 1, 600, &options->seconds),
                                  bench::IntOption("--clients", 1, 100, &options->clients),
                                  bench::IntOption("--mib", 1, 16, &options->mib),
                                  bench::IntOption("--handler-ms", 0, 60000, &options->handlerMs)});
}

class SlowLooper : public Looper {
public:
    explicit SlowLooper(int ms) : Looper("slow"), fMs(ms) {}
    void MessageReceived(Message* msg) override
    {
        if (msg->what == kLarge) {
            std::this_thread::sleep_for(std::chrono::milliseconds(fMs));
            return;
        }
        Looper::MessageReceived(msg);
    }

private:
    int fMs;
};

// The application, in a child process; the slow looper's token comes back through `tokenFd`.
pid_t StartApplication(int handlerMs, int tokenFd)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        {
            Application app("application/x-vnd.Zyl-Tarn.LargePeer");
            if (app.InitCheck() != kOk)
                ::_exit(2);
            auto* slow = new SlowLooper(handlerMs);
            if (slow->Run() != kOk)
                ::_exit(2);
            const uint64_t token = slow->Token();
            if (::write(tokenFd, &token, sizeof token) != ssize_t(sizeof token))
                ::_exit(2);
            // It only refuses a loop that already runs.
            (void)app.Run();
        }
        ::_exit(0);
    }
    return child;
}

std::string LargeFrame(uint64_t token, int mib)
{
    Message request(kLarge);
    // Room for the message's own header and the field's name and type inside the cap.
    const size_t size = std::min(size_t(mib) << 20, Message::kMaxFlattenedSize - 4096);
    const std::string bytes(size, 'x');
    // A fresh message with one field cannot fail.
    (void)request.AddData("bytes", FourCC("RAWT"), bytes.data(), bytes.size());
    frame::Header header;
    header.token = token;
    std::string frame;
    frame::BuildFrame(header, &request, &frame);
    return frame;
}

struct ClientCounts {
    std::atomic<long> whole{0};
    std::atomic<long> cut{0};
};

void RunClient(const std::string& path, const std::string& frame, const std::atomic<bool>& stop,
               ClientCounts* counts)
{
    while (!stop.load()) {
        net::UniqueFd fd;
        if (net::ConnectUnix(path, net::DeadlineAfterUs(kClientDeadlineUs), &fd) != kOk) {
            ++counts->cut;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        size_t sent = 0;
        if (net::SendAll(fd.Get(), frame.data(), frame.size(), nullptr, 0,
                         net::DeadlineAfterUs(kClientDeadlineUs), &sent) == kOk)
            ++counts->whole;
        else
            ++counts->cut;
    }
}

struct ProbeResult {
    long answers = 0;
    long late = 0;
    long failed = 0;
    double slowestMs = 0;
};

void RunProbe(pid_t pid, const std::atomic<bool>& stop, ProbeResult* result)
{
    const Messenger app(pid);
    const Message name = bench::NameRequest();
    while (!stop.load()) {
        const auto start = Clock::now();
        Message reply;
        const status_t status = app.SendMessage(name, &reply, 1000000, 1000000);
        const auto took = Clock::now() - start;
        if (status != kOk || reply.what != kReply) {
            ++result->failed;
        } else {
            ++result->answers;
            if (took > kProbeTarget)
                ++result->late;
        }
        result->slowestMs =
            std::max(result->slowestMs, std::chrono::duration<double, std::milli>(took).count());
        std::this_thread::sleep_for(kProbeEvery);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string dir;
    if (const int status =
            bench::Begin(ParseOptions(argc, argv, &options), kUsage, "bench_large_requests", &dir);
        status >= 0)
        return status;
    int tokenPipe[2];
    if (::pipe(tokenPipe) < 0) {
        std::perror("bench_large_requests: pipe");
        return 1;
    }
    const pid_t peer = StartApplication(options.handlerMs, tokenPipe[1]);
    ::close(tokenPipe[1]);
    uint64_t token = 0;
    const bool gotToken = ::read(tokenPipe[0], &token, sizeof token) == ssize_t(sizeof token);
    ::close(tokenPipe[0]);
    int result = 0;
    if (!gotToken || !bench::WaitRegistered(1, std::chrono::seconds(30))) {
        std::fprintf(stderr, "bench_large_requests: the application did not start\n");
        result = 1;
    } else {
        const std::string path = bench::SocketPathOf(peer);
        const std::string frame = LargeFrame(token, options.mib);
        std::printf("%d clients, each connecting, writing one %.1f MiB request for a %d ms "
                    "handler and closing, for %d s:\n",
                    options.clients, double(frame.size()) / (1 << 20), options.handlerMs,
                    options.seconds);
        std::fflush(stdout);
        std::atomic<bool> stop{false};
        ClientCounts counts;
        ProbeResult probe;
        std::vector<std::thread> threads;
        for (int i = 0; i < options.clients; ++i)
            threads.emplace_back([&] { RunClient(path, frame, stop, &counts); });
        std::thread probeThread([&] { RunProbe(peer, stop, &probe); });
        long peakKiB = 0;
        const auto end = Clock::now() + std::chrono::seconds(options.seconds);
        while (Clock::now() < end) {
            peakKiB = std::max(peakKiB, bench::StatusKiB(peer, "VmRSS:"));
            std::this_thread::sleep_for(kSampleEvery);
        }
        stop.store(true);
        for (auto& t : threads)
            t.join();
        probeThread.join();
        std::printf("  application: peak RSS %.1f MiB sampled, VmHWM %.1f MiB\n",
                    double(peakKiB) / 1024, double(bench::StatusKiB(peer, "VmHWM:")) / 1024);
        std::printf("  probe: %ld answers, slowest %.1f ms, %ld over %lld ms, %ld failed\n",
                    probe.answers, probe.slowestMs, probe.late,
                    static_cast<long long>(kProbeTarget.count()), probe.failed);
        std::printf("  large requests: %ld written whole, %ld cut off\n", counts.whole.load(),
                    counts.cut.load());
    }
    std::vector<pid_t> children = {peer};
    bench::Finish(children, dir);
    return result;
}
