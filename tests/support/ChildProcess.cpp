/*
 * Runs a program as a child with its output going to files, and polls for its end or for text it
 * has written. Start returns once the exec has succeeded or failed; from then on Reap collects the
 * child and stores its end in fStatus, which the other methods consult. A child counts as live
 * while fPid is positive and fStatus is empty, and signals are sent only in that state, because a
 * reaped pid may belong to another process. Destroying the object kills a live child and removes
 * the temporary directory if Start made one.
 */
#include "testsupport/ChildProcess.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testsupport/Files.h"

extern char** environ;

namespace zyl::test {

namespace {

// Descriptors marked close-on-exec one by one when the kernel lacks close_range: more than a
// test process ever opens, few enough to walk quickly.
constexpr int kMaxFdWalk = 65536;
// Exit code of a child whose exec failed (the shell's "not executable").
constexpr int kExecFailedCode = 127;

// Keeps the output files of two children of the same program apart when they share a directory;
// atomic, so threads may start children at the same time.
std::atomic<unsigned> gChildSerial{0};

// From a first step of 0.5 ms the naps run 1, 2, 4, 8 and then 10 ms.
Deadline::Clock::duration PollStep(Deadline::Clock::duration current)
{
    // Starts short so quick children cost little, grows so slow ones cost no CPU.
    return std::min<Deadline::Clock::duration>(current * 2, std::chrono::milliseconds(10));
}

void Nap(Deadline::Clock::duration step, const Deadline& deadline)
{
    std::this_thread::sleep_for(std::min(step, deadline.Remaining()));
}

// Only async-signal-safe calls from here until execve: the parent may have other threads.
[[noreturn]] void ExecChild(const char* path, char* const argv[], char* const envp[], int in,
                            int out, int err, int errorPipe, pid_t parent, int fdLimit)
{
    // The copies dup2 makes lack close-on-exec, so they outlive the exec although the originals
    // were opened with O_CLOEXEC.
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
        int code = errno;
        (void)!write(errorPipe, &code, sizeof code);
        _exit(kExecFailedCode);
    }
    // Nothing else crosses the exec: every other descriptor is closed by it.
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        // Marks rather than closes, since errorPipe must stay open to report a failing execve.
        for (int fd = 3; fd < fdLimit; ++fd)
            fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    // The child dies with the thread that started it, so an aborted test leaves nothing behind.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, the death signal would never come; a changed
    // parent pid reveals that.
    if (getppid() != parent)
        _exit(kExecFailedCode);
    // A fresh program starts with default signal handling and nothing blocked.
    for (int sig = 1; sig < 32; ++sig) {
        // The kernel refuses to change the handling of these two.
        if (sig != SIGKILL && sig != SIGSTOP)
            signal(sig, SIG_DFL);
    }
    // The signal mask survives execve, so a child started by a thread that blocks SIGTERM would
    // otherwise not react to Stop's first signal.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(path, argv, envp);
    // Reached only when execve failed; the parent is waiting in read for this number.
    int code = errno;
    (void)!write(errorPipe, &code, sizeof code);
    _exit(kExecFailedCode);
}

std::string BaseName(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string ExitStatus::Describe() const
{
    if (exited)
        return "exit " + std::to_string(code);
    if (signal != 0)
        return "signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
    // Reap leaves both fields unset when waitpid failed, and Stop returns such a status for a
    // child that was never started.
    return "unknown end";
}

ChildProcess::~ChildProcess()
{
    Clear();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
{
    *this = std::move(other);
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        // The child held so far is killed and reaped before its pid is overwritten.
        Clear();
        // With a pid of 0 the source's destructor has nothing to kill.
        fPid = std::exchange(other.fPid, 0);
        fStatus = std::exchange(other.fStatus, std::nullopt);
        fOutPath = std::move(other.fOutPath);
        fErrPath = std::move(other.fErrPath);
        // Emptied explicitly, because a moved-from string may keep its text and the source would
        // then delete the directory.
        fOwnDir = std::exchange(other.fOwnDir, std::string());
    }
    return *this;
}

void ChildProcess::Clear()
{
    if (fPid > 0 && !fStatus) {
        kill(fPid, SIGKILL);
        // Waits for the end, so no zombie remains and the child no longer writes when its
        // directory is removed.
        Reap(true);
    }
    fPid = 0;
    fStatus.reset();
    if (!fOwnDir.empty()) {
        // The overload with an error code reports failure without throwing, which matters in a
        // destructor and a noexcept move.
        std::error_code ignored;
        std::filesystem::remove_all(fOwnDir, ignored);
        fOwnDir.clear();
    }
}

::testing::AssertionResult ChildProcess::Start(const std::string& path,
                                               const std::vector<std::string>& args,
                                               const EnvList& env, const std::string& outputDir)
{
    // Also refuses after the child has ended, since fPid keeps its value until Clear.
    if (fPid > 0)
        return ::testing::AssertionFailure() << "child already started (pid " << fPid << ")";

    std::string dir = outputDir;
    if (dir.empty()) {
        char pattern[] = "/tmp/zyl-child-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return ::testing::AssertionFailure() << "mkdtemp: " << std::strerror(errno);
        // Only a directory made here is recorded for removal; one passed by the caller stays.
        dir = fOwnDir = pattern;
    }
    // For /bin/cat, directory /tmp/x and serial 3 the files are /tmp/x/cat-3.out and
    // /tmp/x/cat-3.err.
    std::string stem = dir + "/" + BaseName(path) + "-" + std::to_string(gChildSerial++);
    fOutPath = stem + ".out";
    fErrPath = stem + ".err";

    // Everything the child needs is built before fork: after it only system calls are safe.
    std::vector<std::string> argStore;
    argStore.push_back(path);
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Pointers are taken once argStore is complete, as growing it could move the strings.
    for (std::string& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStore;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string_view entry(*e);
        std::string_view name = entry.substr(0, entry.find('='));
        // Overridden names are left out, so that the child does not find two values for one name.
        bool replaced =
            std::any_of(env.begin(), env.end(), [&](const auto& kv) { return kv.first == name; });
        if (!replaced)
            envStore.emplace_back(entry);
    }
    for (const auto& [name, value] : env)
        envStore.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out = open(fOutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int err = open(fErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int errorPipe[2] = {-1, -1};
    bool ready = in >= 0 && out >= 0 && err >= 0 && pipe2(errorPipe, O_CLOEXEC) == 0;
    auto closeAll = [&] {
        for (int fd : {in, out, err, errorPipe[0], errorPipe[1]})
            if (fd >= 0)
                close(fd);
    };
    if (!ready) {
        // Saved first, because close may change errno.
        int code = errno;
        closeAll();
        return ::testing::AssertionFailure()
               << "cannot prepare " << path << ": " << std::strerror(code);
    }

    rlimit limit{};
    // A soft limit of 1024 gives 1024; an unlimited or unreadable one gives kMaxFdWalk.
    int fdLimit = kMaxFdWalk;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < rlim_t(kMaxFdWalk))
        fdLimit = int(limit.rlim_cur);
    pid_t parent = getpid();

    pid_t pid = fork();
    if (pid < 0) {
        int code = errno;
        closeAll();
        return ::testing::AssertionFailure() << "fork: " << std::strerror(code);
    }
    if (pid == 0)
        ExecChild(path.c_str(), argv.data(), envp.data(), in, out, err, errorPipe[1], parent,
                  fdLimit);

    // While the parent held this end open, the read below would never see end of file after a
    // successful exec.
    close(errorPipe[1]);
    errorPipe[1] = -1;
    int execError = 0;
    ssize_t n;
    do {
        n = read(errorPipe[0], &execError, sizeof execError);
    } while (n < 0 && errno == EINTR);
    closeAll();
    fPid = pid;
    // A whole int is the child's errno. End of file without data means the write end closed with
    // no error reported, as a successful exec does.
    if (n == ssize_t(sizeof execError)) {
        Reap(true);
        return ::testing::AssertionFailure()
               << "cannot execute " << path << ": " << std::strerror(execError);
    }
    return ::testing::AssertionSuccess();
}

void ChildProcess::Reap(bool block)
{
    if (fPid <= 0 || fStatus)
        return;
    int raw = 0;
    pid_t done;
    do {
        done = waitpid(fPid, &raw, block ? 0 : WNOHANG);
    } while (done < 0 && errno == EINTR);
    // With WNOHANG, 0 means the child has not ended yet.
    if (done == 0)
        return;
    ExitStatus status;
    if (done == fPid) {
        if (WIFEXITED(raw)) {
            status.exited = true;
            status.code = WEXITSTATUS(raw);
        } else if (WIFSIGNALED(raw)) {
            status.signal = WTERMSIG(raw);
        }
    }
    // done < 0: somebody else reaped it (ECHILD); it is gone all the same.
    fStatus = status;
}

bool ChildProcess::Running()
{
    if (fPid <= 0)
        return false;
    Reap(false);
    return !fStatus;
}

std::optional<ExitStatus> ChildProcess::WaitExit(Deadline deadline)
{
    if (fPid <= 0)
        return std::nullopt;
    Deadline::Clock::duration step = std::chrono::microseconds(500);
    for (;;) {
        // Reaping comes before the deadline test, so an expired deadline still reports a child
        // that has already ended.
        Reap(false);
        if (fStatus)
            return fStatus;
        if (deadline.Expired())
            return std::nullopt;
        Nap(step, deadline);
        step = PollStep(step);
    }
}

void ChildProcess::Kill(int sig)
{
    if (Running())
        kill(fPid, sig);
}

ExitStatus ChildProcess::Stop(Deadline deadline)
{
    if (fPid <= 0)
        return ExitStatus{};
    Kill(SIGTERM);
    // The deadline limits only the wait after SIGTERM. SIGKILL cannot be caught, so the Reap after
    // it may block.
    if (!WaitExit(deadline)) {
        kill(fPid, SIGKILL);
        Reap(true);
    }
    return fStatus.value_or(ExitStatus{});
}

std::string ChildProcess::Stdout() const
{
    return fOutPath.empty() ? std::string() : ReadFile(fOutPath).value_or("");
}

std::string ChildProcess::Stderr() const
{
    return fErrPath.empty() ? std::string() : ReadFile(fErrPath).value_or("");
}

std::string ChildProcess::DescribeOutput() const
{
    return "--- stdout of pid " + std::to_string(fPid) + " ---\n" + Stdout() +
           "\n--- stderr ---\n" + Stderr() + "\n---";
}

::testing::AssertionResult ChildProcess::WaitForOutput(std::string_view text, Deadline deadline)
{
    if (fPid <= 0)
        return ::testing::AssertionFailure() << "child not started";
    Deadline::Clock::duration step = std::chrono::microseconds(500);
    for (;;) {
        // Sampled before the output is read: a child that writes the text and ends in between
        // counts as running, and its text is still found. The other way round, its last output
        // could be missed.
        bool running = Running();
        if (Stdout().find(text) != std::string::npos)
            return ::testing::AssertionSuccess();
        if (!running)
            return ::testing::AssertionFailure() << "child ended (" << fStatus->Describe()
                                                 << ") without writing \"" << text << "\"\n"
                                                 << DescribeOutput();
        if (deadline.Expired())
            return ::testing::AssertionFailure() << "no \"" << text << "\" in time\n"
                                                 << DescribeOutput();
        Nap(step, deadline);
        step = PollStep(step);
    }
}

}  // namespace zyl::test
