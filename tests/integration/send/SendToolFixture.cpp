/*
 * Runs vantrel-send as a child process, gathers its exit status and output, and starts the peers
 * it talks to. Send chooses between two paths: a terminal run reads a pseudo-terminal while the
 * child is alive, and the other runs redirect descriptors and read the output files only after the
 * child has been reaped. Both build argv before forking and end through Exec in the child and Reap
 * in the parent. Peers are kept in fPeers, which TearDown walks to stop those that started.
 */
#include "SendToolFixture.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "Transcript.h"
#include "messaging/Codes.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"

extern char** environ;

namespace send_test {

namespace {

using zyl::test::Deadline;
using zyl::test::ExitStatus;

// Splits a raw wait status so that code and signal never both look valid: exit(2) gives exited
// true, code 2, signal 0, while death by SIGKILL gives exited false, code -1, signal 9.
ExitStatus StatusOf(int raw)
{
    ExitStatus status;
    status.exited = WIFEXITED(raw);
    status.code = status.exited ? WEXITSTATUS(raw) : -1;
    status.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    return status;
}

// Reaps `pid` by the deadline, or kills and reaps it and fails the test.
ExitStatus Reap(pid_t pid, Deadline deadline)
{
    int raw = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs, so the deadline is checked
    // between polls instead of blocking on a hung child.
    while (waitpid(pid, &raw, WNOHANG) == 0) {
        if (deadline.Expired()) {
            ADD_FAILURE() << "vantrel-send did not end in time";
            kill(pid, SIGKILL);
            // SIGKILL cannot be caught, so this wait may block. It also collects the zombie, and
            // the returned status then tells of the signal.
            waitpid(pid, &raw, 0);
            return StatusOf(raw);
        }
        std::this_thread::sleep_for(2ms);
    }
    return StatusOf(raw);
}

// argv for execv: the program, then `args`.
std::vector<char*> Argv(const std::string& path, const std::vector<std::string>& args)
{
    // The array only borrows its pointers from `path` and `args`, so both must stay alive and
    // unchanged until the exec.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    // execve finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    return argv;
}

// In the child between fork and exec: only async-signal-safe calls. Dies with this test.
[[noreturn]] void Exec(const std::string& path, const std::vector<char*>& argv)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    execve(path.c_str(), argv.data(), environ);
    // Reached only when execve fails. _exit skips the exit handlers and the stdio buffers copied
    // from the test process, which exit would run and flush a second time.
    _exit(127);
}

}  // namespace

void SendTool::SetUp()
{
    // A fatal failure here makes the test framework skip the test body.
    ASSERT_TRUE(fDir.Ok()) << fDir.Error();
}

void SendTool::TearDown()
{
    for (zyl::test::ChildProcess& peer : fPeers) {
        if (peer.Started())
            peer.Stop(kRunDeadline);
    }
}

zyl::test::ChildProcess& SendTool::StartPeer(const std::string& scenario, const std::string& tag)
{
    fPeers.emplace_back();
    zyl::test::ChildProcess& peer = fPeers.back();
    // `tag` names both the scenario file and the log, so two peers of one test need different
    // tags, and Log must be given the same one.
    EXPECT_TRUE(zyl::test::StartScenarioPeer(&peer, fDir.File(tag + ".scn"), scenario,
                                             {"--log", fDir.File(tag + ".log")}, kStartDeadline));
    return peer;
}

zyl::test::ChildProcess& SendTool::StartDemo()
{
    fPeers.emplace_back();
    zyl::test::ChildProcess& demo = fPeers.back();
    EXPECT_TRUE(
        demo.Start(zyl::test::BinaryPath("vantrel-demo"), {}, {{"ZYL_DISPLAY", "headless"}}));
    EXPECT_TRUE(zyl::test::WaitForApp(demo.Pid(), kStartDeadline));
    // Registered comes before the windows exist: wait until both are counted.
    zyl::Message count(zyl::kCountProperties);
    EXPECT_EQ(zyl::kOk, count.AddSpecifier("Window"));
    EXPECT_TRUE(zyl::test::Eventually(
        [&] {
            zyl::Message reply;
            int32_t windows = 0;
            // A failed send, a missing field or another count makes this try false, and Eventually
            // tries again until kStartDeadline.
            return zyl::Messenger(demo.Pid()).SendMessage(count, &reply, 1000000, 1000000) ==
                       zyl::kOk &&
                   reply.FindInt32(zyl::kResultField, &windows) == zyl::kOk && windows == 2;
        },
        "the demo's two windows", kStartDeadline));
    return demo;
}

