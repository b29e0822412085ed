// bench_flood: one application under a pipelined flood (not a test).
//
//   bench_flood [--seconds S] [--clients N,N,...] [--window W]
//   defaults: 2 seconds for each of 1, 10 and 50 clients, 64 requests in flight per client.
//   --help prints the usage; anything else is refused with exit status 2.
//
// Each client is a thread of this process with a connection of its own to a peer application
// (a child process): it keeps W 'PGET' "Name" requests in flight, writing a new one for each
// answer it reads, and checks every answer. Printed for each number of clients: the answers
// per second and the peer's peak resident memory (VmHWM, reset before each run). Runs in a
// private runtime directory; the peer is stopped at the end.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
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
    "usage: bench_flood [--seconds S] [--clients N,N,...] [--window W]\n"
    "  --seconds S   length of each run (0.1 to 600, default 2)\n"
    "  --clients L   numbers of clients, one run each (each 1 to 500, default 1,10,50)\n"
    "  --window W    requests in flight per client (1 to 10000, default 64)\n";

struct Options {
    double seconds = 2;
    std::vector<int> clients = {1, 10, 50};
    int window = 64;
};

bench::Parsed ParseOptions(int argc, char** argv, Options* options)
{
    const auto seconds = [options](const char* value) {
        char* end = nullptr;
        options->seconds = std::strtod(value, &end);
        return end != value && *end == '\0' && options->seconds >= 0.1 && options->seconds <= 600;
    };
    return bench::ParseArguments(argc, argv, "bench_flood",
                                 {{"--seconds", seconds, "a number of seconds from 0.1 to 600"},
                                  bench::IntOption("--window", 1, 10000, &options->window),
                                  bench::IntListOption("--clients", 1, 500, &options->clients)});
}

struct ClientResult {
    long answered = 0;
    long wrong = 0;
    bool failed = false;
};

// Keeps `window` requests in flight until `stop`; counts the answers that came.
ClientResult RunClient(const std::string& path, int window, const std::atomic<bool>& stop)
{
    ClientResult result;
    net::UniqueFd fd;
    if (net::ConnectUnix(path, net::DeadlineAfterUs(5000000), &fd) != kOk) {
        result.failed = true;
        return result;
    }
    const Message request = bench::NameRequest();
    frame::Header header;
    header.flags = frame::kWantsReply;
    std::string one;
    frame::BuildFrame(header, &request, &one);
    uint64_t serial = 0;
    std::string out;
    size_t sent = 0;
    long inFlight = 0;
    std::vector<uint8_t> in;
    while (!stop.load(std::memory_order_relaxed)) {
        while (inFlight < window) {
            std::string next = one;
            const uint64_t s = ++serial;
            for (int b = 0; b < 8; ++b)
                next[16 + b] = char(s >> (8 * b));
            out += next;
            ++inFlight;
        }
        pollfd p{fd.Get(), short(POLLIN | (sent < out.size() ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        if (p.revents & POLLOUT) {
            const ssize_t n =
                ::send(fd.Get(), out.data() + sent, out.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                sent += size_t(n);
            if (sent == out.size()) {
                out.clear();
                sent = 0;
            }
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            uint8_t buf[65536];
            const ssize_t n = ::recv(fd.Get(), buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                result.failed = true;
                return result;
            }
            if (n > 0)
                in.insert(in.end(), buf, buf + n);
            size_t offset = 0;
            while (in.size() - offset >= frame::kHeaderSize) {
                frame::Header reply;
                if (frame::DecodeHeader(in.data() + offset, &reply) != kOk) {
                    result.failed = true;
                    return result;
                }
                if (in.size() - offset < frame::kHeaderSize + reply.length)
                    break;
                if (reply.status == kOk && reply.length > 0)
                    ++result.answered;
                else
                    ++result.wrong;
                --inFlight;
                offset += frame::kHeaderSize + reply.length;
            }
            in.erase(in.begin(), in.begin() + long(offset));
        }
    }
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string dir;
    if (const int status =
            bench::Begin(ParseOptions(argc, argv, &options), kUsage, "bench_flood", &dir);
        status >= 0)
        return status;
    const pid_t peer = bench::StartPeerApplication("application/x-vnd.Zyl-Tarn.FloodPeer");
    int result = 0;
    if (!bench::WaitRegistered(1, std::chrono::seconds(30))) {
        std::fprintf(stderr, "bench_flood: the peer did not register\n");
        result = 1;
    } else {
        const std::string path = bench::SocketPathOf(peer);
        std::printf("flood of 'PGET' \"Name\" requests, %d in flight per client, %.1f s a run:\n",
                    options.window, options.seconds);
        for (int clients : options.clients) {
            bench::ResetPeakRss(peer);
            std::atomic<bool> stop{false};
            std::vector<ClientResult> results(static_cast<size_t>(clients));
            std::vector<std::thread> threads;
            const auto start = Clock::now();
            for (int i = 0; i < clients; ++i)
                threads.emplace_back(
                    [&, i] { results[size_t(i)] = RunClient(path, options.window, stop); });
            std::this_thread::sleep_for(std::chrono::duration<double>(options.seconds));
            stop.store(true);
            for (auto& t : threads)
                t.join();
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            long answered = 0, wrong = 0, failed = 0;
            for (const ClientResult& r : results) {
                answered += r.answered;
                wrong += r.wrong;
                failed += r.failed ? 1 : 0;
            }
            std::printf("  %3d clients: %9.0f answers/s, peak RSS %6ld KiB (%ld wrong answers, %ld "
                        "clients failed)\n",
                        clients, double(answered) / elapsed, bench::StatusKiB(peer, "VmHWM:"),
                        wrong, failed);
            std::fflush(stdout);
            if (wrong != 0 || failed != 0)
                result = 1;
            // Connections close with the clients; a short pause lets the peer drain.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    std::vector<pid_t> children = {peer};
    bench::Finish(children, dir);
    return result;
}
