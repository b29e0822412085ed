/*
 * Opens Unix-domain stream sockets and moves bytes over them under an absolute deadline. Sending
 * and receiving try the system call first and poll in WaitFd only when the socket is full or
 * empty, so a ready socket costs no poll and is served even past the deadline. Because the
 * deadline is a fixed point in time, retries and partial transfers share one allowance instead of
 * restarting it. Failures come back as status codes, and a new descriptor reaches the caller's
 * UniqueFd only on success.
 */
#include "messaging/Socket.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

namespace zyl::net {

TimePoint DeadlineAfterUs(int64_t timeoutUs)
{
    if (timeoutUs < 0)
        timeoutUs = 0;
    const TimePoint now = Clock::now();
    // Anything beyond a century is "never": it also keeps the addition from overflowing.
    constexpr int64_t kNeverUs = int64_t(100) * 365 * 24 * 3600 * 1000000;
    if (timeoutUs >= kNeverUs)
        return TimePoint::max();
    return now + std::chrono::microseconds(timeoutUs);
}

int PollTimeoutMs(TimePoint deadline)
{
    if (deadline == TimePoint::max())
        return -1;
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    // Rounded up because WaitFd takes a time-out of 0 as expired: 0.3 ms left gives 1, where
    // rounding down would give up early.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    // The cap keeps the value within int. A longer wait just wakes after 1000 seconds, and WaitFd
    // polls again for the rest.
    return ms > 1000000 ? 1000000 : int(ms);
}

void UniqueFd::Reset(int fd)
{
    if (fFd >= 0)
        ::close(fFd);
    fFd = fd;
}

status_t WaitFd(int fd, short events, TimePoint deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int timeout = PollTimeoutMs(deadline);
        const int n = ::poll(&p, 1, timeout);
        if (n > 0)
            return kOk;
        if (n == 0) {
            // A poll with time-out 0 has already looked once, so an expired deadline still finds a
            // descriptor that is ready.
            if (timeout == 0 || Clock::now() >= deadline)
                return kErrTimedOut;
            continue;  // woke a little early
        }
        if (errno != EINTR)
            return kErrIo;
    }
}

namespace {

status_t ErrnoStatus(int err)
{
    // A peer that went away is told apart from other failures; EPIPE arrives here as an error
    // because the sends suppress SIGPIPE.
    switch (err) {
    case EPIPE:
    case ECONNRESET:
    case ENOTCONN:
        return kErrGone;
    default:
        return kErrIo;
    }
}

}  // namespace

status_t SendAll(int fd, const void* a, size_t aSize, const void* b, size_t bSize,
                 TimePoint deadline, size_t* sent)
{
    size_t done = 0;
    const size_t total = aSize + bSize;
    status_t status = kOk;
    while (done < total) {
        iovec iov[2];
        int count = 0;
        // `done` counts across both buffers. With 16 bytes in `a` and 100 in `b`, done = 10 sends
        // the last 6 of `a` plus all of `b`; done = 20 sends `b` from offset 4, 96 bytes.
        if (done < aSize) {
            iov[count++] = {const_cast<char*>(static_cast<const char*>(a)) + done, aSize - done};
            if (bSize > 0)
                iov[count++] = {const_cast<void*>(b), bSize};
        } else {
            iov[count++] = {const_cast<char*>(static_cast<const char*>(b)) + (done - aSize),
                            total - done};
        }
        // MSG_DONTWAIT holds even on a descriptor made blocking, so the only wait is in WaitFd,
        // under the deadline.
        ssize_t n;
        if (count == 1) {
            // One buffer: send takes it without the message header sendmsg copies in.
            n = ::send(fd, iov[0].iov_base, iov[0].iov_len, MSG_NOSIGNAL | MSG_DONTWAIT);
        } else {
            msghdr mh{};
            mh.msg_iov = iov;
            mh.msg_iovlen = size_t(count);
            n = ::sendmsg(fd, &mh, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            status = WaitFd(fd, POLLOUT, deadline);
            if (status != kOk)
                break;
            continue;
        }
        status = ErrnoStatus(errno);
        break;
    }
    // Set on failure too: a count above 0 then means the stream was cut partway.
    if (sent)
        *sent = done;
    return status;
}

status_t RecvAtLeast(int fd, void* buf, size_t minSize, size_t maxSize, TimePoint deadline,
                     size_t* got)
{
    size_t done = 0;
    status_t status = kOk;
    // Each read asks for all the space left, so bytes beyond minSize are taken when already there,
    // but never waited for. maxSize must be at least minSize: a recv with no space returns 0,
    // which reads as end of stream.
    while (done < minSize) {
        const ssize_t n = ::recv(fd, static_cast<char*>(buf) + done, maxSize - done, MSG_DONTWAIT);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n == 0) {
            status = kErrGone;
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            status = WaitFd(fd, POLLIN, deadline);
            if (status != kOk)
                break;
            continue;
        }
        status = ErrnoStatus(errno);
        break;
    }
    *got = done;
    return status;
}

