// The transport between real processes over real sockets, each test in a private runtime
// directory: request and reply, connection reuse, time-outs against peers that misbehave,
// peers that die, bad frames, push-back, gone and reused process ids, other users.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "messaging/AppRegistry.h"
#include "messaging/Frame.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"
#include "messaging/Socket.h"
#include "messaging/Transport.h"
#include "testsupport/TestSupport.h"

namespace zyl {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Each test starts one or more msgtest_peer processes through the MessagingTest fixture and then
// talks to them, either with a Messenger or with a RawConnection that writes frames built by hand.
// The argument list given to the peer picks how it behaves, and the command codes below pick what
// it is asked to do. The fixture counts this process's descriptors and threads before the first
// peer starts and again after the peers are stopped and the connection pool is emptied, so every
// test also checks for leaks. Time-out tests measure elapsed time: a lower bound shows that the
// wait took place, an upper bound that it ended when due.
constexpr uint32_t kPing = FourCC("ping");
constexpr uint32_t kSlow = FourCC("slow");
constexpr uint32_t kHold = FourCC("hold");
constexpr uint32_t kDie = FourCC("die!");
constexpr uint32_t kBlock = FourCC("blok");
constexpr uint32_t kCountUp = FourCC("cnt+");
constexpr uint32_t kCountQuery = FourCC("cnt?");
constexpr uint32_t kBig = FourCC("big ");
constexpr uint32_t kEcho = FourCC("echo");

// One second in microseconds, the unit of the messengers' time-outs and of net::DeadlineAfterUs. A
// bare 300000 further down is therefore 0.3 s.
constexpr int64_t kSecond = 1000000;
// An unprivileged user that owns nothing of ours.
constexpr uid_t kOtherUser = 65534;

// Read from the steady clock, so a change of the wall clock cannot bend the bounds that tests put
// on the result.
double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Starts a scripting request with the property it is about. Callers that mean a property of a
// window add the window's specifier afterwards, so the order of the calls is part of the request.
// The check is an EXPECT because a fatal assertion cannot be used in a function that returns a
// value.
Message Request(uint32_t command, const char* property)
{
    Message msg(command);
    EXPECT_EQ(kOk, msg.AddSpecifier(property));
    return msg;
}

// A raw connection to an application's socket, for sending what no messenger would.
class RawConnection {
public:
    // A constructor cannot use a fatal assertion, so a failed connect is recorded here and the
    // test goes on. Callers have to ask Ok() before they send.
    explicit RawConnection(const std::string& path)
    {
        EXPECT_EQ(kOk, net::ConnectUnix(path, net::DeadlineAfterUs(5 * kSecond), &fFd));
    }
    bool Ok() const { return fFd.Valid(); }

    // True when the whole buffer was taken within 5 s. The null pointer and zero size fill the
    // place of a second buffer, which is not needed here.
    bool Send(const void* data, size_t size)
    {
        return net::SendAll(fFd.Get(), data, size, nullptr, 0, net::DeadlineAfterUs(5 * kSecond)) ==
               kOk;
    }
    bool Send(const std::string& bytes) { return Send(bytes.data(), bytes.size()); }

    // True when the other side closes the connection before the deadline (anything it
    // sends meanwhile is read and dropped).
    bool WaitClosed(test::Deadline deadline)
    {
        char buf[4096];
        while (!deadline.Expired()) {
            // Nothing needs to be asked for beyond POLLIN: poll reports a hang-up in any case, and
            // the recv below then sees the end of the stream.
            pollfd p{fFd.Get(), POLLIN, 0};
            // Each round waits for what is left of the deadline, not for a fixed time, so a peer
            // that keeps sending cannot stretch the total. The cast cuts fractions, so in the last
            // millisecond poll returns at once and the loop runs on until the deadline expires.
            const int ms =
                int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline.Remaining())
                        .count());
            // A time-out and an interrupted poll both go back to the deadline check, which alone
            // decides when to give up.
            if (::poll(&p, 1, ms) <= 0)
                continue;
            // MSG_DONTWAIT keeps a wake-up without data from blocking past the deadline.
            const ssize_t n = ::recv(fFd.Get(), buf, sizeof buf, MSG_DONTWAIT);
            // Zero is an orderly close. A reset counts as closed too, since a peer that closes
            // while unread bytes are waiting may show up that way.
            if (n == 0 || (n < 0 && errno == ECONNRESET))
                return true;
        }
        return false;
    }

    // Reads one reply frame.
    status_t ReadReply(frame::Header* header, Message* reply)
    {
        uint8_t head[frame::kHeaderSize];
        size_t got = 0;
        // The least and the most to read are both the header size, so no byte of the payload is
        // swallowed before its length is known.
        status_t status = net::RecvAtLeast(fFd.Get(), head, sizeof head, sizeof head,
                                           net::DeadlineAfterUs(5 * kSecond), &got);
        if (status != kOk)
            return status;
        status = frame::DecodeHeader(head, header);
        if (status != kOk)
            return status;
        std::string payload(header->length, '\0');
        // A frame with a header alone leaves the caller's message untouched, so a message used for
        // several replies still holds the earlier content.
        if (header->length > 0) {
            status = net::RecvAtLeast(fFd.Get(), payload.data(), payload.size(), payload.size(),
                                      net::DeadlineAfterUs(5 * kSecond), &got);
            if (status != kOk)
                return status;
            return reply->Unflatten(payload.data(), payload.size());
        }
        // Success means that a whole frame was read. Whether the peer accepted the request stands
        // in header->status, which the caller checks for itself.
        return kOk;
    }

private:
    net::UniqueFd fFd;
};

