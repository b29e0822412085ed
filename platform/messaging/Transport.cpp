#include "messaging/Transport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "messaging/AppRegistry.h"
#include "messaging/Frame.h"
#include "messaging/InterruptibleRead.h"
#include "messaging/LooperInternal.h"
#include "messaging/WireFormat.h"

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

// Server side ----------------------------------------------------------------------------

namespace {
class ServerConnection;
}

struct Server::State {
    net::UniqueFd listenFd;
    net::UniqueFd wakeFd;
    // The stop-signal pipe, when the owner wants signals watched.
    net::UniqueFd signalRead;
    net::UniqueFd signalWrite;
    StopSignalFn onStopSignal;
    std::atomic<bool> stop{false};
    // The connections the I/O thread reads itself.
    std::unique_ptr<ConnectionSet> connections;
    // Every connection accepted, wherever it is read, for the cap and idle eviction.
    std::mutex registryLock;
    std::vector<std::weak_ptr<ServerConnection>> registry;

    void Wake()
    {
        const uint64_t one = 1;
        ssize_t n;
        do {
            n = ::write(wakeFd.Get(), &one, sizeof one);
        } while (n < 0 && errno == EINTR);
    }
};

namespace {

// The process's server while it runs: loopers hand it the connections they stop reading.
std::mutex gServerLock;
std::weak_ptr<Server::State> gServer;

// Bytes of every connection's receive buffer together (kMaxBufferedInput).
std::atomic<size_t> gBufferedInput{0};

int64_t NowNs()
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
    status_t QueueFrame(std::string&& frame)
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
                fBacklog += frame.size();
                fOut.push_back(std::move(frame));
                SendLocked();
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

