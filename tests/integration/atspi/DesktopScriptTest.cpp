// scripts/a11y-desktop.sh itself: it brings up what it says, every process it started ends when
// it is stopped (by SIGTERM, or when the process it watches ends), its directory goes with them,
// and a desktop that cannot come up says why and leaves nothing either.
#include <filesystem>
#include <string>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "A11yDesktop.h"
#include "testsupport/TestSupport.h"

namespace zyl::atspitest {
namespace {

using zyl::test::ChildProcess;
using zyl::test::Eventually;

class DesktopScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string missing = MissingPrograms();
        if (!missing.empty())
            GTEST_SKIP() << "needs " << missing << " (scripts/setup.sh installs them)";
    }
};

TEST_F(DesktopScript, EverythingItStartedEndsWithIt)
{
    // By SIGTERM (the tests' own stop), and when the process it watches has ended.
    for (bool byWatch : {false, true}) {
        SCOPED_TRACE(byWatch ? "the watched process ended" : "SIGTERM");
        ChildProcess watched;
        ASSERT_TRUE(watched.Start("/bin/sleep", {"600"}));
        ChildProcess desktop;
        ASSERT_TRUE(desktop.Start(zyl::test::SourcePath("scripts/a11y-desktop.sh"),
                                  {"serve", "--watch", std::to_string(watched.Pid())}));
        ASSERT_TRUE(desktop.WaitForOutput("\nready\n", kDesktopLimit));
        const std::vector<pid_t> started = DescendantsOf(desktop.Pid());
        // The sweeper, the X server, two bus daemons, the launcher, the registry, two applications.
        EXPECT_GE(started.size(), 8u);
        std::string dir;
        for (const std::string& line : zyl::test::SplitLines(desktop.Stdout())) {
            if (line.rfind("export A11Y_DESKTOP_DIR='", 0) == 0)
                dir = line.substr(25, line.size() - 26);
        }
        ASSERT_FALSE(dir.empty()) << desktop.DescribeOutput();
        ASSERT_TRUE(std::filesystem::is_directory(dir));

        if (byWatch) {
            watched.Kill();
            auto status = desktop.WaitExit(kStartLimit);
            ASSERT_TRUE(status) << "the desktop outlived the process it watched";
            EXPECT_TRUE(status->Ok()) << status->Describe() << "\n" << desktop.DescribeOutput();
        } else {
            const zyl::test::ExitStatus status = desktop.Stop(kStartLimit);
            EXPECT_TRUE(status.Ok()) << status.Describe() << "\n" << desktop.DescribeOutput();
        }
        for (pid_t pid : started)
            EXPECT_TRUE(Eventually([&] { return !Alive(pid); }, "process " + std::to_string(pid) + " to end"));
        EXPECT_FALSE(std::filesystem::exists(dir)) << dir << " is left behind";
        EXPECT_EQ(desktop.Stderr(), "");
    }
}

TEST_F(DesktopScript, ADesktopThatCannotComeUpSaysWhyAndLeavesNothing)
{
    ChildProcess desktop;
    ASSERT_TRUE(desktop.Start(zyl::test::SourcePath("scripts/a11y-desktop.sh"), {"serve", "--qt", "no-such-example"}));
    auto status = desktop.WaitExit(kDesktopLimit);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 1) << status->Describe();
    EXPECT_NE(desktop.Stderr().find("no-such-example"), std::string::npos) << desktop.DescribeOutput();
    EXPECT_TRUE(DescendantsOf(desktop.Pid()).empty());

    // A usage error is status 2 with the usage text.
    ChildProcess wrong;
    ASSERT_TRUE(wrong.Start(zyl::test::SourcePath("scripts/a11y-desktop.sh"), {"serve", "--no-such-option"}));
    status = wrong.WaitExit(kStartLimit);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 2) << status->Describe();
    EXPECT_NE(wrong.Stderr().find("Usage:"), std::string::npos) << wrong.DescribeOutput();
}

TEST_F(DesktopScript, RunGivesTheCommandTheDesktopAndItsStatus)
{
    ChildProcess run;
    ASSERT_TRUE(run.Start(zyl::test::SourcePath("scripts/a11y-desktop.sh"),
                          {"run", "--bare", "--", "/bin/sh", "-c",
                           "test -n \"$DISPLAY\" && test -n \"$AT_SPI_BUS_ADDRESS\" && "
                           "gdbus call --address \"$AT_SPI_BUS_ADDRESS\" --dest org.a11y.atspi.Registry "
                           "--object-path /org/a11y/atspi/accessible/root "
                           "--method org.a11y.atspi.Accessible.GetChildren && exit 7"}));
    auto status = run.WaitExit(kDesktopLimit);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 7) << status->Describe() << "\n" << run.DescribeOutput();
    // A bare desktop's registry lists no application.
    EXPECT_NE(run.Stdout().find("(@a(so) [],)"), std::string::npos) << run.DescribeOutput();
}

}  // namespace
}  // namespace zyl::atspitest