// Builds the bytes of a request frame so that a test can damage them, join several or send them
// over a RawConnection. Token 0 addresses the application itself. The serial comes back in the
// reply, which lets a test match answers to requests sent over one connection.
std::string RequestFrame(const Message& msg, uint64_t token, bool wantsReply, uint64_t serial = 1)
{
    frame::Header header;
    header.flags = wantsReply ? frame::kWantsReply : 0;
    header.token = token;
    header.serial = serial;
    std::string bytes;
    frame::BuildFrame(header, &msg, &bytes);
    return bytes;
}

// Gives each test its own runtime directory and keeps the peers it started. A test that adds a
// resource of its own in this process has to release it before TearDown, or the leak counts there
// fail.
class MessagingTest : public ::testing::Test {
protected:
    // The descriptor count is taken after the runtime directory exists and before any peer or
    // connection does, so whatever a test opens shows as a difference. If the directory could not
    // be made, the fatal assertion keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(fRuntime.Ok()) << fRuntime.Error();
        fFdsBefore = test::CountOpenFds();
        // The thread sanitizer starts a helper thread with the first thread a program
        // makes; make it exist before counting.
        std::thread([] {}).join();
        fThreadsBefore = test::CountThreads();
    }

    // The order matters. The peers are stopped and their objects destroyed, then the pooled
    // connections are closed, and the counting comes last. Counting earlier would report
    // descriptors that are still properly in use.
    void TearDown() override
    {
        for (auto& child : fChildren)
            child->Stop(5s);
        fChildren.clear();
        internal::CloseIdleConnections();
        EXPECT_EQ(test::CountOpenFds(), fFdsBefore) << "descriptors left behind";
        EXPECT_EQ(test::CountThreads(), fThreadsBefore) << "threads left behind";
    }

    // Starts msgtest_peer with `args` and waits for its "ready".
    test::ChildProcess* StartPeer(const std::vector<std::string>& args)
    {
        // Held by pointer, so the address handed to the test stays valid when a later peer makes
        // the vector grow. Several tests keep two or three peers at once.
        fChildren.push_back(std::make_unique<test::ChildProcess>());
        test::ChildProcess* child = fChildren.back().get();
        // A failed start is recorded but the pointer is returned all the same, since a function
        // with a result cannot use a fatal assertion. The test then goes on and fails at its first
        // request.
        EXPECT_TRUE(child->Start(test::BinaryPath("msgtest_peer"), args));
        EXPECT_TRUE(child->WaitForOutput("ready", 20s));
        return child;
    }

    // Waits for more than the peer's own "ready": the application must also be found by its
    // process id, so a test may list applications or use the socket right away. The peer receives
    // the number of windows as an argument.
    test::ChildProcess* StartApp(int windows = 0)
    {
        test::ChildProcess* child = StartPeer({"app", std::to_string(windows)});
        EXPECT_TRUE(test::WaitForApp(child->Pid(), 20s));
        return child;
    }

    // The path depends on the start time as well as the id, so a later process with the same id
    // gets another path. Tests that outlive their peer take the path while it is still running.
    std::string SocketOf(pid_t pid)
    {
        return internal::SocketPathFor(fRuntime.PlatformDir(), pid, ProcessStartTime(pid));
    }

    // Declared before the children and therefore destroyed after them, so the directory outlives
    // any peer still held when the fixture goes away.
    test::TempRuntimeDir fRuntime;
    int fFdsBefore = 0;
    int fThreadsBefore = 0;
    std::vector<std::unique_ptr<test::ChildProcess>> fChildren;
};

TEST_F(MessagingTest, RequestAndReplyAcrossProcesses)
{
    test::ChildProcess* peer = StartApp(2);
    // A messenger made from a process id alone addresses the application itself, not one of its
    // windows.
    const Messenger app(peer->Pid());
    Message reply;

    ASSERT_EQ(kOk, app.SendMessage(Request(kGetProperty, "Name"), &reply, kSecond, kSecond));
    std::string text;
    EXPECT_EQ(kOk, reply.FindString(kResultField, &text));
    EXPECT_EQ(text, "msgtest_peer");

    ASSERT_EQ(kOk, app.SendMessage(Request(kCountProperties, "Window"), &reply, kSecond, kSecond));
    int32_t count = 0;
    EXPECT_EQ(kOk, reply.FindInt32(kResultField, &count));
    EXPECT_EQ(count, 2);

    // The property goes in first and its owner second: "Title" followed by "Window" 1 asks for the
    // title of the window with index 1.
    Message title = Request(kGetProperty, "Title");
    ASSERT_EQ(kOk, title.AddSpecifier("Window", int32_t(1)));
    ASSERT_EQ(kOk, app.SendMessage(title, &reply, kSecond, kSecond));
    EXPECT_EQ(kOk, reply.FindString(kResultField, &text));
    EXPECT_EQ(text, "Window 1");

    // The messenger of a window reaches exactly that window, resolution starting there.
    Message ask = Request(kGetProperty, "Messenger");
    ASSERT_EQ(kOk, ask.AddSpecifier("Window", "Window 0"));
    ASSERT_EQ(kOk, app.SendMessage(ask, &reply, kSecond, kSecond));
    Messenger window;
    ASSERT_EQ(kOk, reply.FindMessenger(kResultField, &window));
    EXPECT_EQ(window.Team(), peer->Pid());
    EXPECT_EQ(window.StartTime(), ProcessStartTime(peer->Pid()));
    // Token 0 stands for the application, so a window's messenger must carry another value.
    EXPECT_NE(window.Token(), 0u);
    ASSERT_EQ(kOk, window.SendMessage(Request(kGetProperty, "Title"), &reply, kSecond, kSecond));
    EXPECT_EQ(kOk, reply.FindString(kResultField, &text));
    EXPECT_EQ(text, "Window 0");

    // Every kind of field survives the trip both ways; the request is left unchanged.
    Message echo(kEcho);
    // Non-ASCII text and an empty string go under the same name, which covers a field with two
    // values, one of them of length zero.
    ASSERT_EQ(kOk, echo.AddString("text", "gr\xc3\xbc\xc3\x9f dich"));
    ASSERT_EQ(kOk, echo.AddString("text", ""));
    ASSERT_EQ(kOk, echo.AddInt32("int", -7));
    ASSERT_EQ(kOk, echo.AddBool("bool", true));
    ASSERT_EQ(kOk, echo.AddRect("rect", Rect(1, 2, 3.5f, 4)));
    ASSERT_EQ(kOk, echo.AddMessenger("messenger", window));
    Message nested(FourCC("nest"));
    ASSERT_EQ(kOk, nested.AddInt32("deep", 1));
    ASSERT_EQ(kOk, echo.AddMessage("nested", nested));
    // The text form is taken before sending, so any change the send makes to the caller's message
    // shows up below.
    const std::string before = echo.ToString();
    ASSERT_EQ(kOk, app.SendMessage(echo, &reply, kSecond, kSecond));
    EXPECT_EQ(echo.ToString(), before);
    // The echo should differ from the request in its what code alone, so a copy with that one
    // value replaced is the whole expected answer.
    Message expected(echo);
    expected.what = kReply;
    EXPECT_EQ(reply.ToString(), expected.ToString());
}

