#include "messaging/Transport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "messaging/AppRegistry.h"
#include "messaging/Frame.h"
#include "messaging/LooperInternal.h"
#include "messaging/WireFormat.h"

namespace zyl::internal {

uint64_t OwnStartTime()
{
    // Cached per process id: a forked child has its own start time.
    static std::atomic<pid_t> sPid{0};
    static std::atomic<uint64_t> sStart{0};
    const pid_t pid = ::getpid();
    if (sPid.load() == pid)
        return sStart.load();
    const uint64_t start = ProcessStartTime(pid);
    sStart.store(start);
    sPid.store(pid);
    return start;
}

// Server side ----------------------------------------------------------------------------

struct Server::State {
    net::UniqueFd listenFd;
    net::UniqueFd wakeFd;
    // The stop-signal pipe, when the owner wants signals watched.
    net::UniqueFd signalRead;
    net::UniqueFd signalWrite;
    StopSignalFn onStopSignal;
    std::atomic<bool> stop{false};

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

// One accepted connection. The I/O thread owns the descriptor's life and reads from it;
// repliers in looper threads queue whole frames on it. A frame is sent at once as far as the
// socket takes it; the rest waits here and the I/O thread sends it when there is room, so no
// thread ever waits on one client's socket.
class ServerConnection {
public:
    ServerConnection(int fd, std::weak_ptr<Server::State> server) : fFd(fd), fServer(std::move(server)) {}
    ~ServerConnection()
    {
        if (fFd >= 0)
            ::close(fFd);
    }
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    // The descriptor, for the I/O thread (the only thread that changes it).
    int Fd() const { return fFd; }

    // Queues one whole frame and sends what the socket takes now; never waits. A backlog
    // past kMaxReplyBacklog breaks the connection (the I/O thread then drops it).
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
                if (wasEmpty)
                    fProgressDeadline = net::DeadlineAfterUs(kReplyWriteTimeoutUs);
                SendLocked();
                if (fBroken) {
                    status = kErrGone;
                    wake = true;
                } else if (wasEmpty && !fOut.empty()) {
                    wake = true;  // the I/O thread must start watching for room
                }
            }
        }
        if (wake) {
            if (auto server = fServer.lock())
                server->Wake();
        }
        return status;
    }

    // I/O thread: sends what waits, as far as the socket takes it.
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
        return fBroken;
    }

    // Requests taken from this connection that still owe their sender an answer.
    void AddUnanswered() { fUnanswered.fetch_add(1, std::memory_order_relaxed); }
    void RemoveUnanswered() { fUnanswered.fetch_sub(1, std::memory_order_relaxed); }
    int Unanswered() const { return fUnanswered.load(std::memory_order_relaxed); }

    // I/O thread: closes the descriptor; later frames are refused.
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
        while (!fOut.empty() && !fBroken) {
            const std::string& front = fOut.front();
            const ssize_t n = ::send(fFd, front.data() + fFrontSent, front.size() - fFrontSent,
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    BreakLocked();
                return;
            }
            fFrontSent += size_t(n);
            fBacklog -= size_t(n);
            fProgressDeadline = net::DeadlineAfterUs(kReplyWriteTimeoutUs);
            if (fFrontSent == front.size()) {
                fOut.pop_front();
                fFrontSent = 0;
            }
        }
    }

    mutable std::mutex fLock;
    int fFd;
    const std::weak_ptr<Server::State> fServer;
    std::deque<std::string> fOut;  // whole frames; the first one partly sent
    size_t fFrontSent = 0;
    size_t fBacklog = 0;
    net::TimePoint fProgressDeadline = net::TimePoint::max();
    bool fBroken = false;
    std::atomic<int> fUnanswered{0};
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

    // The I/O thread's answer when the request cannot be delivered after all: a reply frame
    // with a failure status.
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

// The I/O thread's view of one connection: its read buffer and what is waiting for room.
struct ConnState {
    std::shared_ptr<ServerConnection> conn;
    std::vector<uint8_t> buf;
    size_t used = 0;
    net::TimePoint deadline = net::TimePoint::max();  // for the partial frame in buf
    net::TimePoint lastActive;                        // the last byte read, for idle eviction
    bool paused = false;   // a request waits for room in a full queue; nothing is read
    bool starved = false;  // its buffer must grow past the total input cap; nothing is read
    bool broken = false;
    Message pending;
    uint64_t pendingToken = 0;
    std::shared_ptr<Port> pendingPort;
    std::shared_ptr<ConnReplyTarget> pendingTarget;
    // Set by the queue's one notification that there is room again.
    std::shared_ptr<std::atomic<bool>> room = std::make_shared<std::atomic<bool>>(false);

