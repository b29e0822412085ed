// Unix-domain socket plumbing for the transport: an owning descriptor, deadlines, and
// send/receive/connect calls that honour a deadline. Private to the messaging library.
//
// Every descriptor made here is close-on-exec and non-blocking; every send uses MSG_NOSIGNAL,
// so a peer that has gone gives an error status instead of SIGPIPE.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/types.h>

#include "messaging/Codes.h"

namespace zyl::net {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

// The point `timeoutUs` microseconds from now; kInfiniteTimeout (or anything that would
// overflow) gives TimePoint::max(), a negative value is taken as 0.
TimePoint DeadlineAfterUs(int64_t timeoutUs);
// Milliseconds left until `deadline` for poll(), rounded up; -1 for TimePoint::max().
int PollTimeoutMs(TimePoint deadline);

// An owned descriptor, closed on destruction.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fFd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fFd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return fFd; }
    bool Valid() const { return fFd >= 0; }
    int Release()
    {
        int fd = fFd;
        fFd = -1;
        return fd;
    }
    void Reset(int fd = -1);

private:
    int fFd = -1;
};

// Waits until `fd` reports one of `events` (POLLIN, POLLOUT). kOk when it does (or reports
// an error or hang-up, which the following call will see), kErrTimedOut at the deadline.
[[nodiscard]] status_t WaitFd(int fd, short events, TimePoint deadline);

// Sends `a` then `b` completely (either may be empty), waiting for room until the deadline.
// kErrGone when the peer has closed or reset the connection, kErrTimedOut, kErrIo.
// `*sent` (if given) tells how many bytes went out, so a caller knows whether a failed
// connection carried part of a frame.
[[nodiscard]] status_t SendAll(int fd, const void* a, size_t aSize, const void* b, size_t bSize,
                               TimePoint deadline, size_t* sent = nullptr);

// Receives into `buf` at least `minSize` and at most `maxSize` bytes, waiting until the
// deadline. kErrGone on end of stream or reset, kErrTimedOut, kErrIo. `*got` is the count.
[[nodiscard]] status_t RecvAtLeast(int fd, void* buf, size_t minSize, size_t maxSize,
                                   TimePoint deadline, size_t* got);

// Connects to the stream socket at `path` before the deadline. kErrGone when nothing listens
// there (no such file, connection refused), kErrTimedOut, kErrBadValue for a path too long
// for a socket address, kErrIo otherwise.
[[nodiscard]] status_t ConnectUnix(const std::string& path, TimePoint deadline, UniqueFd* out);

// Binds and listens on `path`, replacing a stale file of that name.
[[nodiscard]] status_t ListenUnix(const std::string& path, int backlog, UniqueFd* out);

// The credentials of the process at the other end of a connected socket.
bool PeerCredentials(int fd, pid_t* pid, uid_t* uid);

}  // namespace zyl::net