TEST_F(MessagingTest, AProgramMayTakeTheWakeSignalAwayBeforeItsFirstLoop)
{
    // Without the signal a looper never waits in a client's read: it polls, and still
    // answers every request on a connection it serves, and every post.
    test::ChildProcess* peer = StartPeer({"app-nowake"});
    ASSERT_TRUE(test::WaitForApp(peer->Pid(), 20s)) << peer->DescribeOutput();
    const Messenger app(peer->Pid());
    Message reply;
    // Repeated sends reach the looper while it is already serving the connection, which is the
    // case where it would otherwise wait in the client's read.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(kOk, app.SendMessage(Message(FourCC("ping")), &reply, kSecond, kSecond)) << i;
    Message post(FourCC("post"));
    ASSERT_EQ(kOk, post.AddInt32("ms", 10));
    ASSERT_EQ(kOk, app.SendMessage(post, &reply, kSecond, kSecond));
    // The reply above says only that the request was answered. The peer's output is what shows
    // that the posted message was handled as well.
    EXPECT_TRUE(peer->WaitForOutput("noted", 5s));
}

TEST_F(MessagingTest, ConnectionsAreReused)
{
    test::ChildProcess* peer = StartApp();
    const Messenger app(peer->Pid());
    Message reply;
    ASSERT_EQ(kOk, app.SendMessage(Message(kPing), &reply, kSecond, kSecond));
    // Counted after the first request, so the connection it opened is already part of the baseline
    // and the next fifty must add nothing.
    const int peerFds = test::CountOpenFds(peer->Pid());
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(kOk, app.SendMessage(Message(kPing), &reply, kSecond, kSecond)) << i;
    EXPECT_EQ(internal::IdleConnectionCount(), 1u);
    EXPECT_EQ(test::CountOpenFds(peer->Pid()), peerFds) << "one connection serves every request";
}