    void SendLocked()
    {
        bool moved = false;
        while (!fOut.empty() && !fBroken) {
            const std::string& front = fOut.front();
            const ssize_t n = ::send(fFd, front.data() + fFrontSent, front.size() - fFrontSent,
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    BreakLocked();
                break;
            }
            fFrontSent += size_t(n);
            fBacklog -= size_t(n);
            moved = true;
            if (fFrontSent == front.size()) {
                fOut.pop_front();
                fFrontSent = 0;
            }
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

// Where the answer to a request that came over a connection goes: back over the same
// connection, queued by the thread that replies. Unanswered, it sends 'NONE' when the last
// message holding it dies.
class ConnReplyTarget : public ReplyTarget {
public:
    ConnReplyTarget(std::shared_ptr<ServerConnection> conn, uint64_t serial, bool wantsReply)
        : fConn(std::move(conn)), fSerial(serial), fWantsReply(wantsReply)
    {
        if (fWantsReply)
            fConn->AddUnanswered();
    }
    ~ConnReplyTarget() override
    {
        if (fWantsReply && !fReplied.load())
            Reply(Message(kNoReply));
    }

    status_t Reply(const Message& reply) override
    {
        if (!fWantsReply || fReplied.exchange(true))
            return kErrNotAllowed;
        frame::Header header;
        header.flags = frame::kIsReply;
        header.serial = fSerial;
        std::string bytes;
        if (reply.FlattenedSize() > Message::kMaxFlattenedSize) {
            // Too large to travel: the sender learns why instead of waiting.
            header.status = kErrTooLarge;
            frame::BuildFrame(header, nullptr, &bytes);
        } else {
            frame::BuildFrame(header, &reply, &bytes);
        }
        const status_t status = fConn->QueueFrame(std::move(bytes));
        fConn->RemoveUnanswered();
        return status;
    }

    bool Replied() const override { return !fWantsReply || fReplied.load(); }

    // The answer when the request cannot be delivered after all: a reply frame with a
    // failure status.
    void Fail(status_t status)
    {
        if (!fWantsReply || fReplied.exchange(true))
            return;
        frame::Header header;
        header.flags = frame::kIsReply;
        header.status = status;
        header.serial = fSerial;
        std::string bytes;
        frame::BuildFrame(header, nullptr, &bytes);
        fConn->QueueFrame(std::move(bytes));
        fConn->RemoveUnanswered();
    }

private:
    std::shared_ptr<ServerConnection> fConn;
    const uint64_t fSerial;
    const bool fWantsReply;
    std::atomic<bool> fReplied{false};
};

// Receive buffers start small and grow to the frame being read; a buffer grown past this
// is given back once it is empty, so one large frame does not pin memory.
constexpr size_t kInitialBuffer = 16 * 1024;
constexpr size_t kKeepBuffer = 1024 * 1024;
// Requests taken from one connection in one round before the others have their turn.
constexpr int kFramesPerTurn = 16;
// A looper waits in its one client's read after this many waits in a row that input alone
// ended.
constexpr int kInputOnlyWaits = 4;
// Longer than this between two rounds of a reading thread, and it was busy elsewhere.
constexpr auto kBusyGap = std::chrono::milliseconds(100);

// Passes a connection to the server's thread, or closes it when there is no server.
void ToServer(std::unique_ptr<ConnState> conn);

}  // namespace

// The reading side of one connection: its buffer and what waits for room. It travels with
// the connection from one reading thread to another; destroying it closes the connection.
struct ConnState {
    std::shared_ptr<ServerConnection> conn;
    std::vector<uint8_t> buf;
    size_t used = 0;
    net::TimePoint deadline = net::TimePoint::max();  // for the partial frame in buf
    bool paused = false;          // a request waits for room in a full queue; nothing is read
    bool starved = false;         // its buffer must grow past the total input cap; nothing is read
    net::TimePoint starvedUntil;  // until then
    bool broken = false;
    bool reparse = false;  // complete frames may wait in buf (after a pause or a move)
    Message pending;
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

    explicit ConnState(int fd) : conn(std::make_shared<ServerConnection>(fd)), buf(kInitialBuffer)
    {
        gBufferedInput.fetch_add(buf.size());
        std::weak_ptr<ServerConnection> weak = conn;
        onRoom = [weak, room = room] {
            room->store(true);
            if (auto owner = weak.lock())
                owner->WakeOwner();
        };
    }
    ~ConnState()
    {
        gBufferedInput.fetch_sub(buf.size());
        conn->Close();
    }
    ConnState(const ConnState&) = delete;
    ConnState& operator=(const ConnState&) = delete;
};

struct ConnectionSet::Impl {
    std::function<void()> wake;
    std::mutex incomingLock;
    std::vector<std::unique_ptr<ConnState>> incoming;
    bool final = false;  // handed off for good: later ones go on to the server
    bool lent = false;   // its thread waits in a send: later ones go on to the server for now
    // Owner thread only.
    std::vector<std::unique_ptr<ConnState>> conns;
    std::vector<pollfd> fds;
    size_t fRotate = 0;

    void TakeIncoming()
    {
        std::lock_guard<std::mutex> guard(incomingLock);
        for (auto& c : incoming)
            conns.push_back(std::move(c));
        incoming.clear();
    }

    void Service(Port* self, pollfd* fixed, size_t fixedCount, net::TimePoint until, bool block)
    {
        TakeIncoming();
        // A looper that was busy for a while could not read: time it spent elsewhere does not
        // count against a frame that was arriving meanwhile.
        const net::TimePoint begin = net::Clock::now();
        if (fLastRound != net::TimePoint() && begin - fLastRound > kBusyGap) {
            for (auto& c : conns) {
                if (c->deadline != net::TimePoint::max())
                    c->deadline += begin - fLastRound;
            }
        }
        // Each round starts at another connection, and each takes a few frames per round:
        // when a queue has room again, no sender always comes first.
        const size_t count = conns.size();
        const size_t first = count > 0 ? fRotate++ % count : 0;
        for (size_t k = 0; k < count; ++k) {
            ConnState& c = *conns[(first + k) % count];
            if (c.paused && c.room->exchange(false))
                Resume(c, self);
            if (c.reparse && !c.paused && !c.broken) {
                std::lock_guard<std::mutex> reading(c.conn->ReadLock());
                c.reparse = false;
                Parse(c, self);
            }
        }
        Sweep();
        for (const auto& c : conns) {
            if (c->reparse && !c->paused && !c->broken)
                block = false;  // frames wait in a buffer: no sleeping before they are taken
        }
        if (self && self->Size() > 0)
            block = false;  // requests just taken wait in the loop's own queue
        if (block && CanWaitInConnection(self, fixedCount, until) &&
            WaitInConnection(*conns[0], self, fixed, fixedCount)) {
            Sweep();
            fLastRound = net::Clock::now();
            return;
        }
        fds.assign(fixed, fixed + fixedCount);
        net::TimePoint next = until;
        const net::TimePoint start = net::Clock::now();
        for (const auto& c : conns) {
            net::TimePoint progress;
            const size_t backlog = c->conn->Backlog(&progress);
            // One that waits for memory is tried again shortly: some may have been given back.
            if (c->starved && start >= c->starvedUntil)
                c->starved = false;
            if (c->starved)
                next = std::min(next, c->starvedUntil);
            // A connection that is not read is not polled for input: its hang-up would be
            // reported at once and forever, and what it sent is still to be read.
            const bool reading =
                !c->paused && !c->starved && !c->reparse && backlog < kReadPauseBacklog;
            const short events = short((reading ? POLLIN : 0) | (backlog > 0 ? POLLOUT : 0));
            fds.push_back({events != 0 ? c->conn->Fd() : -1, events, 0});
            if (!c->paused)
                next = std::min(next, c->deadline);
            next = std::min(next, progress);
        }
        const int n = ::poll(fds.data(), fds.size(), block ? net::PollTimeoutMs(next) : 0);
        bool woken = false;
        for (size_t i = 0; i < fixedCount; ++i) {
            fixed[i].revents = n > 0 ? fds[i].revents : 0;
            woken = woken || fixed[i].revents != 0;
        }
        bool input = false;
        for (size_t i = 0; n > 0 && i < conns.size(); ++i) {
            const pollfd& p = fds[i + fixedCount];
            ConnState& c = *conns[i];
            if (p.revents & POLLOUT)
                c.conn->Flush();
            if (p.revents & POLLIN) {
                input = true;
                ReadFrom(c, self);
            } else if (p.revents & (POLLHUP | POLLERR)) {
                c.broken = true;  // gone while only its replies were watched
            }
        }
        if (woken)
            fInputOnly = 0;
        else if (input && fInputOnly < kInputOnlyWaits)
            ++fInputOnly;
        const net::TimePoint now = net::Clock::now();
        for (auto& c : conns) {
            net::TimePoint progress;
            c->conn->Backlog(&progress);
            if (!c->paused && c->used > 0 && now >= c->deadline)
                c->broken = true;  // a frame stalled part-way (waiting for memory or not)
            if (now >= progress || c->conn->Broken())
                c->broken = true;  // its replies have not moved for too long
        }
        Sweep();
        fLastRound = net::Clock::now();
    }

    net::TimePoint fLastRound;
    // Waits in a row that only input ended (none by a wake-up for something posted).
    int fInputOnly = 0;

    // A looper with one client waits in that connection's read when all it waits for is the
    // next request: it has no other connection, no deadline (no frame half read, no reply
    // waiting to go out) and, lately, requests came and posts did not. A post then costs a
    // signal instead of a write to the wake-up descriptor, so a looper that gets posts stays
    // with the poll.
    bool CanWaitInConnection(Port* self, size_t fixedCount, net::TimePoint until) const
    {
        if (!self || fixedCount != 1 || until != net::TimePoint::max() || conns.size() != 1 ||
            fInputOnly < kInputOnlyWaits)
            return false;
        const ConnState& c = *conns[0];
        // Nothing half read (so no partial-frame deadline) and no reply waiting to go out.
        return !c.paused && !c.starved && !c.reparse && !c.broken && !c.moveTo && c.used == 0 &&
               c.conn->Backlog() == 0;
    }

    // False when it did not wait (a wake-up came first, or the descriptor cannot block):
    // the caller then polls as usual.
    bool WaitInConnection(ConnState& c, Port* self, pollfd* fixed, size_t fixedCount)
    {
        for (size_t i = 0; i < fixedCount; ++i)
            fixed[i].revents = 0;  // a wake-up comes as a signal, and the loop looks anyway
        const int fd = c.conn->Fd();
        if (!c.blocking) {
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
                fInputOnly = 0;
                return false;
            }
            c.blocking = true;
        }
        // Held while waiting: the connection is being read, so it is not taken for idle.
        std::lock_guard<std::mutex> reading(c.conn->ReadLock());
        if (!c.conn->Open()) {
            c.broken = true;  // as in ReadFrom
            return true;
        }
        if (!interruptible::Arm(fd)) {
            fInputOnly = 0;
            return false;
        }
        ssize_t n = -1;
        int error = 0;
        const bool waited = self->BeginConnectionWait();
        if (waited) {
            n = ::recv(fd, c.buf.data(), c.buf.size(), 0);
            error = errno;
            self->EndConnectionWait();
        }
        bool woken = false;
        if (!interruptible::Disarm(&woken))
            c.blocking = false;  // left non-blocking: made blocking again next time
        if (!waited)
            return false;
        if (woken)
            fInputOnly = 0;
        if (n == 0) {
            c.broken = true;
        } else if (n < 0) {
            if (error != EAGAIN && error != EWOULDBLOCK && error != EINTR) {
                c.broken = true;
            } else if (!woken) {
                // A read that did not wait without a wake-up: the descriptor is not blocking
                // after all. Looked at again before the next such wait; polled meanwhile.
                c.blocking = false;
                fInputOnly = 0;
            }
        } else {
            c.used = size_t(n);
            c.conn->Touch();
            Parse(c, self);
        }
        return true;
    }

    void ReadFrom(ConnState& c, Port* self)
    {
        if (c.broken || c.paused)
            return;
        std::lock_guard<std::mutex> reading(c.conn->ReadLock());
        if (!c.conn->Open()) {
            // Given up as idle (or broken) before this read: a request that came meanwhile
            // stays unread, so the client, seeing the end before any answer, sends it again
            // elsewhere and it runs once.
            c.broken = true;
            return;
        }
        if (c.used == c.buf.size()) {
            const size_t grown =
                std::min(c.buf.size() * 2, frame::kHeaderSize + Message::kMaxFlattenedSize);
            const size_t more = grown - c.buf.size();
            if (more == 0)
                return;  // a whole maximal frame waits to be taken: nothing to read into
            if (gBufferedInput.fetch_add(more) + more > kMaxBufferedInput) {
                // Over the total input cap: this one waits (its partial-frame timer runs on)
                // until memory is given back.
                gBufferedInput.fetch_sub(more);
                c.starved = true;
                c.starvedUntil = net::DeadlineAfterUs(kStarvedRetryUs);
                return;
            }
            c.buf.resize(grown);
        }
        const ssize_t n =
            ::recv(c.conn->Fd(), c.buf.data() + c.used, c.buf.size() - c.used, MSG_DONTWAIT);
        if (n == 0) {
            c.broken = true;
            return;
        }
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                c.broken = true;
            return;
        }
        c.used += size_t(n);
        c.conn->Touch();
        Parse(c, self);
    }

