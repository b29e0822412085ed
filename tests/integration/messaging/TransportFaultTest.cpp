// The transport under flood and misuse, between real processes over real sockets: many
// pipelining clients, clients that never read, more idle connections than the server keeps,
// a stop signal mid-flood, a stalled half frame on every connection. What is checked is what
// the application answers, its memory (peak RSS from /proc) and its CPU time (from /proc),
// never how long something took.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "messaging/AppRegistry.h"
#include "messaging/Frame.h"
#include "messaging/HeldForPeers.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"
#include "messaging/Socket.h"
#include "messaging/Transport.h"
#include "testsupport/TestSupport.h"

namespace zyl {
namespace {

using namespace std::chrono_literals;

constexpr int64_t kSecond = 1000000;

// A sanitizer's shadow memory makes the peer's RSS say nothing about the transport's.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryMeasured = false;
#else
constexpr bool kMemoryMeasured = true;
#endif

// Peak resident memory of a process in KiB (VmHWM), -1 when unreadable.
long PeakRssKiB(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

// User and system CPU time of a process in clock ticks, -1 when unreadable.
long CpuTicks(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = all.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(all.substr(close + 2));
    std::string field;
    long utime = -1, stime = -1;
    // After the name: state is field 3, utime field 14, stime field 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return utime < 0 || stime < 0 ? -1 : utime + stime;
}

Message NameRequest()
{
    Message msg(kGetProperty);
    EXPECT_EQ(kOk, msg.AddSpecifier("Name"));
    return msg;
}

std::string RequestFrame(const Message& msg, uint64_t serial, bool wantsReply = true)
{
    frame::Header header;
    header.flags = wantsReply ? frame::kWantsReply : 0;
    header.serial = serial;
    std::string bytes;
    frame::BuildFrame(header, &msg, &bytes);
    return bytes;
}

// What one pipelining client saw.
struct FloodResult {
    bool connected = false;
    bool closed = false;  // the server closed the connection
    int answered = 0;     // distinct serials answered with the expected name
    int duplicates = 0;   // serials answered more than once
    int wrong = 0;        // answers that were not the name, or for a serial never sent
    int outOfOrder = 0;   // answers that came before an earlier request's
};

// Writes `requests` 'PGET' "Name" requests on one raw connection as fast as the socket takes
// them while reading every answer, until all are answered, the server closes, `stop` is set
// or the deadline passes.
FloodResult PipelineClient(const std::string& path, int requests, const std::atomic<bool>& stop,
                           test::Deadline deadline)
{
    FloodResult result;
    net::UniqueFd fd;
    if (net::ConnectUnix(path, net::DeadlineAfterUs(5 * kSecond), &fd) != kOk)
        return result;
    result.connected = true;
    const Message request = NameRequest();
    std::string out;
    size_t sent = 0;
    int written = 0;  // requests put into `out`
    std::vector<uint8_t> in;
    std::map<uint64_t, int> seen;
    uint64_t last = 0;
    while (result.answered + result.wrong < requests && !stop.load() && !deadline.Expired()) {
        if (sent == out.size()) {
            out.clear();
            sent = 0;
            for (; written < requests && out.size() < 64 * 1024; ++written)
                out += RequestFrame(request, uint64_t(written + 1));
        }
        pollfd p{fd.Get(), short(POLLIN | (sent < out.size() ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        if (p.revents & POLLOUT) {
            const ssize_t n =
                ::send(fd.Get(), out.data() + sent, out.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                sent += size_t(n);
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            uint8_t buf[65536];
            const ssize_t n = ::recv(fd.Get(), buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                result.closed = true;
                break;
            }
            if (n > 0)
                in.insert(in.end(), buf, buf + n);
        }
        size_t offset = 0;
        while (in.size() - offset >= frame::kHeaderSize) {
            frame::Header header;
            if (frame::DecodeHeader(in.data() + offset, &header) != kOk) {
                ++result.wrong;
                offset = in.size();
                break;
            }
            if (in.size() - offset < frame::kHeaderSize + header.length)
                break;
            Message reply;
            std::string name;
            const bool ok =
                header.status == kOk && (header.flags & frame::kIsReply) &&
                reply.Unflatten(in.data() + offset + frame::kHeaderSize, header.length) == kOk &&
                reply.FindString(kResultField, &name) == kOk && name == "msgtest_peer" &&
                header.serial >= 1 && header.serial <= uint64_t(requests);
            if (!ok) {
                ++result.wrong;
            } else if (seen[header.serial]++ > 0) {
                ++result.duplicates;
            } else {
                ++result.answered;
                if (header.serial < last)
                    ++result.outOfOrder;
                last = header.serial;
            }
            offset += frame::kHeaderSize + header.length;
        }
        in.erase(in.begin(), in.begin() + long(offset));
    }
    return result;
}

class TransportFaultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fRuntime.Ok()) << fRuntime.Error();
        fFdsBefore = test::CountOpenFds();
    }

    void TearDown() override
    {
        for (auto& child : fChildren)
            child->Stop(5s);
        fChildren.clear();
        internal::CloseIdleConnections();
        EXPECT_EQ(test::CountOpenFds(), fFdsBefore) << "descriptors left behind";
    }

    test::ChildProcess* StartApp(int windows = 1)
    {
        fChildren.push_back(std::make_unique<test::ChildProcess>());
        test::ChildProcess* child = fChildren.back().get();
        EXPECT_TRUE(
            child->Start(test::BinaryPath("msgtest_peer"), {"app", std::to_string(windows)}));
        EXPECT_TRUE(child->WaitForOutput("ready", 20s));
        EXPECT_TRUE(test::WaitForApp(child->Pid(), 20s));
        return child;
    }

    std::string SocketOf(pid_t pid)
    {
        return internal::SocketPathFor(fRuntime.PlatformDir(), pid, ProcessStartTime(pid));
    }

    // Every name request answered through a messenger, as a normal client asks.
    void ExpectAnswers(pid_t pid, int requests)
    {
        const Messenger app(pid);
        int failed = 0;
        std::string statuses;
        for (int i = 0; i < requests; ++i) {
            Message reply;
            std::string name;
            const status_t status = app.SendMessage(NameRequest(), &reply, kSecond, kSecond);
            if (status != kOk || reply.FindString(kResultField, &name) != kOk ||
                name != "msgtest_peer") {
                ++failed;
                statuses += " " + std::to_string(status);
            }
        }
        EXPECT_EQ(failed, 0) << "of " << requests
                             << " requests of a normal client; statuses:" << statuses;
    }

    // The application uses (next to) no CPU over one second, once it has finished with what
    // the clients left (closed connections): a livelocked one never gets there.
    void ExpectIdle(pid_t pid)
    {
        const test::Deadline settle(5s);
        for (long last = CpuTicks(pid); !settle.Expired();) {
            std::this_thread::sleep_for(200ms);
            const long now = CpuTicks(pid);
            if (now == last)
                break;
            last = now;
        }
        const long before = CpuTicks(pid);
        std::this_thread::sleep_for(1s);
        const long after = CpuTicks(pid);
        ASSERT_GE(before, 0);
        const long hz = ::sysconf(_SC_CLK_TCK);
        EXPECT_LE(after - before, hz / 20) << "CPU ticks in one idle second (of " << hz << ")";
    }

    test::TempRuntimeDir fRuntime;
    int fFdsBefore = 0;
    std::vector<std::unique_ptr<test::ChildProcess>> fChildren;
};

TEST_F(TransportFaultTest, PipelinedFloodIsAnsweredOnceInOrderWithinBoundedMemoryAndThenIdle)
{
    constexpr int kClients = 20;
    constexpr int kRequests = 2000;
    test::ChildProcess* peer = StartApp();
    const std::string path = SocketOf(peer->Pid());
    std::atomic<bool> stop{false};
    std::vector<FloodResult> results(kClients);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back(
            [&, i] { results[size_t(i)] = PipelineClient(path, kRequests, stop, 30s); });
    for (auto& t : clients)
        t.join();
    for (int i = 0; i < kClients; ++i) {
        SCOPED_TRACE("client " + std::to_string(i));
        const FloodResult& r = results[size_t(i)];
        EXPECT_TRUE(r.connected);
        EXPECT_FALSE(r.closed);
        EXPECT_EQ(r.answered, kRequests);
        EXPECT_EQ(r.duplicates, 0);
        EXPECT_EQ(r.wrong, 0);
        EXPECT_EQ(r.outOfOrder, 0);
    }
    ExpectAnswers(peer->Pid(), 20);
    const long peak = PeakRssKiB(peer->Pid());
    ASSERT_GT(peak, 0);
    if (kMemoryMeasured) {
        EXPECT_LT(peak, 100 * 1024) << "peak RSS in KiB";
    }
    ExpectIdle(peer->Pid());
}

TEST_F(TransportFaultTest, RequestsWrittenAtOnceOnANewConnectionAreAllAnswered)
{
    // However many frames one write carries (the first may move the connection to the
    // looper that answers it, the rest travel along), each is answered.
    test::ChildProcess* peer = StartApp();
    const std::string path = SocketOf(peer->Pid());
    for (int count : {1, 2, 3, 17, 40, 300}) {
        SCOPED_TRACE(std::to_string(count) + " requests in one write");
        net::UniqueFd fd;
        ASSERT_EQ(kOk, net::ConnectUnix(path, net::DeadlineAfterUs(5 * kSecond), &fd));
        std::string bytes;
        for (int i = 1; i <= count; ++i)
            bytes += RequestFrame(NameRequest(), uint64_t(i));
        ASSERT_EQ(kOk, net::SendAll(fd.Get(), bytes.data(), bytes.size(), nullptr, 0,
                                    net::DeadlineAfterUs(5 * kSecond)));
        int answered = 0;
        for (; answered < count; ++answered) {
            uint8_t head[frame::kHeaderSize];
            size_t got = 0;
            if (net::RecvAtLeast(fd.Get(), head, sizeof head, sizeof head,
                                 net::DeadlineAfterUs(5 * kSecond), &got) != kOk)
                break;
            frame::Header header;
            ASSERT_EQ(kOk, frame::DecodeHeader(head, &header));
            EXPECT_EQ(header.serial, uint64_t(answered + 1)) << "answers come in order";
            std::string payload(header.length, '\0');
            ASSERT_EQ(kOk,
                      net::RecvAtLeast(fd.Get(), payload.data(), payload.size(), payload.size(),
                                       net::DeadlineAfterUs(5 * kSecond), &got));
        }
        EXPECT_EQ(answered, count);
    }
}

TEST_F(TransportFaultTest, ALooperWaitingInASendDoesNotHoldUpTheConnectionsItReads)
{
    // One connection for two targets, as a client of another make may use it: a window that
    // waits in a synchronous send has let go of the connection it was reading, so the
    // application's answer comes first.
    struct Case {
        const char* what;
        bool fresh;  // a new window whose loop starts busy, so that it takes the request
                     // straight from its queue without ever having read a connection
        std::chrono::milliseconds pause;  // between the two requests
    };
    const Case cases[] = {
        // Gives the window the moment it needs to start waiting (were it slower, the answer
        // order would be the same and the case would show nothing, not fail).
        {"a running window", false, 300ms},
        // Both requests come while the window is still busy: the second one can only be
        // read once the window, in its send, has let go of the connection.
        {"a new window busy from its start", true, 0ms},
    };
    test::ChildProcess* peer = StartApp(1);
    const Messenger app(peer->Pid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Message ask(kGetProperty);
        if (c.fresh) {
            ask.what = FourCC("fwin");
            (void)ask.AddInt32("ms", 1000);
        } else {
            (void)ask.AddSpecifier("Messenger");
            (void)ask.AddSpecifier("Window", int32_t(0));
        }
        Message reply;
        ASSERT_EQ(kOk, app.SendMessage(ask, &reply, kSecond, kSecond));
        Messenger window;
        ASSERT_EQ(kOk, reply.FindMessenger(kResultField, &window));

        net::UniqueFd fd;
        ASSERT_EQ(kOk,
                  net::ConnectUnix(SocketOf(peer->Pid()), net::DeadlineAfterUs(5 * kSecond), &fd));
        Message wait(FourCC("wait"));
        (void)wait.AddInt32("ms", 2000);
        frame::Header header;
        header.flags = frame::kWantsReply;
        header.serial = 1;
        header.token = window.Token();
        std::string first;
        frame::BuildFrame(header, &wait, &first);
        ASSERT_EQ(kOk, net::SendAll(fd.Get(), first.data(), first.size(), nullptr, 0,
                                    net::DeadlineAfterUs(5 * kSecond)));
        std::this_thread::sleep_for(c.pause);
        const std::string second = RequestFrame(NameRequest(), 2);
        ASSERT_EQ(kOk, net::SendAll(fd.Get(), second.data(), second.size(), nullptr, 0,
                                    net::DeadlineAfterUs(5 * kSecond)));
        std::vector<uint64_t> order;
        for (int i = 0; i < 2; ++i) {
            uint8_t head[frame::kHeaderSize];
            size_t got = 0;
            ASSERT_EQ(kOk, net::RecvAtLeast(fd.Get(), head, sizeof head, sizeof head,
                                            net::DeadlineAfterUs(10 * kSecond), &got));
            frame::Header answer;
            ASSERT_EQ(kOk, frame::DecodeHeader(head, &answer));
            std::string payload(answer.length, '\0');
            ASSERT_EQ(kOk,
                      net::RecvAtLeast(fd.Get(), payload.data(), payload.size(), payload.size(),
                                       net::DeadlineAfterUs(5 * kSecond), &got));
            order.push_back(answer.serial);
        }
        EXPECT_EQ(order, (std::vector<uint64_t>{2, 1}))
            << "the application's answer waited for the window";
    }
}

TEST_F(TransportFaultTest, ClientsThatNeverReadCostOnlyThemselves)
{
    constexpr int kNonReaders = 10;
    test::ChildProcess* peer = StartApp();
    const std::string path = SocketOf(peer->Pid());
    // Each writes requests for as long as the server takes them, and never reads an answer;
    // it tells when the server closed its connection.
    std::atomic<int> dropped{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> silent;
    for (int i = 0; i < kNonReaders; ++i) {
        silent.emplace_back([&] {
            net::UniqueFd fd;
            if (net::ConnectUnix(path, net::DeadlineAfterUs(5 * kSecond), &fd) != kOk)
                return;
            const std::string request = RequestFrame(NameRequest(), 1);
            const test::Deadline deadline(20s);
            while (!stop.load() && !deadline.Expired()) {
                pollfd p{fd.Get(), POLLOUT, 0};
                ::poll(&p, 1, 100);
                if (p.revents & (POLLHUP | POLLERR)) {
                    dropped.fetch_add(1);
                    return;
                }
                if ((p.revents & POLLOUT) &&
                    ::send(fd.Get(), request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT) <
                        0 &&
                    errno != EAGAIN) {
                    dropped.fetch_add(1);
                    return;
                }
            }
        });
    }
    // A normal client beside them is served within the standard time-outs.
    ExpectAnswers(peer->Pid(), 200);
    // They are dropped once their answers stop moving.
    EXPECT_TRUE(test::WaitUntil([&] { return dropped.load() == kNonReaders; }, 15s))
        << dropped.load() << " of " << kNonReaders << " connections that do not read were dropped";
    stop.store(true);
    for (auto& t : silent)
        t.join();
    ExpectAnswers(peer->Pid(), 20);
    if (kMemoryMeasured) {
        EXPECT_LT(PeakRssKiB(peer->Pid()), 100 * 1024) << "peak RSS in KiB";
    }
    ExpectIdle(peer->Pid());
}

TEST_F(TransportFaultTest, IdleConnectionsBeyondTheCapDoNotLockOutANewClient)
{
    test::ChildProcess* peer = StartApp();
    const std::string path = SocketOf(peer->Pid());
    // A pooled connection, now the least recently used idle one.
    ExpectAnswers(peer->Pid(), 1);
    ASSERT_EQ(internal::IdleConnectionCount(), 1u);
    std::vector<net::UniqueFd> idle(internal::kMaxServerConnections + 8);
    for (auto& fd : idle)
        ASSERT_EQ(kOk, net::ConnectUnix(path, net::DeadlineAfterUs(5 * kSecond), &fd));
    // The pooled connection, closed for an earlier newcomer, is replaced without the caller
    // seeing it.
    ExpectAnswers(peer->Pid(), 3);
    // A new client is admitted beside them all.
    {
        const std::atomic<bool> never{false};
        const FloodResult fresh = PipelineClient(path, 3, never, 10s);
        EXPECT_TRUE(fresh.connected);
        EXPECT_FALSE(fresh.closed) << "a new client was shut out";
        EXPECT_EQ(fresh.answered, 3) << "wrong " << fresh.wrong << " dup " << fresh.duplicates;
    }
    // The server kept at most its cap: the oldest idle ones were closed.
    int closed = 0;
    for (auto& fd : idle) {
        pollfd p{fd.Get(), POLLIN, 0};
        if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLIN)))
            ++closed;
    }
    // The pooled connection and eight raw ones made room for the raw newcomers, one more
    // raw one each for the messenger's new connection and for the new client.
    EXPECT_EQ(closed, 10);
    idle.clear();
    ExpectIdle(peer->Pid());
}

TEST_F(TransportFaultTest, StopSignalDuringAFloodEndsTheApplicationCleanly)
{
    constexpr int kClients = 20;
    test::ChildProcess* peer = StartApp(2);
    const std::string path = SocketOf(peer->Pid());
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&] { PipelineClient(path, 1000000, stop, 30s); });
    // The flood is on: the queue is full.
    std::this_thread::sleep_for(300ms);
    peer->Kill(SIGTERM);
    auto status = peer->WaitExit(5s);
    stop.store(true);
    for (auto& t : clients)
        t.join();
    ASSERT_TRUE(status.has_value()) << "still running after the signal";
    EXPECT_TRUE(status->Ok()) << status->Describe() << peer->DescribeOutput();
    EXPECT_FALSE(std::filesystem::exists(path)) << "the socket is removed";
    std::error_code error;
    EXPECT_TRUE(std::filesystem::is_empty(fRuntime.PlatformDir() + "/apps", error))
        << "the entry is removed";
}

