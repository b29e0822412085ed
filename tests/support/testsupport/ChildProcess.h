// A child process started by a test: a real program with arguments and extra environment
// variables, its standard output and standard error going to files, standard input from
// /dev/null. The child inherits no descriptor beyond those three, and it is killed when the
// thread that started it dies (so a crashed test leaves no process behind). The destructor
// kills it (SIGKILL) and reaps it; Stop asks it to end first.
//
// Threading: one object is used by one thread at a time. Start it from a thread that lives
// as long as the child should (the test's own thread).
#pragma once

#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

#include <gtest/gtest.h>

#include "testsupport/Deadline.h"

namespace zyl::test {

// How a child ended.
struct ExitStatus {
    bool exited = false;  // ended through exit(): `code` is valid
    int code = -1;
    int signal = 0;  // killed by this signal when !exited
    bool Ok() const { return exited && code == 0; }
    std::string Describe() const;  // "exit 0", "signal 9"
};

using EnvList = std::vector<std::pair<std::string, std::string>>;

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;

    // Starts `path` with `args` as argv[1..]. The environment is this process's with `env`
    // added (a name given there replaces ours). Output files go to `outputDir`, or to a
    // private temporary directory removed with this object when it is empty. Fails when
    // already started, when the files cannot be made or when the program cannot be executed.
    ::testing::AssertionResult Start(const std::string& path,
                                     const std::vector<std::string>& args = {},
                                     const EnvList& env = {}, const std::string& outputDir = "");

    pid_t Pid() const { return fPid; }
    bool Started() const { return fPid > 0; }
    // True until the child has been reaped (a zombie is reaped here).
    bool Running();

    // Waits until the child ends or the deadline passes (nullopt then; the child keeps running).
    std::optional<ExitStatus> WaitExit(Deadline deadline);
    // Sends `sig` (SIGKILL by default). Does not wait; a later WaitExit reaps.
    void Kill(int sig = SIGKILL);
    // SIGTERM, a wait until `deadline`, then SIGKILL and a reap. Returns how it ended.
    ExitStatus Stop(Deadline deadline);
    // The status once reaped.
    const std::optional<ExitStatus>& Status() const { return fStatus; }

    // What the child wrote so far.
    std::string Stdout() const;
    std::string Stderr() const;
    const std::string& StdoutPath() const { return fOutPath; }
    const std::string& StderrPath() const { return fErrPath; }
    // Waits until standard output holds `text` (e.g. a "ready" line). Fails at once when the
    // child ends without writing it; the failure message shows both outputs.
    ::testing::AssertionResult WaitForOutput(std::string_view text, Deadline deadline);
    // Both outputs, labelled, for failure messages.
    std::string DescribeOutput() const;

private:
    void Reap(bool block);
    void Clear();

    pid_t fPid = 0;
    std::optional<ExitStatus> fStatus;
    std::string fOutPath;
    std::string fErrPath;
    std::string fOwnDir;  // removed in the destructor
};

}  // namespace zyl::test
