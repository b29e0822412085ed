#include "messaging/InterruptibleRead.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "messaging/ProcessIdentity.h"

#if defined(__SANITIZE_THREAD__)
#define ZYL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZYL_THREAD_SANITIZER 1
#endif
#endif

namespace zyl::internal::interruptible {

namespace {

// A real-time signal: never sent by the system, queued rather than merged away, and left
// alone by the C library (which keeps the few below SIGRTMIN for itself). The offset leaves
// the first few to programs that take "the first real-time signals" for their own.
constexpr int kDefaultSignalOffset = 4;
// -1 until chosen: then SIGRTMIN + kDefaultSignalOffset (SIGRTMIN is not a constant).
std::atomic<int> gSignal{-1};
std::atomic<bool> gFrozen{false};

int WakeSignal()
{
    const int chosen = gSignal.load(std::memory_order_relaxed);
    return chosen >= 0 ? chosen : SIGRTMIN + kDefaultSignalOffset;
}

// The descriptor the thread reads (-1: none), and whether a wake-up came. Plain thread-locals
// of the executable are safe to touch in a signal handler.
thread_local volatile int tArmedFd = -1;
thread_local volatile sig_atomic_t tWoken = 0;
[[maybe_unused]] thread_local bool tUnblocked = false;

void OnWake(int)
{
    const int saved = errno;
    const int fd = tArmedFd;
    if (fd >= 0) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0)
            (void)::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        tWoken = 1;
    }
    errno = saved;
}

[[maybe_unused]] bool InstallHandler()
{
    static std::once_flag once;
    static std::atomic<bool> installed{false};
    std::call_once(once, [] {
        struct sigaction action = {};
        action.sa_handler = OnWake;
        // Restarted calls elsewhere in the thread (a late signal) go on as if nothing came;
        // a restarted read of the armed descriptor finds it non-blocking and returns.
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        installed.store(::sigaction(WakeSignal(), &action, nullptr) == 0);
    });
    return installed.load();
}

}  // namespace

int Signal()
{
    return WakeSignal();
}

bool SetSignal(int signal)
{
    if (gFrozen.load())
        return false;
    gSignal.store(signal);
    return true;
}

void FreezeSignal()
{
    if (!gFrozen.load(std::memory_order_relaxed))
        gFrozen.store(true);
}

pid_t CurrentThreadId()
{
    thread_local pid_t tid = 0;
    thread_local pid_t forPid = 0;
    const pid_t pid = CurrentPid();
    if (tid == 0 || forPid != pid) {  // a forked child's thread has an id of its own
        tid = pid_t(::syscall(SYS_gettid));
        forPid = pid;
    }
    return tid;
}

bool Arm(int fd)
{
#if defined(ZYL_THREAD_SANITIZER)
    // ThreadSanitizer runs a signal's handler only at points of its own, too late to cut a
    // read short: under it, loopers always poll.
    (void)fd;
    return false;
#else
    if (WakeSignal() == 0 || !InstallHandler())
        return false;
    if (!tUnblocked) {
        // A thread that inherited a mask blocking the signal would never see a wake-up.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, WakeSignal());
        if (::pthread_sigmask(SIG_UNBLOCK, &set, nullptr) != 0)
            return false;
        tUnblocked = true;
    }
    tWoken = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    tArmedFd = fd;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return true;
#endif
}

bool Disarm(bool* woken)
{
    const int fd = tArmedFd;
    tArmedFd = -1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    *woken = tWoken != 0;
    tWoken = 0;
    if (!*woken || fd < 0)
        return true;
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

void Wake(pid_t tid)
{
    if (WakeSignal() == 0)
        return;  // no thread waits in a read
    // A thread that already left its read ignores the signal.
    (void)::syscall(SYS_tgkill, CurrentPid(), tid, WakeSignal());
}

}  // namespace zyl::internal::interruptible