TEST_F(MessagingTest, ConcurrentSendersEachGetTheirOwnAnswers)
{
    test::ChildProcess* peer = StartApp();
    constexpr int kThreads = 8;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is copied because the loop changes it; the rest is shared by
        // reference, which holds because the threads are joined before those variables go away. A
        // failed ASSERT in here leaves the lambda, not the test.
        threads.emplace_back([&, t] {
            const Messenger app(peer->Pid());
            for (int i = 0; i < 40; ++i) {
                Message echo(kEcho);
                // The value is unique to thread and round: thread 3 in round 5 sends 3005. With 40
                // rounds the ranges of two threads cannot meet, so an answer given to the wrong
                // sender is noticed.
                ASSERT_EQ(kOk, echo.AddInt32("n", t * 1000 + i));
                Message reply;
                int32_t n = -1;
                if (app.SendMessage(echo, &reply, 5 * kSecond, 5 * kSecond) != kOk ||
                    reply.FindInt32("n", &n) != kOk || n != t * 1000 + i)
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // At most one connection can be busy for each sender at a time, so the pool has no reason to
    // hold more than eight.
    EXPECT_LE(internal::IdleConnectionCount(), size_t(kThreads));
}

TEST_F(MessagingTest, LargeRequestAndReply)
{
    test::ChildProcess* peer = StartApp();
    const Messenger app(peer->Pid());
    Message big(kEcho);
    // 4 MiB in each direction, so that the frame is sent and read in many pieces.
    const std::string bytes(4u << 20, 'q');
    ASSERT_EQ(kOk, big.AddData("payload", FourCC("RAWT"), bytes.data(), bytes.size()));
    Message reply;
    ASSERT_EQ(kOk, app.SendMessage(big, &reply, 5 * kSecond, 5 * kSecond));
    const void* data = nullptr;
    ssize_t size = 0;
    ASSERT_EQ(kOk, reply.FindData("payload", FourCC("RAWT"), 0, &data, &size));
    EXPECT_EQ(size_t(size), bytes.size());

    // Here the request is small and the answer is large: 8 << 20 asks for 8388608 bytes.
    Message ask(kBig);
    ASSERT_EQ(kOk, ask.AddInt32("size", 8 << 20));
    ASSERT_EQ(kOk, app.SendMessage(ask, &reply, 5 * kSecond, 5 * kSecond));
    ASSERT_EQ(kOk, reply.FindData("bytes", FourCC("RAWT"), 0, &data, &size));
    EXPECT_EQ(size, 8 << 20);

    // Over the frame cap: refused before anything is sent, the connection still fine.
    Message tooBig(kEcho);
    // Each half fits under the cap, but two of them carry more than the cap in data alone,
    // whatever its value. The message as a whole is refused, not a single field.
    const std::string half(Message::kMaxFlattenedSize / 2 + 1, 'h');
    ASSERT_EQ(kOk, tooBig.AddData("one", FourCC("RAWT"), half.data(), half.size()));
    ASSERT_EQ(kOk, tooBig.AddData("two", FourCC("RAWT"), half.data(), half.size()));
    EXPECT_EQ(kErrTooLarge, app.SendMessage(tooBig, &reply, 5 * kSecond, 5 * kSecond));
    // The data alone is 16 bytes short of the cap; the field's name and the message's own
    // bookkeeping take the answer over it. The peer has to report that as an error instead of
    // leaving the sender to wait.
    ASSERT_EQ(kOk, ask.ReplaceInt32("size", 0, int32_t(Message::kMaxFlattenedSize) - 16));
    EXPECT_EQ(kErrTooLarge, app.SendMessage(ask, &reply, 5 * kSecond, 5 * kSecond))
        << "an answer over the cap";
    EXPECT_EQ(kOk, app.SendMessage(Message(kPing), &reply, kSecond, kSecond));
}

TEST_F(MessagingTest, PeerThatAcceptsAndNeverReads)
{
    test::ChildProcess* peer = StartPeer({"raw-noread"});
    const Messenger target(peer->Pid());
    // Delivery and reply have separate limits of 0.3 s each, so a send may take up to 0.6 s. The
    // slack of 1.0 s is for a busy machine and makes the upper bound 1.6 s.
    constexpr int64_t kDelivery = 300000;
    constexpr int64_t kReply = 300000;
    constexpr double kSlack = 1.0;
    Message reply;

    // A small request fits in the socket buffer: delivered, then the reply times out.
    auto start = Clock::now();
    EXPECT_EQ(kErrTimedOut, target.SendMessage(Message(kPing), &reply, kDelivery, kReply));
    double took = SecondsSince(start);
    EXPECT_GE(took, 0.3);
    EXPECT_LT(took, 0.6 + kSlack);

    // A large one does not: the delivery times out while it is being written.
    Message big(kEcho);
    // 8 MiB is more than the socket buffers take, so with nobody reading, the write itself stalls.
    // The error code is the same as for a missing reply.
    const std::string bytes(8u << 20, 'b');
    ASSERT_EQ(kOk, big.AddData("payload", FourCC("RAWT"), bytes.data(), bytes.size()));
    start = Clock::now();
    EXPECT_EQ(kErrTimedOut, target.SendMessage(big, &reply, kDelivery, kReply));
    took = SecondsSince(start);
    EXPECT_GE(took, 0.3);
    EXPECT_LT(took, 0.6 + kSlack);
    EXPECT_EQ(internal::IdleConnectionCount(), 0u) << "a connection that timed out is never reused";
}

TEST_F(MessagingTest, PeerThatReadsAndNeverAnswers)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        uint32_t what;
    };
    // The first peer reads the bytes and does nothing with them. The second is a full application
    // that receives the message and keeps it without replying, so the time-out must also hold when
    // delivery succeeded at the handler.
    const Case cases[] = {
        {"raw peer", {"raw-noreply"}, kPing},
        {"application holding the request", {"app", "0"}, kHold},
    };
    for (const Case& c : cases) {
        test::ChildProcess* peer = StartPeer(c.args);
        const Messenger target(peer->Pid());
        Message reply;
        const auto start = Clock::now();
        EXPECT_EQ(kErrTimedOut, target.SendMessage(Message(c.what), &reply, kSecond, 300000))
            << c.name;
        const double took = SecondsSince(start);
        EXPECT_GE(took, 0.3) << c.name;
        // The delivery limit of 1 s plus the reply limit of 0.3 s gives 1.3 s, and another 1.0 s
        // is allowed for a slow machine.
        EXPECT_LT(took, 1.3 + 1.0) << c.name;
        EXPECT_TRUE(reply.IsEmpty()) << c.name << ": a failed send leaves no answer behind";
    }
}

TEST_F(MessagingTest, PeerThatDiesMidReplyFailsAtOnce)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        uint32_t what;
    };
    // The connection ends in two different places: before any byte of the reply, and in the middle
    // of one. Both must come out as kErrGone, not as a time-out or a malformed message.
    const Case cases[] = {
        {"application exiting on the request", {"app", "0"}, kDie},
        {"raw peer writing a torn reply", {"raw-halfreply"}, kPing},
    };
    for (const Case& c : cases) {
        test::ChildProcess* peer = StartPeer(c.args);
        const Messenger target(peer->Pid());
        Message reply;
        const auto start = Clock::now();
        // With a long reply time-out, waiting for it would show.
        EXPECT_EQ(kErrGone, target.SendMessage(Message(c.what), &reply, 10 * kSecond, 10 * kSecond))
            << c.name;
        // Half of either 10 s limit, so a sender that sat out a time-out instead of noticing the
        // close would fail here.
        EXPECT_LT(SecondsSince(start), 5.0) << c.name;
        // Afterwards the process is gone, and so fails at once too.
        ASSERT_TRUE(peer->WaitExit(10s).has_value()) << c.name;
        EXPECT_EQ(kErrGone, target.SendMessage(Message(c.what), &reply, 10 * kSecond, 10 * kSecond))
            << c.name;
    }
}