    bool Idle() const
    {
        return used == 0 && !paused && conn->Unanswered() == 0 && conn->Backlog() == 0;
    }
};

// A stop signal that could not be acted on is offered again after this long.
constexpr int64_t kSignalRetryUs = 10000;

class IoLoop {
public:
    explicit IoLoop(std::shared_ptr<Server::State> state) : fState(std::move(state)) {}

    void Run()
    {
        // The fixed entries of the poll set; the connections follow them.
        constexpr size_t kWake = 0, kListen = 1, kSignal = 2, kFixed = 3;
        std::vector<pollfd> fds;
        while (!fState->stop.load()) {
            if (fMemoryFreed) {
                // Buffers were given back: connections that waited for room may read again.
                fMemoryFreed = false;
                for (auto& c : fConns)
                    c->starved = false;
            }
            fds.clear();
            fds.push_back({fState->wakeFd.Get(), POLLIN, 0});
            fds.push_back({fState->listenFd.Get(), POLLIN, 0});
            fds.push_back({fState->signalRead.Get(), POLLIN, 0});  // -1 (ignored) without a watch
            net::TimePoint next = fPendingSignal != 0 ? fSignalRetry : net::TimePoint::max();
            for (const auto& c : fConns) {
                net::TimePoint progress;
                const size_t backlog = c->conn->Backlog(&progress);
                // A connection that is not read is not polled for input: its hang-up would
                // be reported at once and forever, and what it sent is still to be read.
                const bool reading = !c->paused && !c->starved && backlog < kReadPauseBacklog;
                const short events = short((reading ? POLLIN : 0) | (backlog > 0 ? POLLOUT : 0));
                fds.push_back({events != 0 ? c->conn->Fd() : -1, events, 0});
                if (!c->paused)
                    next = std::min(next, c->deadline);
                next = std::min(next, progress);
            }
            const int n = ::poll(fds.data(), fds.size(), net::PollTimeoutMs(next));
            if (n < 0 && errno != EINTR)
                break;
            if (n > 0 && fds[kWake].revents) {
                uint64_t count;
                while (::read(fState->wakeFd.Get(), &count, sizeof count) > 0) {
                }
                if (fState->stop.load())
                    break;
                ResumePaused();
            }
            if (n > 0 && fds[kSignal].revents)
                ReadSignals();
            if (fPendingSignal != 0 && net::Clock::now() >= fSignalRetry)
                OfferSignal();
            // Connections accepted below are polled from the next round on.
            const size_t polled = fds.size() - kFixed;
            for (size_t i = 0; n > 0 && i < polled && i < fConns.size(); ++i) {
                const pollfd& p = fds[i + kFixed];
                ConnState& c = *fConns[i];
                if (p.revents & POLLOUT)
                    c.conn->Flush();
                if (p.revents & POLLIN) {
                    ReadFrom(c);
                } else if (p.revents & (POLLHUP | POLLERR)) {
                    c.broken = true;  // gone while only its replies were watched
                }
            }
            if (n > 0 && fds[kListen].revents)
                AcceptAll();
            const net::TimePoint now = net::Clock::now();
            for (auto& c : fConns) {
                net::TimePoint progress;
                c->conn->Backlog(&progress);
                if (!c->paused && c->used > 0 && now >= c->deadline)
                    c->broken = true;  // a frame stalled part-way
                if (now >= progress || c->conn->Broken())
                    c->broken = true;  // its replies have not moved for too long
            }
            DropBroken();
        }
        for (auto& c : fConns)
            c->conn->Close();
        fConns.clear();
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
            const int fd = ::accept4(fState->listenFd.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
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
            if (fConns.size() >= kMaxServerConnections && !EvictIdle())
                continue;  // every connection is busy: the new one is refused
            auto c = std::make_unique<ConnState>();
            c->conn = std::make_shared<ServerConnection>(owned.Release(), fState);
            c->buf.resize(kInitialBuffer);
            fBuffered += c->buf.size();
            c->lastActive = net::Clock::now();
            fConns.push_back(std::move(c));
        }
    }

    // Closes the least recently used idle connection (nothing read of a frame, nothing
    // owed to it), so that idle clients cannot lock a new one out. Its client, finding its
    // pooled connection closed before any byte of an answer, tries once more on a new one.
    bool EvictIdle()
    {
        ConnState* oldest = nullptr;
        for (auto& c : fConns) {
            if (!c->broken && c->Idle() && (!oldest || c->lastActive < oldest->lastActive))
                oldest = c.get();
        }
        if (!oldest)
            return false;
        oldest->broken = true;
        DropBroken();
        return true;
    }

