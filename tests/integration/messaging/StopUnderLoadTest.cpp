// A stop signal ends a program whatever its queue holds: the quit of a stop signal goes ahead
// of the queue and waits on nothing that queue holds. Real processes: an application whose
// window asks back through the application's queue (as a program's main window may), and the
// scripted peer with slow requests queued.
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messaging/AppRegistry.h"
#include "messaging/Codes.h"
#include "messaging/Frame.h"
#include "messaging/Message.h"
#include "messaging/Socket.h"
#include "testsupport/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using zyl::Message;
using zyl::Messenger;
using zyl::test::ChildProcess;

constexpr auto kStartDeadline = 10s;
// The queued work below takes 6 s or more; a stop that waited on it would miss this.
constexpr auto kStopDeadline = 3s;
constexpr int64_t kSecondUs = 1000000;

class StopUnderLoad : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fRuntime.Ok()) << fRuntime.Error(); }

    std::string SocketOf(pid_t pid) const
    {
        return zyl::internal::SocketPathFor(fRuntime.PlatformDir(), pid,
                                            zyl::ProcessStartTime(pid));
    }

    // Queues `count` requests, none wanting a reply, each on a connection of its own: the
    // server's thread reads the first request of every new connection at once, even while
    // the application's loop is busy, so the application's queue fills (and past 200 its
    // senders wait). Returns once the server's thread has read them all.
    void Queue(pid_t pid, const Message& request, int count)
    {
        std::string frame;
        zyl::frame::BuildFrame(zyl::frame::Header{}, &request, &frame);
        for (int i = 0; i < count; ++i) {
            zyl::net::UniqueFd fd;
            ASSERT_EQ(
                zyl::net::ConnectUnix(SocketOf(pid), zyl::net::DeadlineAfterUs(kSecondUs), &fd),
                zyl::kOk);
            size_t sent = 0;
            ASSERT_EQ(zyl::net::SendAll(fd.Get(), frame.data(), frame.size(), nullptr, 0,
                                        zyl::net::DeadlineAfterUs(kSecondUs), &sent),
                      zyl::kOk);
            fQueued.push_back(std::move(fd));
        }
        // A request for no handler is refused by the thread that reads it; that thread took
        // the connections above, made and written before this one, in this round or earlier.
        zyl::frame::Header probe;
        probe.flags = zyl::frame::kWantsReply;
        probe.token = ~uint64_t(0) - 7;
        std::string bytes;
        zyl::frame::BuildFrame(probe, &request, &bytes);
        zyl::net::UniqueFd fd;
        ASSERT_EQ(zyl::net::ConnectUnix(SocketOf(pid), zyl::net::DeadlineAfterUs(kSecondUs), &fd),
                  zyl::kOk);
        size_t sent = 0;
        ASSERT_EQ(zyl::net::SendAll(fd.Get(), bytes.data(), bytes.size(), nullptr, 0,
                                    zyl::net::DeadlineAfterUs(kSecondUs), &sent),
                  zyl::kOk);
        uint8_t header[zyl::frame::kHeaderSize];
        size_t got = 0;
        ASSERT_EQ(zyl::net::RecvAtLeast(fd.Get(), header, sizeof header, sizeof header,
                                        zyl::net::DeadlineAfterUs(5 * kSecondUs), &got),
                  zyl::kOk);
        zyl::frame::Header reply;
        ASSERT_EQ(zyl::frame::DecodeHeader(header, &reply), zyl::kOk);
        ASSERT_EQ(reply.status, zyl::kErrBadHandler);
    }

    static void ExpectStopsInTime(ChildProcess* child)
    {
        child->Kill(SIGTERM);
        auto exit = child->WaitExit(kStopDeadline);
        ASSERT_TRUE(exit) << "SIGTERM did not end it in time\n" << child->DescribeOutput();
        EXPECT_TRUE(exit->Ok()) << exit->Describe() << child->DescribeOutput();
        EXPECT_TRUE(zyl::test::WaitForAppGone(child->Pid(), 1s));
    }

    zyl::test::TempRuntimeDir fRuntime;
    std::vector<zyl::net::UniqueFd> fQueued;  // closed after the application has gone
};

TEST_F(StopUnderLoad, AWindowThatAsksBackThroughAFullQueueCannotKeepTheStopWaiting)
{
    ChildProcess app;
    ASSERT_TRUE(
        app.Start(zyl::test::BinaryPath("msgtest_peer"), {"app-askback"}, {}, fRuntime.Path()));
    ASSERT_TRUE(app.WaitForOutput("ready\n", kStartDeadline));
    ASSERT_TRUE(zyl::test::WaitForApp(app.Pid(), kStartDeadline));
    // More than the queue holds, 50 ms each: about 10 s of work, and no room for the
    // window's own quit.
    Message busy(zyl::FourCC("blok"));
    ASSERT_EQ(busy.AddInt32("ms", 50), zyl::kOk);
    Queue(app.Pid(), busy, 220);
    ExpectStopsInTime(&app);
}

TEST_F(StopUnderLoad, TheScriptedPeerStopsAheadOfItsQueuedRequests)
{
    ChildProcess peer;
    ASSERT_TRUE(zyl::test::StartScenarioPeer(&peer, fRuntime.File("slow.scn"),
                                             "app \"Slow Peer\"\nfault delay 300 PGET Name\n", {},
                                             kStartDeadline, fRuntime.Path()));
    Message name(zyl::kGetProperty);
    ASSERT_EQ(name.AddSpecifier("Name"), zyl::kOk);
    Queue(peer.Pid(), name, 20);  // 6 s of work, with room left in the queue
    ExpectStopsInTime(&peer);
}

}  // namespace