TEST_F(MessagingTest, GoneApplicationIsLeftOutAndFailsAtOnce)
{
    test::ChildProcess* gone = StartApp();
    test::ChildProcess* alive = StartApp();
    const pid_t gonePid = gone->Pid();
    // Taken while the process is still running, because the path is built from its start time.
    const std::string goneSocket = SocketOf(gonePid);
    Message reply;
    // This send leaves a connection in the pool, and that is the one the first send after the kill
    // will find dead.
    ASSERT_EQ(kOk, Messenger(gonePid).SendMessage(Message(kPing), &reply, kSecond, kSecond));
    std::vector<pid_t> list;
    ASSERT_EQ(kOk, AppRegistry().GetAppList(&list));
    // The comparison is order-sensitive: the application started first is expected first.
    EXPECT_EQ(list, (std::vector<pid_t>{gonePid, alive->Pid()}));

    gone->Kill();
    ASSERT_TRUE(gone->WaitExit(10s).has_value());
    // The pooled connection to it is dead; the send notices at once.
    auto start = Clock::now();
    EXPECT_EQ(kErrGone,
              Messenger(gonePid).SendMessage(Message(kPing), &reply, 10 * kSecond, 10 * kSecond));
    EXPECT_LT(SecondsSince(start), 5.0);
    ASSERT_EQ(kOk, AppRegistry().GetAppList(&list));
    EXPECT_EQ(list, std::vector<pid_t>{alive->Pid()});
    EXPECT_FALSE(std::filesystem::exists(goneSocket))
        << "the crashed application's socket is cleaned up";
    // By now the socket file has been removed too, so this send meets a different situation from
    // the one before and must be just as quick.
    start = Clock::now();
    EXPECT_EQ(kErrGone,
              Messenger(gonePid).SendMessage(Message(kPing), &reply, 10 * kSecond, 10 * kSecond));
    EXPECT_LT(SecondsSince(start), 5.0);
}

TEST_F(MessagingTest, ReusedPidIsNotTheOldApplication)
{
    test::ChildProcess* peer = StartApp();
    AppInfo stale;
    stale.pid = peer->Pid();
    stale.startTime = ProcessStartTime(peer->Pid()) - 1;  // an earlier process with this id
    stale.signature = "application/x-vnd.Zyl-Tarn.Old";
    // The registry now holds two entries with the same process id. The running process can match
    // the start time of just one of them.
    ASSERT_EQ(kOk, AppRegistry().Register(stale));
    std::vector<AppInfo> infos;
    ASSERT_EQ(kOk, AppRegistry().GetAppInfoList(&infos));
    ASSERT_EQ(infos.size(), 1u);
    // The signature tells which of the two entries was kept.
    EXPECT_EQ(infos[0].signature, "application/x-vnd.Zyl-Tarn.MsgTest");
    Message reply;
    // Both messengers name the same live process and differ in the start time alone, so that value
    // must be what decides between refusal and delivery.
    EXPECT_EQ(kErrGone, Messenger(peer->Pid(), stale.startTime, 0)
                            .SendMessage(Message(kPing), &reply, kSecond, kSecond));
    EXPECT_EQ(kOk, Messenger(peer->Pid(), ProcessStartTime(peer->Pid()), 0)
                       .SendMessage(Message(kPing), &reply, kSecond, kSecond));
}

TEST_F(MessagingTest, UnknownHandlerFailsAtOnce)
{
    test::ChildProcess* peer = StartApp();
    // Process id and start time are right and only the token matches no handler, so the error has
    // to come back from the peer as an answer.
    const Messenger nobody(peer->Pid(), ProcessStartTime(peer->Pid()), 987654321);
    Message reply;
    const auto start = Clock::now();
    EXPECT_EQ(kErrBadHandler,
              nobody.SendMessage(Message(kPing), &reply, 10 * kSecond, 10 * kSecond));
    EXPECT_LT(SecondsSince(start), 5.0);
    // The connection stays in step for the next request: it is kept and used again.
    EXPECT_EQ(internal::IdleConnectionCount(), 1u);
    EXPECT_EQ(kErrBadHandler, nobody.SendMessage(Message(kPing), &reply, kSecond, kSecond));
    EXPECT_EQ(internal::IdleConnectionCount(), 1u);
    // Connections are kept per target handler: the application's is another one.
    EXPECT_EQ(kOk, Messenger(peer->Pid()).SendMessage(Message(kPing), &reply, kSecond, kSecond));
    EXPECT_EQ(internal::IdleConnectionCount(), 2u);
}

// Idle connections stay within their bound however many targets were asked, across
// applications (whose connections the pool keeps apart): the least recently used ones are
// closed, and the kept ones are reused.
TEST_F(MessagingTest, IdleConnectionsStayWithinTheirBound)
{
    // Each of the three is asked for half the bound in distinct handlers. The pool is full after
    // the second, and the third pushes out the oldest connections, which are the first one's.
    const std::vector<test::ChildProcess*> peers = {StartApp(), StartApp(), StartApp()};
    constexpr uint64_t kHandlers = internal::kMaxIdleConnections / 2;  // 1.5 times the bound
    constexpr uint64_t kNoHandler = 987654321;  // the first token of none, far past the peers'
    // Taken once the peers are running, so the difference measured below is the pooled connections
    // and nothing else.
    const int fdsBefore = test::CountOpenFds();
    Message reply;
    for (test::ChildProcess* peer : peers) {
        for (uint64_t token = 1; token <= kHandlers; ++token) {
            // No such handler: answered at once, and the connection is kept for reuse.
            const Messenger nobody(peer->Pid(), ProcessStartTime(peer->Pid()), kNoHandler + token);
            // Each token is a new target and therefore opens a connection of its own; repeating
            // one token would reuse a connection and never reach the bound.
            ASSERT_EQ(kErrBadHandler, nobody.SendMessage(Message(kPing), &reply, kSecond, kSecond));
        }
    }
    EXPECT_EQ(internal::IdleConnectionCount(), internal::kMaxIdleConnections);
    EXPECT_EQ(test::CountOpenFds(), fdsBefore + int(internal::kMaxIdleConnections));
    // The most recent ones, the last application's, are kept: asking them again opens none.
    const pid_t last = peers.back()->Pid();
    for (uint64_t token = 1; token <= kHandlers; ++token) {
        const Messenger nobody(last, ProcessStartTime(last), kNoHandler + token);
        ASSERT_EQ(kErrBadHandler, nobody.SendMessage(Message(kPing), &reply, kSecond, kSecond));
    }
    EXPECT_EQ(internal::IdleConnectionCount(), internal::kMaxIdleConnections);
    EXPECT_EQ(test::CountOpenFds(), fdsBefore + int(internal::kMaxIdleConnections));
}

