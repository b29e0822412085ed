// One accepted connection of the application's server: the side that repliers share
// (ServerConnection: the socket and the replies waiting to go out) and the reading side
// (ConnState: the receive buffer and a request waiting for room), which one reading thread
// owns at a time. Private to the messaging library.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "messaging/Frame.h"
#include "messaging/HeldForPeers.h"
#include "messaging/Message.h"
#include "messaging/Socket.h"

namespace zyl::internal {

class Port;
class ConnReplyTarget;

// A frame that has begun arriving must be complete within this time of the previous frame
// (or of its first byte): a peer that stalls mid-frame loses the connection instead of
// holding buffers forever. Equal to the standard delivery time-out.
constexpr int64_t kPartialFrameTimeoutUs = 1000000;
// Replies waiting for a client that does not read must move on within this time; a
// client that stops reading loses its connection (and costs no one else anything).
constexpr int64_t kReplyWriteTimeoutUs = 1000000;
// Reply bytes one connection may have waiting; more drops it. One maximal reply fits
// behind a backlog of ordinary ones.
constexpr size_t kMaxReplyBacklog = frame::kHeaderSize + Message::kMaxFlattenedSize + (1u << 20);

// Receive buffers start small and grow to the frame being read; a buffer grown past this
// is given back once it is empty, so one large frame does not pin memory.
constexpr size_t kInitialBuffer = 16 * 1024;
constexpr size_t kKeepBuffer = 1024 * 1024;

// Bytes of the frames too large for their buffers that are being read at once, over all
// connections. A reader that shares its time among more cannot finish any of them within
// the partial-frame limit, and every one of them would be dropped: the ones that come later
// wait instead (one frame is always let through, whatever its size). Two maximal frames.
constexpr size_t kMaxGrowingFrameBytes = 2 * (frame::kHeaderSize + Message::kMaxFlattenedSize);
// What is counted against kMaxGrowingFrameBytes now.
extern std::atomic<size_t> gGrowingFrameBytes;

inline int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               net::Clock::now().time_since_epoch())
        .count();
}

// One accepted connection. Whichever thread owns it reads from it; repliers in looper
// threads queue whole frames on it. A frame is sent at once as far as the socket takes it;
// the rest waits here and the owner sends it when there is room, so no thread ever waits
// on one client's socket.
class ServerConnection {
public:
    explicit ServerConnection(int fd) : fFd(fd), fLastActive(NowNs()) {}
    ~ServerConnection()
    {
        if (fFd >= 0)
            ::close(fFd);
    }
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    // The descriptor, for the owning thread (Close, the only change, runs there too).
    int Fd() const { return fFd; }

    // Whom to wake when replies start waiting for room or a queue has room again.
    void SetOwner(std::function<void()> wake)
    {
        std::lock_guard<std::mutex> guard(fLock);
        fWakeOwner = std::move(wake);
    }

    void WakeOwner()
    {
        std::function<void()> wake;
        {
            std::lock_guard<std::mutex> guard(fLock);
            wake = fWakeOwner;
        }
        if (wake)
            wake();
    }

    // Queues one whole frame and sends what the socket takes now; never waits. A backlog
    // past kMaxReplyBacklog breaks the connection (its owner then drops it).
    // The frame is copied only when it cannot all go out at once.
    status_t QueueFrame(std::string_view frame)
    {
        bool wake = false;
        status_t status = kOk;
        {
            std::lock_guard<std::mutex> guard(fLock);
            if (fFd < 0 || fBroken)
                return kErrGone;
            if (fBacklog + frame.size() > kMaxReplyBacklog) {
                BreakLocked();
                status = kErrTooLarge;
                wake = true;
            } else {
                const bool wasEmpty = fOut.empty();
                if (wasEmpty) {
                    // Nothing waits before it: it goes at once, as far as the socket takes it.
                    const size_t sent = SendNowLocked(frame);
                    if (!fBroken && sent < frame.size()) {
                        fOut.emplace_back(frame.substr(sent));
                        fBacklog += frame.size() - sent;
                    }
                } else {
                    fOut.emplace_back(frame);
                    fBacklog += frame.size();
                    SendLocked();
                }
                // The clock only for a reply that has to wait: most go out at once.
                if (wasEmpty && !fOut.empty())
                    fProgressDeadline = net::DeadlineAfterUs(kReplyWriteTimeoutUs);
                if (fBroken) {
                    status = kErrGone;
                    wake = true;
                } else if (wasEmpty && !fOut.empty()) {
                    wake = true;  // the owner must start watching for room
                }
            }
        }
        if (wake)
            WakeOwner();
        return status;
    }

    // Owner: sends what waits, as far as the socket takes it.
    void Flush()
    {
        std::lock_guard<std::mutex> guard(fLock);
        SendLocked();
    }

    // Bytes of replies still to go out, and the time by which the next of them must move.
    size_t Backlog(net::TimePoint* progressDeadline = nullptr) const
    {
        std::lock_guard<std::mutex> guard(fLock);
        if (progressDeadline)
            *progressDeadline = fOut.empty() ? net::TimePoint::max() : fProgressDeadline;
        return fBacklog;
    }

    bool Broken() const
    {
        std::lock_guard<std::mutex> guard(fLock);
        return fBroken || fFd < 0;
    }

    // Requests taken from this connection that still owe their sender an answer.
    void AddUnanswered() { fUnanswered.fetch_add(1, std::memory_order_relaxed); }
    void RemoveUnanswered() { fUnanswered.fetch_sub(1, std::memory_order_relaxed); }