    // Delivers every complete frame in the buffer, then keeps the partial rest. Runs under
    // the connection's read lock.
    void Parse(ConnState& c, Port* self)
    {
        size_t offset = 0;
        bool progress = false;
        int taken = 0;
        while (!c.paused && !c.broken && !c.moveTo && c.used - offset >= frame::kHeaderSize) {
            if (taken++ == kFramesPerTurn) {
                c.reparse = true;  // the rest in the next round, after the other senders
                break;
            }
            frame::Header header;
            size_t total = 0;
            const status_t status =
                frame::ParseFrame(c.buf.data() + offset, c.used - offset, &header, &total);
            if (status == kErrWouldBlock)
                break;  // the buffer grows with what arrives, not with what a header claims
            if (status != kOk || (header.flags & frame::kIsReply)) {
                c.broken = true;  // garbled, oversized, or not a request
                break;
            }
            Deliver(c, header, c.buf.data() + offset + frame::kHeaderSize, self);
            offset += total;
            progress = true;
        }
        if (offset > 0) {
            std::memmove(c.buf.data(), c.buf.data() + offset, c.used - offset);
            c.used -= offset;
        }
        if (c.used == 0) {
            c.deadline = net::TimePoint::max();
            if (c.buf.size() > kKeepBuffer) {
                gBufferedInput.fetch_sub(c.buf.size() - kInitialBuffer);
                c.buf.resize(kInitialBuffer);
                c.buf.shrink_to_fit();
            }
        } else if (progress || c.deadline == net::TimePoint::max()) {
            c.deadline = net::DeadlineAfterUs(kPartialFrameTimeoutUs);
        }
        if (c.moveTo)
            c.reparse = true;  // the new reader takes apart what is left
        c.conn->SetMidFrame(c.used > 0 || c.paused);
    }