TEST_F(MessagingTest, NothingListening)
{
    // A live process that is no application: nothing to connect to.
    test::ChildProcess sleeper;
    // Local to the test and not in fChildren, so it is destroyed before TearDown counts
    // descriptors.
    ASSERT_TRUE(sleeper.Start("/bin/sleep", {"30"}));
    Message reply;
    EXPECT_EQ(kErrGone,
              Messenger(sleeper.Pid()).SendMessage(Message(kPing), &reply, kSecond, kSecond));
    // This id is above the largest one Linux hands out, so no such process can exist.
    EXPECT_EQ(kErrGone, Messenger(999999999).SendMessage(Message(kPing), &reply, kSecond, kSecond));
}

TEST_F(MessagingTest, BadFramesDropOnlyTheirConnection)
{
    test::ChildProcess* peer = StartApp();
    const std::string path = SocketOf(peer->Pid());
    const Messenger app(peer->Pid());
    Message reply;

    struct Case {
        const char* name;
        std::string bytes;
    };
    std::vector<Case> cases;
    {
        frame::Header header;
        header.flags = frame::kWantsReply;
        // One byte over the cap, and no payload follows. The peer has to refuse on the header
        // alone, without waiting for the bytes it announces.
        header.length = Message::kMaxFlattenedSize + 1;
        uint8_t head[frame::kHeaderSize];
        frame::EncodeHeader(header, head);
        cases.push_back(
            {"oversized length", std::string(reinterpret_cast<char*>(head), sizeof head)});
    }
    {
        std::string bytes = RequestFrame(Message(kPing), 0, true);
        // The damage is confined to the magic; the rest of the frame is a valid ping.
        bytes[1] = 'X';
        cases.push_back({"garbled magic", bytes});
    }
    {
        std::string bytes = RequestFrame(Message(kPing), 0, true);
        // Starts behind the header, which stays valid and still gives the right length. The frame
        // is read completely and fails when its payload is decoded.
        for (size_t i = frame::kHeaderSize; i < bytes.size(); ++i)
            bytes[i] = char(0xa5 ^ i);
        cases.push_back({"garbage payload", bytes});
    }
    {
        frame::Header header;
        // A well-formed header that goes the wrong way: a server receives requests and has no use
        // for a reply.
        header.flags = frame::kIsReply;
        uint8_t head[frame::kHeaderSize];
        frame::EncodeHeader(header, head);
        cases.push_back({"a reply sent to the server",
                         std::string(reinterpret_cast<char*>(head), sizeof head)});
    }
    {
        std::string bytes = RequestFrame(Message(kPing), 0, true);
        // The header promises three bytes more than will come. Nothing in the data is wrong, so
        // the peer can drop this connection only by limiting how long it waits.
        cases.push_back({"truncated frame that stalls", bytes.substr(0, bytes.size() - 3)});
    }
    for (const Case& c : cases) {
        // A new connection for each case, since the peer is expected to close the previous one.
        RawConnection raw(path);
        ASSERT_TRUE(raw.Ok()) << c.name;
        ASSERT_TRUE(raw.Send(c.bytes)) << c.name;
        // Other connections are served meanwhile.
        EXPECT_EQ(kOk, app.SendMessage(Message(kPing), &reply, kSecond, kSecond)) << c.name;
        // The 10 s must stay longer than the peer's own patience with a stalled frame, or the
        // truncated case fails without cause.
        EXPECT_TRUE(raw.WaitClosed(10s)) << c.name << ": the connection was not dropped";
        EXPECT_EQ(kOk, app.SendMessage(Message(kPing), &reply, kSecond, kSecond)) << c.name;
    }
}

TEST_F(MessagingTest, UnknownTokenOnARawConnectionIsAnsweredAndTheConnectionStays)
{
    test::ChildProcess* peer = StartApp();
    RawConnection raw(SocketOf(peer->Pid()));
    ASSERT_TRUE(raw.Ok());
    // A serial other than the default of 1, so that finding 7 in the reply shows it was copied
    // from this request.
    ASSERT_TRUE(raw.Send(RequestFrame(Message(kPing), 424242, true, 7)));
    frame::Header header;
    Message reply;
    ASSERT_EQ(kOk, raw.ReadReply(&header, &reply));
    EXPECT_EQ(header.flags, frame::kIsReply);
    EXPECT_EQ(header.serial, 7u);
    EXPECT_EQ(header.status, kErrBadHandler);
    // Sent over the same connection after the error. It can be answered properly only if the peer
    // consumed exactly one frame for the refused request.
    ASSERT_TRUE(raw.Send(RequestFrame(Message(kPing), 0, true, 8)));
    ASSERT_EQ(kOk, raw.ReadReply(&header, &reply));
    EXPECT_EQ(header.serial, 8u);
    EXPECT_EQ(header.status, kOk);
    int32_t pid = 0;
    EXPECT_EQ(kOk, reply.FindInt32("pid", &pid));
    // The process id comes from the ping's handler, so the second request was carried out and not
    // merely acknowledged.
    EXPECT_EQ(pid, peer->Pid());
}

