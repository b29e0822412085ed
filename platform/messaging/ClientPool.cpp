#include "messaging/ClientPool.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "messaging/AppRegistry.h"
#include "messaging/Frame.h"
#include "messaging/ProcessIdentity.h"
#include "messaging/WireFormat.h"

namespace zyl::internal {

namespace {

// The sending thread's receive buffer: most answers fit the size it starts with; one grown
// past the size it keeps is given back before the next answer, so one large answer does not
// pin memory in every thread that ever sent.
constexpr size_t kReplyBuffer = 64 * 1024;
constexpr size_t kKeepReplyBuffer = 1024 * 1024;

struct ClientConnection {
    net::UniqueFd fd;
    pid_t pid = 0;
    uint64_t startTime = 0;
    uint64_t token = 0;  // the handler it serves: the server reads it in that handler's looper
    uint64_t nextSerial = 1;
};

// Idle connections. A connection is in the pool only between two complete exchanges: one taken
// out belongs to one sending thread until it is put back. The pool is split by the target's
// process id into shards of their own lock, since the threads of an overlapped crawl take and
// put back a connection for every request, each thread to another application: on one lock
// they would wait for each other at almost every request.
class ConnectionPool {
public:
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
        Shard& shard = ShardOf(pid);
        std::lock_guard<std::mutex> guard(shard.lock);
        DropInherited(&shard, &inherited);
        for (auto it = shard.idle.rbegin(); it != shard.idle.rend(); ++it) {
            if (it->pid == pid && it->token == token &&
                (startTime == 0 || it->startTime == startTime)) {
                std::unique_ptr<ClientConnection> conn = std::move(it->conn);
                shard.idle.erase(std::next(it).base());
                fCount.fetch_sub(1, std::memory_order_relaxed);
                return conn;
            }
        }
        return nullptr;
    }

    void Put(std::unique_ptr<ClientConnection> conn)
    {
        Idle inherited;
        {
            Shard& shard = ShardOf(conn->pid);
            std::lock_guard<std::mutex> guard(shard.lock);
            DropInherited(&shard, &inherited);
            const pid_t pid = conn->pid;
            const uint64_t startTime = conn->startTime;
            const uint64_t token = conn->token;
            const uint64_t used = fUses.fetch_add(1, std::memory_order_relaxed);
            shard.idle.push_back({pid, startTime, token, used, std::move(conn)});
            fCount.fetch_add(1, std::memory_order_relaxed);
        }
        // Past the bound, the least recently used ones go. Another thread may take the one
        // chosen first: each round removes one or finds the pool shrunk meanwhile.
        for (size_t round = 0;
             round < kShards && fCount.load(std::memory_order_relaxed) > kMaxIdleConnections;
             ++round)
            EvictOldest();
    }

    void Clear()
    {
        for (Shard& shard : fShards) {
            Idle idle;
            std::lock_guard<std::mutex> guard(shard.lock);
            fCount.fetch_sub(shard.idle.size(), std::memory_order_relaxed);
            idle.swap(shard.idle);
        }
    }

    size_t Size() const
    {
        size_t size = 0;
        for (const Shard& shard : fShards) {
            std::lock_guard<std::mutex> guard(shard.lock);
            size += shard.idle.size();
        }
        return size;
    }

private:
    // Each connection with its target beside it, so that a search under the lock reads one
    // array rather than every connection's own memory, and with the time it was put back.
    struct Entry {
        pid_t pid = 0;
        uint64_t startTime = 0;
        uint64_t token = 0;
        uint64_t used = 0;  // the pool's count of puts when it was put back
        std::unique_ptr<ClientConnection> conn;
    };
    // A vector, most recently used last: one made empty costs nothing, and it is searched
    // from its end.
    using Idle = std::vector<Entry>;

    // Shards: more than the threads that usually send at once (an overlapped crawl's 16).
    static constexpr size_t kShards = 32;

    // Apart, so that threads on different shards do not share the cache line of a lock.
    struct alignas(64) Shard {
        mutable std::mutex lock;
        pid_t owner = CurrentPid();
        Idle idle;
    };

    Shard& ShardOf(pid_t pid) { return fShards[size_t(pid) % kShards]; }

    // A forked child inherits copies of its parent's idle connections; using one would mix
    // its frames into the parent's streams, so the child closes its copies instead.
    void DropInherited(Shard* shard, Idle* out)
    {
        const pid_t self = CurrentPid();
        if (shard->owner != self) {
            fCount.fetch_sub(shard->idle.size(), std::memory_order_relaxed);
            out->swap(shard->idle);
            shard->owner = self;
        }
    }

    // Closes the least recently used connection: the oldest of the shards' oldest ones.
    void EvictOldest()
    {
        Shard* oldest = nullptr;
        uint64_t oldestUse = UINT64_MAX;
        for (Shard& shard : fShards) {
            std::lock_guard<std::mutex> guard(shard.lock);
            if (!shard.idle.empty() && shard.idle.front().used < oldestUse) {
                oldest = &shard;
                oldestUse = shard.idle.front().used;
            }
        }
        if (!oldest)
            return;
        std::unique_ptr<ClientConnection> evicted;  // closed after the lock is let go
        std::lock_guard<std::mutex> guard(oldest->lock);
        if (!oldest->idle.empty() && oldest->idle.front().used == oldestUse) {
            evicted = std::move(oldest->idle.front().conn);
            oldest->idle.erase(oldest->idle.begin());
            fCount.fetch_sub(1, std::memory_order_relaxed);
        }
    }

    Shard fShards[kShards];
    std::atomic<size_t> fCount{0};  // connections in all shards, for the bound
    std::atomic<uint64_t> fUses{0};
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
// The frame of the request the sending thread is sending.
thread_local std::string tSendBuffer;

// `*complete` tells whether a whole answer frame was read, leaving the stream in step;
// `*nothing` that the stream ended before any byte of an answer came.
status_t ReadReply(ClientConnection& conn, uint64_t serial, net::TimePoint deadline, Message* reply,
                   bool* complete, bool* nothing)
{
    *complete = false;
    *nothing = false;
    std::vector<uint8_t>& buf = tRecvBuffer;
    if (buf.size() < kReplyBuffer || buf.size() > kKeepReplyBuffer)
        buf.assign(kReplyBuffer, 0);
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
    // The sending thread's frame buffer keeps its memory from one request to the next; one
    // grown past the size the receive buffer keeps is given back first, as that one is.
    std::string& bytes = tSendBuffer;
    if (bytes.capacity() > kKeepReplyBuffer)
        std::string().swap(bytes);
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

}  // namespace zyl::internal