    void Deliver(ConnState& c, const frame::Header& header, const uint8_t* payload, Port* self)
    {
        Message msg;
        if (msg.Unflatten(payload, header.length) != kOk) {
            c.broken = true;
            return;
        }
        const bool wantsReply = (header.flags & frame::kWantsReply) != 0;
        const uint64_t token = header.token != 0 ? header.token : ApplicationToken();
        HandlerRef ref;
        if (token == 0 || !HandlerTable::Get().Find(token, &ref) || !ref.port) {
            Refuse(c, header, kErrBadHandler);
            return;
        }
        auto target = std::make_shared<ConnReplyTarget>(c.conn, header.serial, wantsReply);
        msg.SetReplyTarget(target);
        if (TryPost(c, msg, token, ref.port, target) && ref.port.get() != self &&
            ref.port->IsRunning())
            c.moveTo = ref.port;  // its loop reads the next request itself
    }

    // True when the request is in the queue.
    bool TryPost(ConnState& c, Message& msg, uint64_t token, const std::shared_ptr<Port>& port,
                 const std::shared_ptr<ConnReplyTarget>& target)
    {
        // The queue keeps the notification until it has room again, and calls it once; a
        // paused connection is tried again only after it came, so nothing piles up.
        const status_t status = port->Post(msg, token, nullptr, &c.onRoom);
        if (status == kErrWouldBlock) {
            // Push back: nothing more is read from this sender until the queue has room.
            c.paused = true;
            c.pending = std::move(msg);
            c.pendingToken = token;
            c.pendingPort = port;
            c.pendingTarget = target;
            return false;
        }
        if (status != kOk) {
            target->Fail(kErrBadHandler);  // the looper quit in between
            return false;
        }
        return true;
    }

    // An error answer written by the reading thread itself; it never waits for the socket.
    void Refuse(ConnState& c, const frame::Header& request, status_t status)
    {
        if (!(request.flags & frame::kWantsReply))
            return;
        frame::Header header;
        header.flags = frame::kIsReply;
        header.status = status;
        header.serial = request.serial;
        std::string bytes;
        frame::BuildFrame(header, nullptr, &bytes);
        if (c.conn->QueueFrame(std::move(bytes)) != kOk)
            c.broken = true;
    }

    // Tries again the request of a connection whose queue said it has room.
    void Resume(ConnState& c, Port* self)
    {
        std::lock_guard<std::mutex> reading(c.conn->ReadLock());
        c.paused = false;
        Message msg = std::move(c.pending);
        std::shared_ptr<Port> port = std::move(c.pendingPort);
        std::shared_ptr<ConnReplyTarget> target = std::move(c.pendingTarget);
        if (TryPost(c, msg, c.pendingToken, port, target) && port.get() != self &&
            port->IsRunning())
            c.moveTo = port;
        if (!c.paused)
            c.reparse = true;  // frames that arrived meanwhile
        c.conn->SetMidFrame(c.used > 0 || c.paused);
    }