TEST_F(MessagingTest, FullQueuePushesBackWithoutLosingMessagesOrBlockingOthers)
{
    test::ChildProcess* peer = StartApp(1);
    const Messenger app(peer->Pid());
    Message reply;
    // The window's messenger has to be fetched before the flood, because the application's own
    // loop answers this request and will soon be busy.
    Message ask = Request(kGetProperty, "Messenger");
    ASSERT_EQ(kOk, ask.AddSpecifier("Window", int32_t(0)));
    ASSERT_EQ(kOk, app.SendMessage(ask, &reply, kSecond, kSecond));
    Messenger window;
    ASSERT_EQ(kOk, reply.FindMessenger(kResultField, &window));

    // One raw connection keeps the application's loop busy and floods its queue past its
    // capacity: the application stops reading that connection.
    constexpr int kFlood = 300;
    RawConnection raw(SocketOf(peer->Pid()));
    ASSERT_TRUE(raw.Ok());
    Message block(kBlock);
    // Holds the loop for 3 s, long enough for the rest of the flood to pile up behind this
    // message.
    ASSERT_EQ(kOk, block.AddInt32("ms", 3000));
    // None of the flooded frames asks for a reply, so the test has nothing to read back on this
    // connection.
    std::string bytes = RequestFrame(block, 0, false);
    // The blocking message has serial 1, so the counting ones run from 2 to 301.
    for (int i = 0; i < kFlood; ++i)
        bytes += RequestFrame(Message(kCountUp), 0, false, uint64_t(i) + 2);
    const auto start = Clock::now();
    // The peer may stop reading before all the bytes are in. The rest then waits for the loop to
    // be free, which the 5 s limit in Send covers because the block lasts 3 s.
    ASSERT_TRUE(raw.Send(bytes));

    // Another looper of the same process answers at once over another connection.
    ASSERT_EQ(kOk, window.SendMessage(Request(kGetProperty, "Title"), &reply, kSecond, kSecond));
    // 3.0 s is how long the application's loop is held, so a faster answer cannot have waited for
    // it.
    EXPECT_LT(SecondsSince(start), 3.0) << "the window's answer waited for the busy application";
    std::string title;
    EXPECT_EQ(kOk, reply.FindString(kResultField, &title));
    EXPECT_EQ(title, "Window 0");

    // Once the loop is free, every flooded message arrives: none is dropped. (Requests on
    // other connections may be delivered in between, so the count is asked until it is
    // complete.)
    int32_t count = 0;
    const test::Deadline deadline(20s);
    while (count < kFlood && !deadline.Expired()) {
        // The first query may have to sit behind the blocking message, hence the 10 s limits
        // instead of the usual one second.
        ASSERT_EQ(kOk, app.SendMessage(Message(kCountQuery), &reply, 10 * kSecond, 10 * kSecond));
        EXPECT_EQ(kOk, reply.FindInt32("count", &count));
    }
    // The exact number also rules out messages delivered twice.
    EXPECT_EQ(count, kFlood);
}

TEST_F(MessagingTest, QuitRequestEndsTheApplicationCleanly)
{
    test::ChildProcess* peer = StartApp(2);
    const std::string socket = SocketOf(peer->Pid());
    ASSERT_TRUE(std::filesystem::exists(socket));
    // Sent without a reply message, so the test does not depend on the application answering while
    // it shuts down.
    ASSERT_EQ(kOk, Messenger(peer->Pid()).SendMessage(kQuitRequested));
    auto status = peer->WaitExit(20s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->Ok()) << status->Describe() << peer->DescribeOutput();
    EXPECT_FALSE(std::filesystem::exists(socket)) << "the socket is removed";
    std::vector<pid_t> list;
    ASSERT_EQ(kOk, AppRegistry().GetAppList(&list));
    EXPECT_TRUE(list.empty()) << "the application unregistered";
}

// The registry's entry files, read directly: a listing would clean up after a process that
// left its files behind, and hide the fault.
std::vector<std::string> RegistryEntries(const std::string& platformDir)
{
    std::vector<std::string> names;
    // With the error code, a directory that cannot be opened gives an empty list instead of an
    // exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(platformDir + "/apps", error))
        names.push_back(entry.path().filename().string());
    return names;
}

TEST_F(MessagingTest, StopSignalEndsTheApplicationCleanly)
{
    // Both signals run in one runtime directory, one after the other, so the second application
    // also shows that the first left nothing in its way.
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        test::ChildProcess* peer = StartApp(2);
        const std::string socket = SocketOf(peer->Pid());
        ASSERT_TRUE(std::filesystem::exists(socket));
        // Exactly one entry before the signal gives meaning to the check for none afterwards.
        ASSERT_EQ(RegistryEntries(fRuntime.PlatformDir()).size(), 1u);
        peer->Kill(sig);
        auto status = peer->WaitExit(20s);
        ASSERT_TRUE(status.has_value()) << "still running after the signal";
        // An orderly exit is expected here, because a running loop can turn the signal into a
        // normal quit.
        EXPECT_TRUE(status->Ok()) << status->Describe() << peer->DescribeOutput();
        EXPECT_FALSE(std::filesystem::exists(socket)) << "the socket is removed";
        EXPECT_TRUE(RegistryEntries(fRuntime.PlatformDir()).empty())
            << "the application unregistered";
    }
}

TEST_F(MessagingTest, StopSignalWithoutALoopCleansUpAndEndsByTheSignal)
{
    // This peer registers and opens its socket but runs no loop, so there is nobody to carry out
    // an orderly quit.
    test::ChildProcess* peer = StartPeer({"app-norun"});
    ASSERT_TRUE(test::WaitForApp(peer->Pid(), 20s));
    const std::string socket = SocketOf(peer->Pid());
    ASSERT_TRUE(std::filesystem::exists(socket));
    peer->Kill(SIGTERM);
    auto status = peer->WaitExit(20s);
    ASSERT_TRUE(status.has_value()) << "still running after the signal";
    // The parent must see a death by SIGTERM and not an exit code, while the files are gone all
    // the same.
    EXPECT_FALSE(status->exited) << status->Describe();
    EXPECT_EQ(status->signal, SIGTERM) << status->Describe();
    EXPECT_FALSE(std::filesystem::exists(socket)) << "the socket is removed";
    EXPECT_TRUE(RegistryEntries(fRuntime.PlatformDir()).empty()) << "the application unregistered";
}

