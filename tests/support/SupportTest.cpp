// The test-support library itself: private runtime directories, child processes with
// deadlines and descriptor hygiene, registry waits, line splitting, the scenario peer's start.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testsupport/TestSupport.h"

namespace zyl::test {
namespace {

using namespace std::chrono_literals;

TEST(TempRuntimeDir, PointsTheEnvironmentAtAPrivateDirectoryAndRestoresIt)
{
    // A known earlier value lets the test tell restoring the variable from merely unsetting it.
    setenv("XDG_RUNTIME_DIR", "/previous", 1);
    // Declared outside the block because the path is needed after the directory object is gone.
    std::string path;
    {
        TempRuntimeDir dir;
        ASSERT_TRUE(dir.Ok()) << dir.Error();
        path = dir.Path();
        EXPECT_STREQ(std::getenv("XDG_RUNTIME_DIR"), path.c_str());
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        // The mask drops the file type bits, leaving the permissions: owner only.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, getuid());
        EXPECT_EQ(dir.File("x"), path + "/x");
        ASSERT_TRUE(WriteFile(dir.File("x"), "content"));
        // Nested content means the destructor has to remove a whole tree; a plain rmdir would fail
        // on it.
        std::filesystem::create_directories(dir.PlatformDir() + "/deeper");
    }
    EXPECT_STREQ(std::getenv("XDG_RUNTIME_DIR"), "/previous");
    EXPECT_FALSE(std::filesystem::exists(path));
    // Second case: with no earlier value, the destructor must leave the variable unset, not set to
    // an empty string.
    unsetenv("XDG_RUNTIME_DIR");
    {
        TempRuntimeDir dir;
        ASSERT_TRUE(dir.Ok());
    }
    EXPECT_EQ(std::getenv("XDG_RUNTIME_DIR"), nullptr);
}

TEST(ChildProcess, ReportsExitCodeAndBothOutputs)
{
    ChildProcess child;
    // One command gives each output its own text and a nonzero code, so a mix-up of the two files
    // or a lost exit code would show.
    ASSERT_TRUE(child.Start("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"}));
    auto status = child.WaitExit(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 3);
    EXPECT_FALSE(status->Ok());
    EXPECT_EQ(child.Stdout(), "out\n");
    EXPECT_EQ(child.Stderr(), "err\n");
    EXPECT_FALSE(child.Running());
}

TEST(ChildProcess, PassesExtraEnvironmentOverOurs)
{
    // The three variables cover the three cases: A is set here and replaced, B is inherited
    // unchanged, C exists only in the child.
    setenv("ZYL_SUPPORT_TEST_A", "ours", 1);
    setenv("ZYL_SUPPORT_TEST_B", "kept", 1);
    ChildProcess child;
    ASSERT_TRUE(child.Start(
        "/bin/sh", {"-c", "echo \"$ZYL_SUPPORT_TEST_A $ZYL_SUPPORT_TEST_B $ZYL_SUPPORT_TEST_C\""},
        {{"ZYL_SUPPORT_TEST_A", "theirs"}, {"ZYL_SUPPORT_TEST_C", "new"}}));
    ASSERT_TRUE(child.WaitExit(10s));
    EXPECT_EQ(child.Stdout(), "theirs kept new\n");
    unsetenv("ZYL_SUPPORT_TEST_A");
    unsetenv("ZYL_SUPPORT_TEST_B");
}

TEST(ChildProcess, FailsToStartAProgramThatCannotRun)
{
    ChildProcess child;
    // The failure to execute must come back from Start itself, not later as an exit status of the
    // child.
    auto result = child.Start("/nonexistent/program");
    EXPECT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find("cannot execute"), std::string::npos)
        << result.message();
    // An object starts one child: a second Start is refused, even if the first program has already
    // ended by then.
    ChildProcess twice;
    ASSERT_TRUE(twice.Start("/bin/true"));
    EXPECT_FALSE(twice.Start("/bin/true"));
}

