// The registry's files against what a local process of the same user may plant or reset:
// real applications (the scripted peer) and real readers (vantrel-send), each wait bounded.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "messaging/AppRegistry.h"
#include "testsupport/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using zyl::test::ChildProcess;

constexpr auto kStartDeadline = 10s;
// A reader that is not held up answers in well under this; one held by a FIFO never does.
constexpr auto kReadDeadline = 5s;

const char* const kScenario = "app \"Planted Peer\"\nwindow \"W\"\n";

class RegistryFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fRuntime.Ok()) << fRuntime.Error();
        ASSERT_EQ(zyl::EnsureRuntimeDirectory(fRuntime.PlatformDir()), zyl::kOk);
    }

    std::string Apps() const { return fRuntime.PlatformDir() + "/apps"; }
    std::string Entry(int n) const
    {
        char name[32];
        std::snprintf(name, sizeof name, "%020d", n);
        return Apps() + "/" + name;
    }

    // A peer that says it is ready once registered; nothing of this test reads the registry
    // before the peer has (a reader here would wait without a deadline).
    ::testing::AssertionResult StartPeer(ChildProcess* peer)
    {
        const std::string scenario = fRuntime.File("peer-" + std::to_string(fCount++) + ".scn");
        if (!zyl::test::WriteFile(scenario, kScenario))
            return ::testing::AssertionFailure() << "cannot write " << scenario;
        auto started =
            peer->Start(zyl::test::BinaryPath("vantrel-peer"), {scenario}, {}, fRuntime.Path());
        if (!started)
            return started;
        return peer->WaitForOutput("ready\n", kStartDeadline);
    }

    // Looks the peer up by name from another process, which must answer in time.
    void ExpectFoundByName(const char* why)
    {
        SCOPED_TRACE(why);
        ChildProcess send;
        ASSERT_TRUE(send.Start(zyl::test::BinaryPath("vantrel-send"),
                               {"Planted Peer", "get", "Name"}, {}, fRuntime.Path()));
        auto exit = send.WaitExit(kReadDeadline);
        ASSERT_TRUE(exit) << "the lookup is held up\n" << send.DescribeOutput();
        EXPECT_TRUE(exit->Ok()) << exit->Describe() << send.DescribeOutput();
        EXPECT_NE(send.Stdout().find("Planted Peer"), std::string::npos) << send.DescribeOutput();
    }

    std::set<std::string> EntryNames() const
    {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(Apps(), ec))
            names.insert(e.path().filename().string());
        return names;
    }

    zyl::test::TempRuntimeDir fRuntime;
    int fCount = 0;
};

TEST_F(RegistryFiles, PlantedFilesUnderEntryNamesHoldNoOneUpAndAreCleanedAway)
{
    // Under entry names, before and after the application's own entry.
    ASSERT_EQ(::mkfifo(Entry(1).c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(Entry(2).c_str(), 0700), 0);
    ASSERT_EQ(::symlink("/dev/zero", Entry(3).c_str()), 0);
    ASSERT_EQ(::mkdir(Entry(4).c_str(), 0700), 0);
    ASSERT_TRUE(zyl::test::WriteFile(Entry(4) + "/kept", "something of someone's"));
    ChildProcess peer;
    ASSERT_TRUE(StartPeer(&peer));
    ASSERT_EQ(::mkfifo(Entry(1000).c_str(), 0600), 0);

    ExpectFoundByName("FIFOs, a directory and a link to a device under entry names");
    // The clean-up that drops stale entries drops these too; a directory with something in
    // it is left alone.
    const std::set<std::string> names = EntryNames();
    for (int n : {1, 2, 3, 1000})
        EXPECT_EQ(names.count(std::filesystem::path(Entry(n)).filename().string()), 0u) << n;
    EXPECT_TRUE(std::filesystem::exists(Entry(4) + "/kept"));

    // The application's own unregistering reads the entries too.
    ASSERT_EQ(::mkfifo(Entry(1001).c_str(), 0600), 0);
    peer.Kill(SIGTERM);
    auto exit = peer.WaitExit(kReadDeadline);
    ASSERT_TRUE(exit) << "the peer is held up unregistering\n" << peer.DescribeOutput();
    EXPECT_TRUE(exit->Ok()) << exit->Describe() << peer.DescribeOutput();
    std::vector<pid_t> list;
    ASSERT_EQ(zyl::AppRegistry().GetAppList(&list), zyl::kOk);
    EXPECT_TRUE(list.empty());
}

TEST_F(RegistryFiles, AResetOrLostSequenceFileReplacesNoEntry)
{
    const std::string seqPath = fRuntime.PlatformDir() + "/apps.seq";
    for (bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "apps.seq deleted" : "apps.seq reset to 0");
        ChildProcess first;
        ChildProcess second;
        ASSERT_TRUE(StartPeer(&first));
        if (deleted)
            ASSERT_EQ(::unlink(seqPath.c_str()), 0);
        else
            ASSERT_TRUE(zyl::test::WriteFile(seqPath, "0\n"));
        ASSERT_TRUE(StartPeer(&second));
        // Planted after both: a name the counter says is next is already taken.
        const std::string next = zyl::test::ReadFile(seqPath).value_or("");
        const int taken = std::atoi(next.c_str()) + 1;
        ASSERT_TRUE(zyl::test::WriteFile(Entry(taken),
                                         std::to_string(first.Pid()) + " " +
                                             std::to_string(zyl::ProcessStartTime(first.Pid())) +
                                             " application/x-vnd.Zyl-Tarn.Copy\n"));
        ChildProcess third;
        ASSERT_TRUE(StartPeer(&third));

        std::vector<pid_t> list;
        ASSERT_EQ(zyl::AppRegistry().GetAppList(&list), zyl::kOk);
        const std::vector<pid_t> expected = {first.Pid(), second.Pid(), first.Pid(), third.Pid()};
        EXPECT_EQ(list, expected) << "every entry stays, in registration order";
        const std::string planted = zyl::test::ReadFile(Entry(taken)).value_or("");
        EXPECT_NE(planted.find("Tarn.Copy"), std::string::npos) << "the entry in place stays";
        for (ChildProcess* peer : {&first, &second, &third})
            EXPECT_TRUE(peer->Stop(kReadDeadline).Ok());
        ::unlink(Entry(taken).c_str());
    }
}

}  // namespace
