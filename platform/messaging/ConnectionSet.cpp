#include "messaging/ConnectionSet.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "messaging/Frame.h"
#include "messaging/InterruptibleRead.h"
#include "messaging/LooperInternal.h"
#include "messaging/ReplyTargets.h"
#include "messaging/Server.h"
#include "messaging/ServerConnection.h"

namespace zyl::internal {

namespace {

// Requests taken from one connection in one round before the others have their turn.
constexpr int kFramesPerTurn = 16;
// A looper waits in its one client's read after this many waits in a row that input alone
// ended.
constexpr int kInputOnlyWaits = 4;
// Longer than this between two rounds of a reading thread, and it was busy elsewhere.
constexpr auto kBusyGap = std::chrono::milliseconds(100);

}  // namespace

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
            constexpr size_t kMaxFrame = frame::kHeaderSize + Message::kMaxFlattenedSize;
            if (c.buf.size() >= kMaxFrame)
                return;  // a whole maximal frame waits to be taken: nothing to read into
            // The frame that does not fit is counted whole at once, from its header: one that
            // has its room finishes, one that has none waits, instead of every connection
            // holding half a frame that none can finish. The buffer itself still grows with
            // what arrives, not with what the header claims.
            size_t frameSize = kMaxFrame;
            frame::Header header;
            if (frame::DecodeHeader(c.buf.data(), &header) == kOk &&
                frame::kHeaderSize + size_t(header.length) > c.buf.size())
                frameSize = std::min(kMaxFrame, frame::kHeaderSize + size_t(header.length));
            const bool reading = StartGrowing(c, frameSize);
            if (!reading || !c.bufHeld.TryGrowTo(frameSize)) {
                // Over the budget, or too many large frames being read: this one waits (its
                // partial-frame timer runs on) until memory or time is given back, and
                // leaves its turn to others meanwhile.
                if (reading) {
                    gGrowingFrameBytes.fetch_sub(c.growing);
                    c.growing = 0;
                }
                c.starved = true;
                c.starvedUntil = net::DeadlineAfterUs(kStarvedRetryUs);
                return;
            }
            c.buf.resize(std::min(c.buf.size() * 2, frameSize));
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

    // Counts the frame `c` is growing its buffer to among those read at once, unless there
    // are enough of them (kMaxGrowingFrameBytes). The frame it already counts passes.
    static bool StartGrowing(ConnState& c, size_t frameSize)
    {
        if (c.growing == frameSize)
            return true;
        const size_t before = gGrowingFrameBytes.fetch_add(frameSize) - c.growing;
        if (before != 0 && before + frameSize > kMaxGrowingFrameBytes) {
            gGrowingFrameBytes.fetch_sub(frameSize);
            return false;
        }
        gGrowingFrameBytes.fetch_sub(c.growing);
        c.growing = frameSize;
        return true;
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
            gGrowingFrameBytes.fetch_sub(c.growing);  // the large frame, if any, is read
            c.growing = 0;
        }
        if (c.used == 0) {
            c.deadline = net::TimePoint::max();
            if (c.buf.size() > kKeepBuffer) {
                c.buf.resize(kInitialBuffer);
                c.buf.shrink_to_fit();
            }
            c.bufHeld.ShrinkTo(c.buf.size());  // a frame counted whole is over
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
        HeldBytes held(header.length);
        if (TryPost(c, msg, held, token, ref.port, target) && ref.port.get() != self &&
            ref.port->IsRunning())
            c.moveTo = ref.port;  // its loop reads the next request itself
    }

    // True when the request is in the queue.
    bool TryPost(ConnState& c, Message& msg, HeldBytes& held, uint64_t token,
                 const std::shared_ptr<Port>& port, const std::shared_ptr<ConnReplyTarget>& target)
    {
        // The queue keeps the notification until it has room again, and calls it once; a
        // paused connection is tried again only after it came, so nothing piles up.
        const status_t status = port->Post(msg, token, nullptr, &c.onRoom, &held);
        if (status == kErrWouldBlock) {
            // Push back: nothing more is read from this sender until the queue has room.
            c.paused = true;
            c.pending = std::move(msg);
            c.pendingHeld = std::move(held);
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
        if (c.conn->QueueFrame(bytes) != kOk)
            c.broken = true;
    }

    // Tries again the request of a connection whose queue said it has room.
    void Resume(ConnState& c, Port* self)
    {
        std::lock_guard<std::mutex> reading(c.conn->ReadLock());
        c.paused = false;
        Message msg = std::move(c.pending);
        HeldBytes held = std::move(c.pendingHeld);
        std::shared_ptr<Port> port = std::move(c.pendingPort);
        std::shared_ptr<ConnReplyTarget> target = std::move(c.pendingTarget);
        if (TryPost(c, msg, held, c.pendingToken, port, target) && port.get() != self &&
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

}  // namespace zyl::internal