    // Drops the broken connections and passes on those that move to another looper.
    void Sweep()
    {
        for (auto it = conns.begin(); it != conns.end();) {
            if ((*it)->broken) {
                it = conns.erase(it);
            } else if ((*it)->moveTo) {
                std::unique_ptr<ConnState> moving = std::move(*it);
                it = conns.erase(it);
                std::shared_ptr<Port> to = std::move(moving->moveTo);
                to->Connections().Adopt(std::move(moving));
            } else {
                ++it;
            }
        }
    }
};

ConnectionSet::ConnectionSet(std::function<void()> wake) : fImpl(std::make_unique<Impl>())
{
    fImpl->wake = std::move(wake);
}

ConnectionSet::~ConnectionSet() = default;

void ConnectionSet::Adopt(std::unique_ptr<ConnState> conn)
{
    {
        std::lock_guard<std::mutex> guard(fImpl->incomingLock);
        if (!fImpl->final && !fImpl->lent) {
            conn->conn->SetOwner(fImpl->wake);
            fImpl->incoming.push_back(std::move(conn));
        }
    }
    if (conn) {
        ToServer(std::move(conn));
        return;
    }
    fImpl->wake();
}

void ConnectionSet::Service(Port* self, pollfd* fixed, size_t fixedCount, net::TimePoint until,
                            bool block)
{
    fImpl->Service(self, fixed, fixedCount, until, block);
}

void ConnectionSet::HandOff(bool final)
{
    std::vector<std::unique_ptr<ConnState>> all = std::move(fImpl->conns);
    fImpl->conns.clear();
    {
        std::lock_guard<std::mutex> guard(fImpl->incomingLock);
        if (final)
            fImpl->final = true;
        for (auto& c : fImpl->incoming)
            all.push_back(std::move(c));
        fImpl->incoming.clear();
    }
    for (auto& c : all) {
        c->moveTo.reset();
        ToServer(std::move(c));
    }
}

bool ConnectionSet::Empty() const
{
    if (!fImpl->conns.empty())
        return false;
    std::lock_guard<std::mutex> guard(fImpl->incomingLock);
    return fImpl->incoming.empty();
}

namespace {

thread_local ConnectionSet* tLoopConnections = nullptr;

void ToServer(std::unique_ptr<ConnState> conn)
{
    std::shared_ptr<Server::State> server;
    {
        std::lock_guard<std::mutex> guard(gServerLock);
        server = gServer.lock();
    }
    if (server && server->connections)
        server->connections->Adopt(std::move(conn));
    // Without a server the connection closes here.
}

}  // namespace

void SetLoopConnections(ConnectionSet* set)
{
    tLoopConnections = set;
}

void ConnectionSet::Lend(bool lent)
{
    std::lock_guard<std::mutex> guard(fImpl->incomingLock);
    fImpl->lent = lent;
}

ConnectionsLent::ConnectionsLent() : fSet(tLoopConnections)
{
    if (!fSet)
        return;
    // Lent first, so that a connection on its way to this loop goes to the server instead.
    fSet->Lend(true);
    if (!fSet->Empty())
        fSet->HandOff(false);
}

ConnectionsLent::~ConnectionsLent()
{
    if (fSet)
        fSet->Lend(false);
}

namespace {

// A stop signal that could not be acted on is offered again after this long.
constexpr int64_t kSignalRetryUs = 10000;

class IoLoop {
public:
    explicit IoLoop(std::shared_ptr<Server::State> state) : fState(std::move(state)) {}

    void Run()
    {
        // The fixed entries of the poll set; the connections follow them.
        constexpr size_t kWake = 0, kListen = 1, kSignal = 2, kFixed = 3;
        pollfd fixed[kFixed];
        while (!fState->stop.load()) {
            fixed[kWake] = {fState->wakeFd.Get(), POLLIN, 0};
            fixed[kListen] = {fState->listenFd.Get(), POLLIN, 0};
            fixed[kSignal] = {fState->signalRead.Get(), POLLIN, 0};  // -1 (ignored) without a watch
            const net::TimePoint until = fPendingSignal != 0 ? fSignalRetry : net::TimePoint::max();
            fState->connections->Service(nullptr, fixed, kFixed, until, true);
            if (fixed[kWake].revents) {
                uint64_t count;
                while (::read(fState->wakeFd.Get(), &count, sizeof count) > 0) {
                }
                if (fState->stop.load())
                    break;
            }
            if (fixed[kSignal].revents)
                ReadSignals();
            if (fPendingSignal != 0 && net::Clock::now() >= fSignalRetry)
                OfferSignal();
            if (fixed[kListen].revents)
                AcceptAll();
        }
    }

private:
    // Takes the signal numbers the handler wrote and acts on the last one (the same request
    // for each of them); one that cannot be acted on yet stays pending.
    void ReadSignals()
    {
        unsigned char numbers[64];
        ssize_t got;
        while ((got = ::read(fState->signalRead.Get(), numbers, sizeof numbers)) > 0)
            fPendingSignal = numbers[got - 1];
        if (fPendingSignal != 0)
            OfferSignal();
    }