// An application asked by one client only, request after request, waits for the next one in
// that connection's read. What else comes for it must still wake it there: a post from another
// of its threads, a second client, a stop signal. Afterwards it still answers, and is idle.
TEST_F(TransportFaultTest, ALooperWaitingInItsOneClientsReadIsWokenByWhatElseComes)
{
    test::ChildProcess* peer = StartApp(0);
    const Messenger app(peer->Pid());
    const auto settle = [&] {
        // Enough requests in a row on one connection for the loop to wait in its read.
        ExpectAnswers(peer->Pid(), 20);
        std::this_thread::sleep_for(100ms);  // and the time to start waiting there
    };

    settle();
    Message later(FourCC("post"));
    ASSERT_EQ(kOk, later.AddInt32("ms", 100));
    Message reply;
    ASSERT_EQ(kOk, app.SendMessage(later, &reply, kSecond, kSecond));
    // Nothing more comes on the connection: only the post can end the wait.
    EXPECT_TRUE(peer->WaitForOutput("noted", 5s)) << "a post to a loop waiting in a read";

    settle();
    {
        // A second client: its connection goes to the loop, which must start reading it.
        net::UniqueFd fd;
        ASSERT_EQ(kOk,
                  net::ConnectUnix(SocketOf(peer->Pid()), net::DeadlineAfterUs(5 * kSecond), &fd));
        const std::string ask = RequestFrame(NameRequest(), 1);
        ASSERT_EQ(kOk, net::SendAll(fd.Get(), ask.data(), ask.size(), nullptr, 0,
                                    net::DeadlineAfterUs(5 * kSecond)));
        uint8_t head[frame::kHeaderSize];
        size_t got = 0;
        ASSERT_EQ(kOk, net::RecvAtLeast(fd.Get(), head, sizeof head, sizeof head,
                                        net::DeadlineAfterUs(5 * kSecond), &got))
            << "a second client's request";
        frame::Header answer;
        ASSERT_EQ(kOk, frame::DecodeHeader(head, &answer));
        EXPECT_EQ(answer.serial, 1u);
        EXPECT_EQ(answer.status, kOk);
    }
    ExpectAnswers(peer->Pid(), 20);
    // Woken ones go back to blocking reads: a read left non-blocking would spin.
    ExpectIdle(peer->Pid());

    settle();
    const std::string path = SocketOf(peer->Pid());
    peer->Kill(SIGTERM);
    auto status = peer->WaitExit(5s);
    ASSERT_TRUE(status.has_value()) << "still running after the signal";
    EXPECT_TRUE(status->Ok()) << status->Describe() << peer->DescribeOutput();
    EXPECT_FALSE(std::filesystem::exists(path)) << "the socket is removed";
}