TEST_F(MessagingTest, AnotherUsersSocketOrDirectoryIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give files to another user";
    test::ChildProcess* peer = StartApp();
    const std::string socket = SocketOf(peer->Pid());
    Message reply;

    // The test runs as root, which permission bits do not stop, so a refusal can come only from a
    // check of the socket's owner.
    ASSERT_EQ(0, ::chown(socket.c_str(), kOtherUser, kOtherUser));
    // A pooled connection would carry the next request without looking at the socket file again.
    // Emptying the pool forces a new connection and with it the check.
    internal::CloseIdleConnections();
    EXPECT_EQ(kErrNotAllowed,
              Messenger(peer->Pid()).SendMessage(Message(kPing), &reply, kSecond, kSecond));
    ASSERT_EQ(0, ::chown(socket.c_str(), 0, 0));
    EXPECT_EQ(kOk, Messenger(peer->Pid()).SendMessage(Message(kPing), &reply, kSecond, kSecond));

    // The socket belongs to the right user again, so this time the directory's owner alone is the
    // reason for the refusal.
    ASSERT_EQ(0, ::chown(fRuntime.PlatformDir().c_str(), kOtherUser, kOtherUser));
    internal::CloseIdleConnections();
    EXPECT_EQ(kErrNotAllowed,
              Messenger(peer->Pid()).SendMessage(Message(kPing), &reply, kSecond, kSecond));
    std::vector<pid_t> list;
    EXPECT_EQ(kErrNotAllowed, AppRegistry().GetAppList(&list));
    ASSERT_EQ(0, ::chown(fRuntime.PlatformDir().c_str(), 0, 0));
    // Now the owner is right and the mode is not: others may enter and list the directory, and
    // that is refused as well. No connection is pooled at this point, since the send before this
    // one failed.
    ASSERT_EQ(0, ::chmod(fRuntime.PlatformDir().c_str(), 0755));
    EXPECT_EQ(kErrNotAllowed,
              Messenger(peer->Pid()).SendMessage(Message(kPing), &reply, kSecond, kSecond));
    ASSERT_EQ(0, ::chmod(fRuntime.PlatformDir().c_str(), 0700));
    EXPECT_EQ(kOk, Messenger(peer->Pid()).SendMessage(Message(kPing), &reply, kSecond, kSecond));
}

TEST_F(MessagingTest, ApplicationRefusesAnotherUsersConnection)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    test::ChildProcess* peer = StartApp();
    const std::string socket = SocketOf(peer->Pid());
    // Let the other user reach the socket at all, so that only the peer check stands.
    ASSERT_EQ(0, ::chmod(fRuntime.Path().c_str(), 0711));
    // 0711 lets others pass through to a name they know without listing the directory. The other
    // user needs that on both levels, plus write access to the socket itself.
    ASSERT_EQ(0, ::chmod(fRuntime.PlatformDir().c_str(), 0711));
    ASSERT_EQ(0, ::chmod(socket.c_str(), 0666));
    // Built before the fork, so the child needs nothing from the messaging code.
    const std::string frameBytes = RequestFrame(Message(kPing), 0, true);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit on every path, so it runs no destructors and cannot remove
    // the runtime directory or report test results of its own. The group is changed first, because
    // after giving up root it no longer could be.
    if (child == 0) {
        // 0: closed without an answer; 1: answered; 2: could not even try.
        if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // Copies at most one byte less than the array holds; with the structure zeroed above, the
        // path stays terminated.
        std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            ::_exit(2);
        (void)!::send(fd, frameBytes.data(), frameBytes.size(), MSG_NOSIGNAL);
        // Ends the child by signal if the peer neither answers nor closes within 10 s. The parent
        // then fails at the WIFEXITED check instead of hanging in waitpid.
        alarm(10);
        char buf[64];
        // An orderly close gives 0 and a reset gives -1. Both count as refused, and any received
        // byte as answered.
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        ::_exit(n > 0 ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ::chmod(socket.c_str(), 0600);
    ::chmod(fRuntime.PlatformDir().c_str(), 0700);
    ::chmod(fRuntime.Path().c_str(), 0700);
    // Checked after the modes are put back, so a failure here does not leave the directories open
    // to others.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "another user's request was answered (1) or could not be sent (2)";
    Message reply;
    // The refusal must not have harmed the service for the application's own user.
    EXPECT_EQ(kOk, Messenger(peer->Pid()).SendMessage(Message(kPing), &reply, kSecond, kSecond));
}

TEST_F(MessagingTest, SlowAnswerWithinTheReplyTimeout)
{
    test::ChildProcess* peer = StartApp();
    Message slow(kSlow);
    // 200 ms against a reply limit of 5 s, so this one has to succeed.
    ASSERT_EQ(kOk, slow.AddInt32("ms", 200));
    Message reply;
    EXPECT_EQ(kOk, Messenger(peer->Pid()).SendMessage(slow, &reply, kSecond, 5 * kSecond));
    EXPECT_EQ(reply.what, kReply);
    // Too slow: timed out, and the late answer is never taken for the next one's.
    ASSERT_EQ(kOk, slow.ReplaceInt32("ms", 0, 600));
    // The reply limit is 0.2 s and the peer takes 0.6 s, so the sender gives up while the answer
    // is still to come.
    EXPECT_EQ(kErrTimedOut, Messenger(peer->Pid()).SendMessage(slow, &reply, kSecond, 200000));
    Message echo(kEcho);
    ASSERT_EQ(kOk, echo.AddString("mark", "second"));
    // The peer may still be busy with the slow request for about 0.4 s, which the 5 s reply limit
    // absorbs.
    ASSERT_EQ(kOk, Messenger(peer->Pid()).SendMessage(echo, &reply, kSecond, 5 * kSecond));
    std::string mark;
    EXPECT_EQ(kOk, reply.FindString("mark", &mark));
    // The late answer belongs to a request without this field, so finding "second" shows that the
    // reply is the echo's own.
    EXPECT_EQ(mark, "second");
}

}  // namespace
}  // namespace zyl