TEST(ChildProcess, InheritsOnlyTheStandardDescriptors)
{
    // A descriptor without close-on-exec, as careless code might leave one.
    int leaked = fcntl(0, F_DUPFD, 20);
    // F_DUPFD picks the lowest free number from 20 up and leaves close-on-exec off, so a plain
    // fork and exec would hand this descriptor on.
    ASSERT_GE(leaked, 0);
    ChildProcess child;
    // The shell expands $$ to its own process id. A leaked descriptor would add a line of 20 or
    // higher to the listing.
    ASSERT_TRUE(child.Start("/bin/sh", {"-c", "ls /proc/$$/fd"}));
    ASSERT_TRUE(child.WaitExit(10s));
    close(leaked);
    EXPECT_EQ(child.Stdout(), "0\n1\n2\n") << child.Stderr();
}

TEST(ChildProcess, WaitEndsAtTheDeadlineAndKillEndsTheChild)
{
    ChildProcess child;
    ASSERT_TRUE(child.Start("/bin/sleep", {"30"}));
    // 50 ms against a sleep of 30 s: the wait has to give up, and giving up must not end the
    // child.
    EXPECT_FALSE(child.WaitExit(50ms));
    EXPECT_TRUE(child.Running());
    child.Kill();
    auto status = child.WaitExit(10s);
    ASSERT_TRUE(status);
    // For a death by signal, exited stays false and the signal field holds the cause.
    EXPECT_FALSE(status->exited);
    EXPECT_EQ(status->signal, SIGKILL);
}

TEST(ChildProcess, StopAsksFirst)
{
    ChildProcess child;
    ASSERT_TRUE(child.Start("/bin/sleep", {"30"}));
    ExitStatus status = child.Stop(10s);
    // sleep does not handle SIGTERM, so the request alone ends it; SIGKILL here would mean that
    // Stop had not asked first.
    EXPECT_EQ(status.signal, SIGTERM) << status.Describe();

    // A child that ignores SIGTERM is killed once the deadline passes.
    ChildProcess stubborn;
    ASSERT_TRUE(stubborn.Start("/bin/sh", {"-c", "trap '' TERM; echo armed; sleep 30"}));
    // Waiting for "armed" makes sure the trap is in place. Without it, SIGTERM could arrive first
    // and end the shell, and the status would not be SIGKILL.
    ASSERT_TRUE(stubborn.WaitForOutput("armed", 10s));
    status = stubborn.Stop(100ms);
    EXPECT_EQ(status.signal, SIGKILL) << status.Describe();
}

TEST(ChildProcess, DestructorKillsAndReaps)
{
    pid_t pid;
    {
        ChildProcess child;
        ASSERT_TRUE(child.Start("/bin/sleep", {"30"}));
        pid = child.Pid();
        // Signal 0 delivers nothing and just checks that the process exists, which gives the ESRCH
        // check after the block its meaning.
        ASSERT_EQ(kill(pid, 0), 0);
    }
    // Reaped, not a zombie: the id is gone.
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(ChildProcess, MovedChildIsOwnedByItsNewHolder)
{
    ChildProcess first;
    ASSERT_TRUE(first.Start("/bin/sleep", {"30"}));
    pid_t pid = first.Pid();
    ChildProcess second = std::move(first);
    // The source has to give up the pid, or two destructors would act on the same process.
    EXPECT_FALSE(first.Started());
    EXPECT_EQ(second.Pid(), pid);
    EXPECT_TRUE(second.Running());
}

TEST(ChildProcess, WaitForOutputSeesTextAndFailsAtOnceWhenTheChildEnds)
{
    ChildProcess child;
    // The child goes on sleeping after the text, so success here comes from the output and not
    // from an exit.
    ASSERT_TRUE(child.Start("/bin/sh", {"-c", "sleep 0.1; echo ready; sleep 30"}));
    EXPECT_TRUE(child.WaitForOutput("ready", 10s));

    ChildProcess quitter;
    ASSERT_TRUE(quitter.Start("/bin/sh", {"-c", "echo nope >&2; exit 4"}));
    auto start = std::chrono::steady_clock::now();
    // The text goes to standard error and the child quits, so the awaited output can't come. The
    // message must carry both the exit status and what the child wrote.
    auto result = quitter.WaitForOutput("ready", 60s);
    EXPECT_FALSE(result);
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              30s);  // ended by the exit, not the deadline
    EXPECT_NE(std::string(result.message()).find("exit 4"), std::string::npos) << result.message();
    EXPECT_NE(std::string(result.message()).find("nope"), std::string::npos) << result.message();
}