TEST_F(TransportFaultTest, StalledHalfFramesOnEveryConnectionAreDroppedWithinBoundedMemory)
{
    constexpr int kStallers = 60;
    test::ChildProcess* peer = StartApp();
    const std::string path = SocketOf(peer->Pid());
    // Each sends the header of a maximal frame and as much of its payload as the server
    // takes, one byte short, and then nothing.
    const std::vector<char> payload(Message::kMaxFlattenedSize - 1, 'x');
    std::vector<std::thread> stallers;
    std::atomic<int> dropped{0};
    for (int i = 0; i < kStallers; ++i) {
        stallers.emplace_back([&] {
            net::UniqueFd fd;
            if (net::ConnectUnix(path, net::DeadlineAfterUs(5 * kSecond), &fd) != kOk)
                return;
            frame::Header header;
            header.flags = frame::kWantsReply;
            header.length = Message::kMaxFlattenedSize;
            uint8_t head[frame::kHeaderSize];
            frame::EncodeHeader(header, head);
            // The server may drop the connection before all of it is sent: the case under test.
            (void)net::SendAll(fd.Get(), head, sizeof head, payload.data(), payload.size(),
                               net::DeadlineAfterUs(3 * kSecond));
            char buf[16];
            pollfd p{fd.Get(), POLLIN, 0};
            if (::poll(&p, 1, 10000) == 1 && ::recv(fd.Get(), buf, sizeof buf, MSG_DONTWAIT) <= 0)
                dropped.fetch_add(1);
        });
    }
    // A normal client is served meanwhile.
    ExpectAnswers(peer->Pid(), 50);
    for (auto& t : stallers)
        t.join();
    EXPECT_EQ(dropped.load(), kStallers) << "every stalled connection is dropped";
    ExpectAnswers(peer->Pid(), 5);
    const long peak = PeakRssKiB(peer->Pid());
    ASSERT_GT(peak, 0);
    if (kMemoryMeasured) {
        EXPECT_LT(peak, long((internal::kMaxHeldForPeers >> 10) + 64 * 1024)) << "peak RSS in KiB";
    }
    ExpectIdle(peer->Pid());
}