    void ReadFrom(ConnState& c)
    {
        if (c.broken || c.paused || c.starved)
            return;
        if (c.used == c.buf.size()) {
            const size_t grown = std::min(c.buf.size() * 2, frame::kHeaderSize + Message::kMaxFlattenedSize);
            if (fBuffered + (grown - c.buf.size()) > kMaxBufferedInput) {
                // Over the total input cap: this one waits (its partial-frame timer runs on)
                // until some buffer is given back.
                c.starved = true;
                return;
            }
            fBuffered += grown - c.buf.size();
            c.buf.resize(grown);
        }
        const ssize_t n = ::recv(c.conn->Fd(), c.buf.data() + c.used, c.buf.size() - c.used, MSG_DONTWAIT);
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
        c.lastActive = net::Clock::now();
        Parse(c);
    }

    // Delivers every complete frame in the buffer, then keeps the partial rest.
    void Parse(ConnState& c)
    {
        size_t offset = 0;
        bool progress = false;
        while (!c.paused && !c.broken && c.used - offset >= frame::kHeaderSize) {
            frame::Header header;
            if (frame::DecodeHeader(c.buf.data() + offset, &header) != kOk || (header.flags & frame::kIsReply)) {
                c.broken = true;  // garbled, oversized, or not a request
                break;
            }
            const size_t total = frame::kHeaderSize + header.length;
            if (c.used - offset < total)
                break;  // the buffer grows with what arrives, not with what a header claims
            Deliver(c, header, c.buf.data() + offset + frame::kHeaderSize);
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
                fBuffered -= c.buf.size() - kInitialBuffer;
                c.buf.resize(kInitialBuffer);
                c.buf.shrink_to_fit();
                fMemoryFreed = true;
            }
        } else if (progress || c.deadline == net::TimePoint::max()) {
            c.deadline = net::DeadlineAfterUs(kPartialFrameTimeoutUs);
        }
    }

    void Deliver(ConnState& c, const frame::Header& header, const uint8_t* payload)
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
        TryPost(c, msg, token, ref.port, target);
    }

    void TryPost(ConnState& c, Message& msg, uint64_t token, const std::shared_ptr<Port>& port,
                 const std::shared_ptr<ConnReplyTarget>& target)
    {
        // The queue keeps this notification until it has room again, and calls it once; a
        // paused connection is tried again only after it came, so nothing piles up.
        std::weak_ptr<Server::State> weak = fState;
        std::function<void()> onRoom = [weak, room = c.room] {
            room->store(true);
            if (auto state = weak.lock())
                state->Wake();
        };
        const status_t status = port->Post(msg, token, nullptr, &onRoom);
        if (status == kErrWouldBlock) {
            // Push back: nothing more is read from this sender until the queue has room.
            c.paused = true;
            c.pending = std::move(msg);
            c.pendingToken = token;
            c.pendingPort = port;
            c.pendingTarget = target;
            return;
        }
        if (status != kOk)
            target->Fail(kErrBadHandler);  // the looper quit in between
    }

    // An error answer written by the I/O thread itself; it never waits for the socket.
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

    // Tries again the connections whose queue said it has room; the others stay as they are.
    void ResumePaused()
    {
        for (auto& c : fConns) {
            if (!c->paused || !c->room->exchange(false))
                continue;
            c->paused = false;
            Message msg = std::move(c->pending);
            std::shared_ptr<Port> port = std::move(c->pendingPort);
            std::shared_ptr<ConnReplyTarget> target = std::move(c->pendingTarget);
            TryPost(*c, msg, c->pendingToken, port, target);
            if (!c->paused)
                Parse(*c);  // frames that arrived meanwhile
        }
    }

    void DropBroken()
    {
        for (auto it = fConns.begin(); it != fConns.end();) {
            if ((*it)->broken) {
                fBuffered -= (*it)->buf.size();
                fMemoryFreed = true;
                (*it)->conn->Close();
                it = fConns.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::shared_ptr<Server::State> fState;
    std::vector<std::unique_ptr<ConnState>> fConns;
    size_t fBuffered = 0;       // bytes of every connection's receive buffer
    bool fMemoryFreed = false;  // a buffer was given back since the last round
    int fPendingSignal = 0;     // a stop signal not yet acted on
    net::TimePoint fSignalRetry = net::TimePoint::max();
};

}  // namespace
status_t Server::Start(const std::string& path, std::unique_ptr<Server>* out, StopSignalFn onStopSignal)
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
    std::unique_ptr<Server> server(new Server);
    server->fPath = path;
    server->fState = state;
    server->fThread = std::thread([state] { IoLoop(state).Run(); });
    *out = std::move(server);
    return kOk;
}