    void OfferSignal()
    {
        if (fState->onStopSignal(fPendingSignal)) {
            fPendingSignal = 0;
        } else {
            fSignalRetry = net::DeadlineAfterUs(kSignalRetryUs);
        }
    }

    void AcceptAll()
    {
        for (;;) {
            const int fd =
                ::accept4(fState->listenFd.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // Out of descriptors: back off instead of spinning on a readable listener.
                    ::usleep(10000);
                }
                return;
            }
            net::UniqueFd owned(fd);
            pid_t pid = 0;
            uid_t uid = 0;
            if (!net::PeerCredentials(fd, &pid, &uid) || uid != ::geteuid())
                continue;  // another user: closed without a word
            if (!MakeRoom())
                continue;  // every connection is busy: the new one is refused
            auto c = std::make_unique<ConnState>(owned.Release());
            {
                std::lock_guard<std::mutex> guard(fState->registryLock);
                fState->registry.push_back(c->conn);
            }
            fState->connections->Adopt(std::move(c));
        }
    }

    // True when a new connection may come in: under the cap, or after the least recently
    // used idle connection (nothing read of a frame, nothing owed to it) was closed for it,
    // so that idle clients cannot lock a new one out. Its client, finding its pooled
    // connection closed before any byte of an answer, tries once more on a new one.
    bool MakeRoom()
    {
        std::vector<std::shared_ptr<ServerConnection>> open;
        {
            std::lock_guard<std::mutex> guard(fState->registryLock);
            auto& all = fState->registry;
            for (auto it = all.begin(); it != all.end();) {
                std::shared_ptr<ServerConnection> conn = it->lock();
                if (conn && conn->Open()) {
                    open.push_back(std::move(conn));
                    ++it;
                } else {
                    it = all.erase(it);
                }
            }
        }
        if (open.size() < kMaxServerConnections)
            return true;
        std::sort(open.begin(), open.end(),
                  [](const auto& a, const auto& b) { return a->LastActive() < b->LastActive(); });
        for (const auto& conn : open) {
            if (conn->Evict())
                return true;
        }
        return false;
    }

    std::shared_ptr<Server::State> fState;
    int fPendingSignal = 0;  // a stop signal not yet acted on
    net::TimePoint fSignalRetry = net::TimePoint::max();
};

}  // namespace

status_t Server::Start(const std::string& path, std::unique_ptr<Server>* out,
                       StopSignalFn onStopSignal)
{
    auto state = std::make_shared<State>();
    state->wakeFd.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!state->wakeFd.Valid())
        return kErrIo;
    if (onStopSignal) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) < 0)
            return kErrIo;
        state->signalRead.Reset(ends[0]);
        state->signalWrite.Reset(ends[1]);
        state->onStopSignal = std::move(onStopSignal);
    }
    const status_t status = net::ListenUnix(path, kListenBacklog, &state->listenFd);
    if (status != kOk)
        return status;
    std::weak_ptr<State> weak = state;
    state->connections = std::make_unique<ConnectionSet>([weak] {
        if (auto alive = weak.lock())
            alive->Wake();
    });
    {
        std::lock_guard<std::mutex> guard(gServerLock);
        gServer = state;
    }
    std::unique_ptr<Server> server(new Server);
    server->fPath = path;
    server->fState = state;
    server->fThread = std::thread([state] { IoLoop(state).Run(); });
    *out = std::move(server);
    return kOk;
}

int Server::StopSignalFd() const
{
    return fState->signalWrite.Get();
}

Server::~Server()
{
    {
        std::lock_guard<std::mutex> guard(gServerLock);
        gServer.reset();
    }
    fState->stop.store(true);
    fState->Wake();
    if (fThread.joinable())
        fThread.join();
    // Every connection still read here closes; those of loopers that still run close as
    // their loops end.
    fState->connections->HandOff(true);
    ::unlink(fPath.c_str());
}

// Client side ----------------------------------------------------------------------------

namespace {

struct ClientConnection {
    net::UniqueFd fd;
    pid_t pid = 0;
    uint64_t startTime = 0;
    uint64_t token = 0;  // the handler it serves: the server reads it in that handler's looper
    uint64_t nextSerial = 1;
};

// Idle connections, most recently used last. A connection is in the pool only between two
// complete exchanges: one taken out belongs to one sending thread until it is put back.
class ConnectionPool {
public:
    // A vector: one made empty costs nothing, and the pool is searched from its end.
    using Idle = std::vector<std::unique_ptr<ClientConnection>>;

    static ConnectionPool& Get()
    {
        static ConnectionPool* pool = new ConnectionPool;  // lives until exit
        return *pool;
    }

    // One per target handler: the server reads a connection in the looper its last request
    // went to, so a busy looper holds up only requests that wait for it anyway.
    std::unique_ptr<ClientConnection> Take(pid_t pid, uint64_t startTime, uint64_t token)
    {
        Idle inherited;
        std::lock_guard<std::mutex> guard(fLock);
        DropInherited(&inherited);
        for (auto it = fIdle.rbegin(); it != fIdle.rend(); ++it) {
            if ((*it)->pid == pid && (*it)->token == token &&
                (startTime == 0 || (*it)->startTime == startTime)) {
                std::unique_ptr<ClientConnection> conn = std::move(*it);
                fIdle.erase(std::next(it).base());
                return conn;
            }
        }
        return nullptr;
    }