TEST_F(TransportFaultTest, LargeRequestsForABusyLooperAreHeldWithinTheBudget)
{
    // More large requests than the budget holds, each on a connection of its own, for a
    // window whose loop is busy meanwhile: those read wait in its queue, the rest are not
    // read and are dropped, and others are served. Each is small enough to be read within
    // the partial-frame limit on a slow (instrumented) build.
    constexpr int kSenders = 40;
    constexpr size_t kRequestBytes = 4u << 20;
    static_assert(kSenders * kRequestBytes > internal::kMaxHeldForPeers);
    test::ChildProcess* peer = StartApp(1);
    const Messenger app(peer->Pid());
    Message reply;
    Message get(kGetProperty);
    ASSERT_EQ(kOk, get.AddSpecifier("Messenger"));
    ASSERT_EQ(kOk, get.AddSpecifier("Window", int32_t(0)));
    ASSERT_EQ(kOk, app.SendMessage(get, &reply, kSecond, kSecond));
    Messenger window;
    ASSERT_EQ(kOk, reply.FindMessenger(kResultField, &window));
    Message busy(FourCC("blok"));
    ASSERT_EQ(kOk, busy.AddInt32("ms", 8000));
    ASSERT_EQ(kOk, window.SendMessage(busy));

    Message large(FourCC("larg"));
    const std::string bytes(kRequestBytes, 'x');
    ASSERT_EQ(kOk, large.AddData("bytes", FourCC("RAWT"), bytes.data(), bytes.size()));
    frame::Header header;
    header.token = window.Token();
    std::string frame;
    frame::BuildFrame(header, &large, &frame);
    const std::string path = SocketOf(peer->Pid());
    std::atomic<int> whole{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < kSenders; ++i) {
        senders.emplace_back([&] {
            net::UniqueFd fd;
            if (net::ConnectUnix(path, net::DeadlineAfterUs(5 * kSecond), &fd) != kOk)
                return;
            // Not read within the partial-frame limit: dropped, which ends this write.
            if (net::SendAll(fd.Get(), frame.data(), frame.size(), nullptr, 0,
                             net::DeadlineAfterUs(5 * kSecond)) == kOk)
                whole.fetch_add(1);
        });
    }
    ExpectAnswers(peer->Pid(), 20);
    for (auto& t : senders)
        t.join();
    // Every request read is still held (the window is busy for seconds more) or was handled;
    // what the application holds stays within the budget either way.
    Message held(FourCC("held"));
    ASSERT_EQ(kOk, app.SendMessage(held, &reply, kSecond, kSecond));
    int32_t heldKiB = -1;
    ASSERT_EQ(kOk, reply.FindInt32("kib", &heldKiB));
    EXPECT_LE(size_t(heldKiB), internal::kMaxHeldForPeers >> 10);
    EXPECT_GE(whole.load(), 1) << "a request that fits the budget is read";
    EXPECT_LE(size_t(whole.load()) * frame.size(), internal::kMaxHeldForPeers + frame.size())
        << whole.load() << " large requests read for a looper that took none";
    ExpectAnswers(peer->Pid(), 5);
    // Its window would keep a stop waiting for seconds more: ended here instead.
    peer->Kill(SIGKILL);
    EXPECT_TRUE(peer->WaitExit(5s));
}

}  // namespace
}  // namespace zyl
