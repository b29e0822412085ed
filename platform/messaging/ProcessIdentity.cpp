#include "messaging/ProcessIdentity.h"

#include <atomic>

#include <pthread.h>
#include <unistd.h>

#include "messaging/AppRegistry.h"

namespace zyl::internal {

pid_t CurrentPid()
{
    // getpid is a system call each time; the cache is renewed in a forked child.
    static std::atomic<pid_t> sPid{0};
    static const bool sHooked = [] {
        ::pthread_atfork(nullptr, nullptr,
                         [] { sPid.store(::getpid(), std::memory_order_relaxed); });
        return true;
    }();
    (void)sHooked;
    pid_t pid = sPid.load(std::memory_order_relaxed);
    if (pid == 0) {
        pid = ::getpid();
        sPid.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

uint64_t OwnStartTime()
{
    // Cached per process id: a forked child has its own start time.
    static std::atomic<pid_t> sPid{0};
    static std::atomic<uint64_t> sStart{0};
    const pid_t pid = CurrentPid();
    if (sPid.load() == pid)
        return sStart.load();
    const uint64_t start = ProcessStartTime(pid);
    sStart.store(start);
    sPid.store(pid);
    return start;
}

}  // namespace zyl::internal