int Server::StopSignalFd() const { return fState->signalWrite.Get(); }

Server::~Server()
{
    fState->stop.store(true);
    fState->Wake();
    if (fThread.joinable())
        fThread.join();
    ::unlink(fPath.c_str());
}

// Client side ----------------------------------------------------------------------------

namespace {

struct ClientConnection {
    net::UniqueFd fd;
    pid_t pid = 0;
    uint64_t startTime = 0;
    uint64_t nextSerial = 1;
};

// Idle connections, most recently used last. A connection is in the pool only between two
// complete exchanges: one taken out belongs to one sending thread until it is put back.
class ConnectionPool {
public:
    static ConnectionPool& Get()
    {
        static ConnectionPool* pool = new ConnectionPool;  // lives until exit
        return *pool;
    }

    std::unique_ptr<ClientConnection> Take(pid_t pid, uint64_t startTime)
    {
        std::deque<std::unique_ptr<ClientConnection>> inherited;
        std::lock_guard<std::mutex> guard(fLock);
        DropInherited(&inherited);
        for (auto it = fIdle.rbegin(); it != fIdle.rend(); ++it) {
            if ((*it)->pid == pid && (startTime == 0 || (*it)->startTime == startTime)) {
                std::unique_ptr<ClientConnection> conn = std::move(*it);
                fIdle.erase(std::next(it).base());
                return conn;
            }
        }
        return nullptr;
    }

    void Put(std::unique_ptr<ClientConnection> conn)
    {
        std::deque<std::unique_ptr<ClientConnection>> evictedAll;
        std::unique_ptr<ClientConnection> evicted;
        {
            std::lock_guard<std::mutex> guard(fLock);
            DropInherited(&evictedAll);
            fIdle.push_back(std::move(conn));
            if (fIdle.size() > kMaxIdleConnections) {
                evicted = std::move(fIdle.front());
                fIdle.pop_front();
            }
        }
    }

    void Clear()
    {
        std::deque<std::unique_ptr<ClientConnection>> idle;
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
    void DropInherited(std::deque<std::unique_ptr<ClientConnection>>* out)
    {
        const pid_t self = ::getpid();
        if (fOwner != self) {
            out->swap(fIdle);
            fOwner = self;
        }
    }

    mutable std::mutex fLock;
    pid_t fOwner = ::getpid();
    std::deque<std::unique_ptr<ClientConnection>> fIdle;
};

// The socket must be a socket of this user in this user's private directory; after the
// connect, the process behind it must be this user's and the expected one.
status_t Connect(pid_t pid, uint64_t startTime, net::TimePoint deadline, std::unique_ptr<ClientConnection>* out)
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
    if (!net::PeerCredentials(conn->fd.Get(), &peerPid, &peerUid) || peerUid != ::geteuid() || peerPid != pid)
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
    // The answer is hardly ever there yet: wait first, then read, saving a read that would
    // only say "not yet".
    status_t status = net::WaitFd(conn.fd.Get(), POLLIN, deadline);
    if (status != kOk)
        return status;
    size_t got = 0;
    status = net::RecvAtLeast(conn.fd.Get(), buf.data(), frame::kHeaderSize, buf.size(), deadline, &got);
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
        status = net::RecvAtLeast(conn.fd.Get(), buf.data() + got, total - got, total - got, deadline, &more);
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

status_t SendRemote(pid_t pid, uint64_t startTime, uint64_t token, const Message& msg, Message* reply,
                    bool wantReply, net::TimePoint deliveryDeadline, int64_t replyTimeoutUs)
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
        std::unique_ptr<ClientConnection> conn = attempt == 0 ? pool.Take(pid, startTime) : nullptr;
        const bool reused = conn != nullptr;
        if (!conn) {
            status_t status = Connect(pid, startTime, deliveryDeadline, &conn);
            if (status != kOk)
                return status;
        }
        const uint64_t serial = conn->nextSerial++;
        wire::StoreU64(reinterpret_cast<uint8_t*>(bytes.data()) + 16, serial);
        size_t sent = 0;
        status_t status = net::SendAll(conn->fd.Get(), bytes.data(), bytes.size(), nullptr, 0, deliveryDeadline, &sent);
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
        status = ReadReply(*conn, serial, net::DeadlineAfterUs(replyTimeoutUs), reply, &complete, &nothing);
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

void CloseIdleConnections() { ConnectionPool::Get().Clear(); }

size_t IdleConnectionCount() { return ConnectionPool::Get().Size(); }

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