    void Put(std::unique_ptr<ClientConnection> conn)
    {
        Idle evictedAll;
        std::unique_ptr<ClientConnection> evicted;
        {
            std::lock_guard<std::mutex> guard(fLock);
            DropInherited(&evictedAll);
            fIdle.push_back(std::move(conn));
            if (fIdle.size() > kMaxIdleConnections) {
                evicted = std::move(fIdle.front());
                fIdle.erase(fIdle.begin());
            }
        }
    }

    void Clear()
    {
        Idle idle;
        {
            std::lock_guard<std::mutex> guard(fLock);
            idle.swap(fIdle);
        }
    }

    size_t Size() const
    {
        std::lock_guard<std::mutex> guard(fLock);
        return fIdle.size();
    }

private:
    // A forked child inherits copies of its parent's idle connections; using one would mix
    // its frames into the parent's streams, so the child closes its copies instead.
    void DropInherited(Idle* out)
    {
        const pid_t self = CurrentPid();
        if (fOwner != self) {
            out->swap(fIdle);
            fOwner = self;
        }
    }

    mutable std::mutex fLock;
    pid_t fOwner = CurrentPid();
    Idle fIdle;
};

// The socket must be a socket of this user in this user's private directory; after the
// connect, the process behind it must be this user's and the expected one.
status_t Connect(pid_t pid, uint64_t startTime, net::TimePoint deadline,
                 std::unique_ptr<ClientConnection>* out)
{
    const uint64_t actual = ProcessStartTime(pid);
    if (actual == 0 || (startTime != 0 && startTime != actual))
        return kErrGone;
    const std::string dir = RuntimeDirectory();
    struct stat st;
    if (::lstat(dir.c_str(), &st) < 0)
        return errno == ENOENT ? kErrGone : kErrIo;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return kErrNotAllowed;
    const std::string path = SocketPathFor(dir, pid, actual);
    if (::lstat(path.c_str(), &st) < 0)
        return errno == ENOENT ? kErrGone : kErrIo;
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid())
        return kErrNotAllowed;
    auto conn = std::make_unique<ClientConnection>();
    status_t status = net::ConnectUnix(path, deadline, &conn->fd);
    if (status != kOk)
        return status;
    pid_t peerPid = 0;
    uid_t peerUid = 0;
    if (!net::PeerCredentials(conn->fd.Get(), &peerPid, &peerUid) || peerUid != ::geteuid() ||
        peerPid != pid)
        return kErrNotAllowed;
    conn->pid = pid;
    conn->startTime = actual;
    *out = std::move(conn);
    return kOk;
}

// Receive buffer of the sending thread; a reply usually arrives in one read.
thread_local std::vector<uint8_t> tRecvBuffer;

// `*complete` tells whether a whole answer frame was read, leaving the stream in step;
// `*nothing` that the stream ended before any byte of an answer came.
status_t ReadReply(ClientConnection& conn, uint64_t serial, net::TimePoint deadline, Message* reply,
                   bool* complete, bool* nothing)
{
    *complete = false;
    *nothing = false;
    std::vector<uint8_t>& buf = tRecvBuffer;
    if (buf.size() < kInitialBuffer * 4 || buf.size() > kKeepBuffer)
        buf.assign(kInitialBuffer * 4, 0);
    // The answer is hardly ever there yet: wait for it, then read. The wait is in poll, not
    // in a blocking recv: the kernel wakes a thread asleep in recv each time the server reads
    // from the connection (to say there is room to write), and a thread asleep in poll for
    // input only when input comes, so the server's read of the request does not cost a
    // wake-up of this thread on another CPU.
    size_t got = 0;
    status_t status = net::WaitFd(conn.fd.Get(), POLLIN, deadline);
    if (status == kOk)
        status = net::RecvAtLeast(conn.fd.Get(), buf.data(), frame::kHeaderSize, buf.size(),
                                  deadline, &got);
    if (status != kOk) {
        *nothing = status == kErrGone && got == 0;
        return status;
    }
    frame::Header header;
    status = frame::DecodeHeader(buf.data(), &header);
    if (status != kOk || !(header.flags & frame::kIsReply) || header.serial != serial)
        return kErrBadData;
    const size_t total = frame::kHeaderSize + header.length;
    if (got > total)
        return kErrBadData;  // more than the one answer that was asked for
    if (got < total) {
        buf.resize(total);
        size_t more = 0;
        status = net::RecvAtLeast(conn.fd.Get(), buf.data() + got, total - got, total - got,
                                  deadline, &more);
        if (status != kOk)
            return status;
    }
    *complete = true;
    if (header.status != kOk)
        return header.status;
    Message answer;
    if (answer.Unflatten(buf.data() + frame::kHeaderSize, header.length) != kOk)
        return kErrBadData;
    *reply = std::move(answer);
    return kOk;
}

}  // namespace