namespace {

bool MakeAddress(const std::string& path, sockaddr_un* addr)
{
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    // An equal length is refused too, since the zeroed array must keep one byte as terminator.
    if (path.empty() || path.size() >= sizeof addr->sun_path)
        return false;
    std::memcpy(addr->sun_path, path.data(), path.size());
    return true;
}

}  // namespace

status_t ConnectUnix(const std::string& path, TimePoint deadline, UniqueFd* out)
{
    sockaddr_un addr;
    if (!MakeAddress(path, &addr))
        return kErrBadValue;
    for (;;) {
        // Each attempt gets a new socket; the previous one is closed as its UniqueFd leaves scope.
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd.Valid())
            return kErrIo;
        int rc;
        do {
            rc = ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
        } while (rc < 0 && errno == EINTR);
        if (rc == 0) {
            *out = std::move(fd);
            return kOk;
        }
        const int err = errno;
        if (err == ENOENT || err == ECONNREFUSED || err == ENOTDIR)
            return kErrGone;
        if (err == EINPROGRESS) {
            status_t status = WaitFd(fd.Get(), POLLOUT, deadline);
            if (status != kOk)
                return status;
            // Writable only means the attempt has ended; SO_ERROR says whether it succeeded.
            int soError = 0;
            socklen_t len = sizeof soError;
            if (::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &soError, &len) < 0)
                return kErrIo;
            if (soError == 0) {
                *out = std::move(fd);
                return kOk;
            }
            if (soError == ECONNREFUSED || soError == ENOENT)
                return kErrGone;
            return kErrIo;
        }
        if (err == EAGAIN) {
            // The listener's backlog is full: the peer is busy accepting. Try again shortly,
            // within the delivery time-out.
            if (Clock::now() >= deadline)
                return kErrTimedOut;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (err == EACCES || err == EPERM)
            return kErrNotAllowed;
        return kErrIo;
    }
}

status_t ListenUnix(const std::string& path, int backlog, UniqueFd* out)
{
    sockaddr_un addr;
    if (!MakeAddress(path, &addr))
        return kErrBadValue;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.Valid())
        return kErrIo;
    ::unlink(path.c_str());
    // bind creates the file and fails if the name exists, hence the unlink before it.
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) < 0)
        return errno == EACCES ? kErrNotAllowed : kErrIo;
    // Only the owner may connect; the directory is private as well.
    ::chmod(path.c_str(), 0600);
    // Connections are refused until this call, so the file mode is already set when the first
    // client can get in.
    if (::listen(fd.Get(), backlog) < 0) {
        ::unlink(path.c_str());
        return kErrIo;
    }
    *out = std::move(fd);
    return kOk;
}

bool PeerCredentials(int fd, pid_t* pid, uid_t* uid)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) < 0 || len != sizeof cred)
        return false;
    *pid = cred.pid;
    *uid = cred.uid;
    return true;
}

}  // namespace zyl::net