TEST(ChildProcess, WritesOutputIntoTheGivenDirectory)
{
    TempRuntimeDir dir;
    ASSERT_TRUE(dir.Ok());
    ChildProcess child;
    ASSERT_TRUE(child.Start("/bin/echo", {"hi"}, {}, dir.Path()));
    ASSERT_TRUE(child.WaitExit(10s));
    // rfind with position 0 can match only at the start, so a result of 0 means the path begins
    // with the directory.
    EXPECT_EQ(child.StdoutPath().rfind(dir.Path() + "/", 0), 0u) << child.StdoutPath();
    EXPECT_EQ(ReadFile(child.StdoutPath()).value_or(""), "hi\n");
}

TEST(ProcessInfo, CountsDescriptorsAndThreads)
{
    int fds = CountOpenFds();
    // At least the three standard descriptors are expected; the later checks compare against this
    // number, since the runner may hold others.
    ASSERT_GT(fds, 2);
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(CountOpenFds(), fds + 1);
    close(fd);
    EXPECT_EQ(CountOpenFds(), fds);

    // A first thread may start helpers of the runtime (a sanitizer's); count after one.
    std::thread([] {}).join();
    int threads = CountThreads();
    ASSERT_GE(threads, 1);
    std::atomic<bool> stop{false};
    std::atomic<bool> started{false};
    std::thread t([&] {
        // Tells the main thread that this one is running; it then stays alive until stop is set,
        // so both counts below see it.
        started = true;
        while (!stop)
            std::this_thread::sleep_for(1ms);
    });
    while (!started)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(CountThreads(), threads + 1);
    // The same count through /proc/<pid>, where the call without an argument reads /proc/self.
    EXPECT_EQ(CountThreads(getpid()), threads + 1);
    stop = true;
    // The thread must be joined before the count can drop back.
    t.join();
    EXPECT_EQ(CountThreads(), threads);
    // This id is above the largest pid Linux hands out (4194304), so it has no /proc directory.
    EXPECT_EQ(CountOpenFds(999999999), -1);
}

TEST(Paths, PointIntoTheTrees)
{
    // 17 is the length of "/bin/vantrel-peer", so just the tail is compared and the build tree may
    // be anywhere.
    EXPECT_EQ(BinaryPath("vantrel-peer").substr(BinaryPath("vantrel-peer").size() - 17),
              "/bin/vantrel-peer");
    // This test's own source serves as a file known to exist in the tree.
    EXPECT_TRUE(std::filesystem::exists(SourcePath("tests/support/SupportTest.cpp")));
    EXPECT_FALSE(ReadFile("/nonexistent/file"));
}

TEST(Files, SplitLinesDropsTheLineEnds)
{
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    };
    // Empty text has no lines, while a lone newline is one empty line. "one" and "one\n" give the
    // same result, and spaces and tabs before a newline are kept.
    const Case cases[] = {
        {"", {}},
        {"\n", {""}},
        {"one", {"one"}},
        {"one\n", {"one"}},
        {"one\ntwo", {"one", "two"}},
        {"one\n\ntwo\n", {"one", "", "two"}},
        {" a \t\n", {" a \t"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitLines(c.text), c.lines) << '"' << c.text << '"';
}

TEST(ScenarioPeer, FailsWhenTheScenarioCannotBeWritten)
{
    ChildProcess child;
    // WriteFile creates a file but no directories, so the missing parent makes it fail before
    // Start is called.
    auto result = StartScenarioPeer(&child, "/nonexistent/dir/peer.scn", "app \"P\"\n", {}, 1s);
    EXPECT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find("/nonexistent/dir/peer.scn"), std::string::npos)
        << result.message();
    EXPECT_FALSE(child.Started());
}

TEST(Apps, WaitsEndAtTheirDeadlineWithWhatTheRegistryHeld)
{
    // The fresh runtime directory gives this test an empty registry of its own, whatever else runs
    // on the machine.
    TempRuntimeDir dir;
    ASSERT_TRUE(dir.Ok());
    EXPECT_TRUE(WaitForAppCount(0, 1s));
    // This process is not registered, so the wait must run to its deadline and report the 0
    // applications it saw.
    auto result = WaitForApp(getpid(), 50ms);
    EXPECT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find("0 application(s)"), std::string::npos)
        << result.message();
    EXPECT_TRUE(WaitForAppGone(getpid(), 1s));
}

}  // namespace
}  // namespace zyl::test