Outcome SendTool::Send(const std::vector<std::string>& args, Stdout where)
{
    if (where == Stdout::kTerminal)
        return RunOnTerminal(args);
    return RunWithStdout(args, where);
}

Outcome SendTool::RunWithStdout(const std::vector<std::string>& args, Stdout where)
{
    Outcome run;
    // The counter gives each run its own files: send-1.out, send-2.out and so on within one test.
    const std::string tag = "send-" + std::to_string(++fRuns);
    const std::string outPath = fDir.File(tag + ".out");
    const std::string errPath = fDir.File(tag + ".err");
    const std::string path = zyl::test::BinaryPath("vantrel-send");
    std::vector<char*> argv = Argv(path, args);

    int out = -1;
    // O_CLOEXEC closes these descriptors at the exec. The copies dup2 makes do not inherit the
    // flag, so the program gets only its standard ones.
    if (where == Stdout::kFile)
        out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    else if (where == Stdout::kFull)
        out = open("/dev/full", O_WRONLY | O_CLOEXEC);
    else if (where == Stdout::kBrokenPipe) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) == 0) {
            // With no reader left, a write to the other end raises SIGPIPE, or fails with EPIPE if
            // that signal is ignored.
            close(ends[0]);
            out = ends[1];
        }
    }
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // For kClosed, `out` stays -1 on purpose; for the other values -1 means that opening failed.
    if ((where != Stdout::kClosed && out < 0) || err < 0 || in < 0) {
        ADD_FAILURE() << "cannot set up the descriptors of a run: " << std::strerror(errno);
        for (int fd : {out, err, in})
            if (fd >= 0)
                close(fd);
        return run;
    }

    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in, 0);
        if (where == Stdout::kClosed)
            close(1);
        else
            dup2(out, 1);
        dup2(err, 2);
        Exec(path, argv);
    }
    for (int fd : {out, err, in})
        if (fd >= 0)
            close(fd);
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return run;
    }
    run.status = Reap(pid, kRunDeadline);
    // Only kFile leaves something to read back; with the other values `out` stays empty.
    if (where == Stdout::kFile)
        run.out = zyl::test::ReadFile(outPath).value_or("");
    run.err = zyl::test::ReadFile(errPath).value_or("");
    return run;
}

Outcome SendTool::RunOnTerminal(const std::vector<std::string>& args)
{
    Outcome run;
    const std::string path = zyl::test::BinaryPath("vantrel-send");
    std::vector<char*> argv = Argv(path, args);
    // Raw mode: what the program writes arrives unchanged, without "\r" before each "\n".
    termios raw{};
    cfmakeraw(&raw);
    int master = -1;
    // forkpty makes the terminal the child's descriptors 0, 1 and 2, so error text lands in `out`
    // and `err` stays empty.
    const pid_t pid = forkpty(&master, nullptr, &raw, nullptr);
    if (pid == 0)
        Exec(path, argv);
    if (pid < 0) {
        ADD_FAILURE() << "forkpty failed: " << std::strerror(errno);
        return run;
    }
    // Read until the terminal's far end is closed (EIO once the child has gone).
    const Deadline deadline(kRunDeadline);
    char buffer[4096];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        // The 50 ms limit wakes the loop when the child is silent, so that the deadline gets
        // checked.
        const int ready = poll(&p, 1, 50);
        if (ready > 0) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            run.out.append(buffer, size_t(n));
        } else if (deadline.Expired()) {
            ADD_FAILURE() << "vantrel-send on a terminal did not end in time";
            break;
        }
    }
    // Reading and reaping share one deadline. The master end is closed only afterwards, since
    // closing it earlier would hang up the terminal under a running child.
    run.status = Reap(pid, deadline);
    close(master);
    return run;
}

std::string SendTool::WindowTranscript(pid_t pid, uint32_t command,
                                       const std::vector<SpecifierRow>& rows,
                                       zyl::Message* replyOut)
{
    zyl::Message msg;
    BuildScriptingMessage(&msg, command, rows);
    zyl::Message reply;
    zyl::status_t status = zyl::Messenger(pid).SendMessage(msg, &reply, 1000000, 1000000);
    // A failed send is recorded but does not stop the test; the transcript is then made from
    // whatever `reply` holds.
    EXPECT_EQ(status, zyl::kOk) << zyl::StatusText(status);
    if (replyOut)
        *replyOut = reply;
    return TranscriptText(msg, &reply);
}

std::string SendTool::Log(const std::string& tag) const
{
    // An unreadable log gives an empty string, the same as a log without requests.
    return zyl::test::ReadFile(fDir.File(tag + ".log")).value_or("");
}

}  // namespace send_test