    // Held by the owner while it reads and takes frames apart, so that an eviction sees
    // whether a frame has begun.
    std::mutex& ReadLock() { return fReadLock; }
    // Owner, under the read lock: whether part of a frame (or a request waiting for room)
    // is held, and when a byte came last.
    void SetMidFrame(bool midFrame) { fMidFrame.store(midFrame, std::memory_order_relaxed); }
    void Touch() { fLastActive.store(NowNs(), std::memory_order_relaxed); }
    int64_t LastActive() const { return fLastActive.load(std::memory_order_relaxed); }

    // Still served (not closed, broken or evicted).
    bool Open() const
    {
        std::lock_guard<std::mutex> guard(fLock);
        return fFd >= 0 && !fBroken && !fEvicted;
    }

    // Any thread: ends an idle connection (nothing read of a frame, nothing owed, nothing
    // waiting to go out) by shutting it down; its owner then sees the end and closes it.
    // False when it is not idle or its owner is reading it right now.
    bool Evict()
    {
        std::unique_lock<std::mutex> reading(fReadLock, std::try_to_lock);
        if (!reading.owns_lock() || fMidFrame.load(std::memory_order_relaxed) ||
            fUnanswered.load(std::memory_order_relaxed) != 0)
            return false;
        {
            std::lock_guard<std::mutex> guard(fLock);
            if (fFd < 0 || fBroken || fEvicted || !fOut.empty())
                return false;
            fEvicted = true;
            ::shutdown(fFd, SHUT_RDWR);
        }
        WakeOwner();
        return true;
    }

    // Owner: closes the descriptor; later frames are refused.
    void Close()
    {
        std::lock_guard<std::mutex> guard(fLock);
        if (fFd < 0)
            return;
        ::close(fFd);
        fFd = -1;
        fOut.clear();
        fBacklog = 0;
    }

private:
    void BreakLocked()
    {
        fBroken = true;
        fOut.clear();
        fBacklog = 0;
        ::shutdown(fFd, SHUT_RDWR);
    }

    // Sends as much of `frame` as the socket takes now; the bytes sent. A failure other than
    // a full socket breaks the connection.
    size_t SendNowLocked(std::string_view frame)
    {
        size_t sent = 0;
        while (sent < frame.size()) {
            const ssize_t n =
                ::send(fFd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    BreakLocked();
                break;
            }
            sent += size_t(n);
        }
        return sent;
    }

    void SendLocked()
    {
        bool moved = false;
        while (!fOut.empty() && !fBroken) {
            const std::string& front = fOut.front();
            const size_t n = SendNowLocked(std::string_view(front).substr(fFrontSent));
            if (fBroken)
                return;  // what waited was dropped with the connection
            fFrontSent += n;
            fBacklog -= n;
            moved = moved || n > 0;
            if (fFrontSent < front.size())
                break;  // the socket is full
            fOut.pop_front();
            fFrontSent = 0;
        }
        // Bytes that moved restart the wait for the rest; nothing left, nothing to time.
        if (moved && !fOut.empty())
            fProgressDeadline = net::DeadlineAfterUs(kReplyWriteTimeoutUs);
    }

    mutable std::mutex fLock;
    int fFd;
    std::function<void()> fWakeOwner;
    std::deque<std::string> fOut;  // whole frames; the first one partly sent
    size_t fFrontSent = 0;
    size_t fBacklog = 0;
    net::TimePoint fProgressDeadline = net::TimePoint::max();
    bool fBroken = false;
    bool fEvicted = false;
    std::atomic<int> fUnanswered{0};
    std::mutex fReadLock;
    std::atomic<bool> fMidFrame{false};
    std::atomic<int64_t> fLastActive;
};

// The reading side of one connection: its buffer and what waits for room. It travels with
// the connection from one reading thread to another; destroying it closes the connection.
struct ConnState {
    std::shared_ptr<ServerConnection> conn;
    std::vector<uint8_t> buf;
    // The buffer's share of the budget: its size, or the whole frame it is growing to.
    HeldBytes bufHeld;
    // The size of that frame while it is read (counted in gGrowingFrameBytes), else 0.
    size_t growing = 0;
    size_t used = 0;
    net::TimePoint deadline = net::TimePoint::max();  // for the partial frame in buf
    bool paused = false;          // a request waits for room in a full queue; nothing is read
    bool starved = false;         // its buffer must grow past the total input cap; nothing is read
    net::TimePoint starvedUntil;  // until then
    bool broken = false;
    bool reparse = false;  // complete frames may wait in buf (after a pause or a move)
    Message pending;
    HeldBytes pendingHeld;
    uint64_t pendingToken = 0;
    std::shared_ptr<Port> pendingPort;
    std::shared_ptr<ConnReplyTarget> pendingTarget;
    // Set by the queue's one notification that there is room again.
    std::shared_ptr<std::atomic<bool>> room = std::make_shared<std::atomic<bool>>(false);
    // That notification; a full queue keeps a copy of it. Made once: most posts find room.
    std::function<void()> onRoom;
    // The running looper the connection goes to, with the request just posted there.
    std::shared_ptr<Port> moveTo;
    // The descriptor was made blocking, for a looper to wait in its read; every other call on
    // it says MSG_DONTWAIT.
    bool blocking = false;

    explicit ConnState(int fd);
    ~ConnState();
    ConnState(const ConnState&) = delete;
    ConnState& operator=(const ConnState&) = delete;
};

}  // namespace zyl::internal