status_t SendRemote(pid_t pid, uint64_t startTime, uint64_t token, const Message& msg,
                    Message* reply, bool wantReply, net::TimePoint deliveryDeadline,
                    int64_t replyTimeoutUs)
{
    if (msg.FlattenedSize() > Message::kMaxFlattenedSize)
        return kErrTooLarge;
    frame::Header header;
    header.flags = wantReply ? frame::kWantsReply : 0;
    header.token = token;
    std::string bytes;
    frame::BuildFrame(header, &msg, &bytes);

    ConnectionPool& pool = ConnectionPool::Get();
    for (int attempt = 0;; ++attempt) {
        std::unique_ptr<ClientConnection> conn =
            attempt == 0 ? pool.Take(pid, startTime, token) : nullptr;
        const bool reused = conn != nullptr;
        if (!conn) {
            status_t status = Connect(pid, startTime, deliveryDeadline, &conn);
            if (status != kOk)
                return status;
            conn->token = token;
        }
        const uint64_t serial = conn->nextSerial++;
        wire::StoreU64(reinterpret_cast<uint8_t*>(bytes.data()) + 16, serial);
        size_t sent = 0;
        status_t status = net::SendAll(conn->fd.Get(), bytes.data(), bytes.size(), nullptr, 0,
                                       deliveryDeadline, &sent);
        if (status == kErrGone && reused && sent == 0)
            continue;  // the pooled connection went stale while idle: once more on a new one
        if (status != kOk)
            return status;  // the connection is closed, never reused
        if (!wantReply) {
            pool.Put(std::move(conn));
            return kOk;
        }
        bool complete = false;
        bool nothing = false;
        status = ReadReply(*conn, serial, net::DeadlineAfterUs(replyTimeoutUs), reply, &complete,
                           &nothing);
        // A server closes only a connection from which it has read nothing of a frame (an
        // idle one it gave up for a newcomer): a pooled connection that ends before any byte
        // of the answer never carried the request, which goes once more on a new one.
        if (nothing && reused && attempt == 0)
            continue;
        // After a complete answer (an error status in the header is one) the stream is in
        // step; after a time-out a late answer could still come, so the connection goes.
        if (complete)
            pool.Put(std::move(conn));
        return status;
    }
}

void CloseIdleConnections()
{
    ConnectionPool::Get().Clear();
}

size_t IdleConnectionCount()
{
    return ConnectionPool::Get().Size();
}

// Local sends ----------------------------------------------------------------------------

namespace {

struct LocalReplyState {
    std::mutex lock;
    std::condition_variable ready;
    bool done = false;
    Message reply;
};

// The answer to a request sent inside this process: handed to the waiting sender.
class LocalReplyTarget : public ReplyTarget {
public:
    LocalReplyTarget(std::shared_ptr<LocalReplyState> state, bool wantsReply)
        : fState(std::move(state)), fWantsReply(wantsReply)
    {
    }
    ~LocalReplyTarget() override
    {
        if (fWantsReply && !fReplied.load())
            Reply(Message(kNoReply));
    }

    status_t Reply(const Message& reply) override
    {
        if (!fWantsReply || fReplied.exchange(true))
            return kErrNotAllowed;
        std::lock_guard<std::mutex> guard(fState->lock);
        fState->reply = reply;
        fState->done = true;
        fState->ready.notify_all();
        return kOk;
    }

    bool Replied() const override { return !fWantsReply || fReplied.load(); }

private:
    std::shared_ptr<LocalReplyState> fState;
    const bool fWantsReply;
    std::atomic<bool> fReplied{false};
};

}  // namespace

status_t SendLocal(uint64_t token, const Message& msg, Message* reply, bool wantReply,
                   net::TimePoint deliveryDeadline, int64_t replyTimeoutUs)
{
    if (token == 0)
        token = ApplicationToken();
    if (token == 0)
        return kErrGone;  // this process has no application object
    HandlerRef ref;
    if (!HandlerTable::Get().Find(token, &ref) || !ref.port)
        return kErrBadHandler;
    if (wantReply && ref.port->IsLoopThread())
        return kErrWouldDeadlock;

    auto state = std::make_shared<LocalReplyState>();
    Message copy(msg);
    copy.SetReplyTarget(std::make_shared<LocalReplyTarget>(state, wantReply));
    status_t status = ref.port->Post(copy, token, &deliveryDeadline);
    if (status == kErrGone)
        return kErrBadHandler;
    if (status != kOk)
        return status;
    if (!wantReply)
        return kOk;

    const net::TimePoint replyDeadline = net::DeadlineAfterUs(replyTimeoutUs);
    std::unique_lock<std::mutex> guard(state->lock);
    if (replyDeadline == net::TimePoint::max()) {
        state->ready.wait(guard, [&] { return state->done; });
    } else if (!state->ready.wait_until(guard, replyDeadline, [&] { return state->done; })) {
        return kErrTimedOut;
    }
    *reply = std::move(state->reply);
    return kOk;
}

}  // namespace zyl::internal
