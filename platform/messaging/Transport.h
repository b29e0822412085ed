// The transport between processes: the application's listening socket with the process's
// I/O thread (Server), the pool of client connections used by messengers, the reply targets
// of delivered requests, and the local shortcut for sends inside this process.
// Private to the messaging library (tests may use it). The wire protocol is described in
// docs/protocol.md.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/types.h>

#include "messaging/Frame.h"
#include "messaging/Message.h"
#include "messaging/Socket.h"

namespace zyl::internal {

// Time limits and caps of the transport. Each is a reason, not a tuning knob.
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
// While this much waits to go out on a connection, nothing more is read from it: a client
// that sends and does not read is stopped before its replies cost memory.
constexpr size_t kReadPauseBacklog = 256 * 1024;
// Receive buffers of all connections together; past this, a connection whose frame needs
// a larger buffer waits (its partial-frame timer still runs) until memory is given back.
constexpr size_t kMaxBufferedInput = 64u << 20;
// Connections one application serves at once, so a flood of clients cannot exhaust its
// descriptors. At the cap the least recently used idle one is closed for a newcomer; if
// none is idle the newcomer is refused.
constexpr size_t kMaxServerConnections = 512;
// Pending connections the kernel keeps for the listener.
constexpr int kListenBacklog = 128;
// Idle client connections kept for reuse (a crawl of 100 applications fits); the least
// recently used one is closed beyond this.
constexpr size_t kMaxIdleConnections = 256;

// A connection that must end a frame within the partial-frame time-out, while its buffer
// waits for room under kMaxBufferedInput, is tried again after this long.
constexpr int64_t kStarvedRetryUs = 10000;

// This process's id, cached (and renewed in a forked child): a send asks for it every time.
pid_t CurrentPid();

// The socket of the application with this process id and start time.
std::string SocketPathFor(const std::string& runtimeDir, pid_t pid, uint64_t startTime);
// This process's start time (from /proc), cached per process id.
uint64_t OwnStartTime();

class Server;
class Port;
struct ConnState;

// The server connections that one thread reads. Each looper's loop reads the connections
// whose requests it answers, so that the thread that answers a request is the one that
// reads it; the server's I/O thread reads the rest (new ones, and those of loopers that are
// not running or are about to block). A connection whose request is for another running
// looper moves to that looper with the request.
//
// Threading: Adopt from any thread; everything else in the owning thread only.
class ConnectionSet {
public:
    // `wake` wakes the owning thread out of Service (from any thread).
    explicit ConnectionSet(std::function<void()> wake);
    ~ConnectionSet();
    ConnectionSet(const ConnectionSet&) = delete;
    ConnectionSet& operator=(const ConnectionSet&) = delete;

    // Takes over a connection and wakes the owner. A set that was handed off passes it on
    // to the server's thread (or closes it when there is no server).
    void Adopt(std::unique_ptr<ConnState> conn);
    // Waits (when `block`) until one of `fixed` or of the connections has something, or until
    // `until` or the earliest deadline of a connection; then reads, delivers and writes what
    // it can. `self` is the port of the looper that owns the set (null: the I/O thread).
    void Service(Port* self, pollfd* fixed, size_t fixedCount, net::TimePoint until, bool block);
    // Hands every connection to the server's thread. With `final`, the set takes none any
    // more (its loop has ended); otherwise it takes them again later.
    void HandOff(bool final);
    bool Empty() const;
    // While lent, connections that come to this set go to the server's thread instead.
    void Lend(bool lent);

    struct Impl;

private:
    std::unique_ptr<Impl> fImpl;
};

// The set of the loop that runs in the calling thread (null: none), for the hand-off below.
void SetLoopConnections(ConnectionSet* set);
// While it lives, the calling thread's loop (if it runs one) reads no connection: they go to
// the server's thread, and so do those that come meanwhile. Held across a synchronous send,
// so that a client is not held up by another one's wait.
class ConnectionsLent {
public:
    ConnectionsLent();
    ~ConnectionsLent();
    ConnectionsLent(const ConnectionsLent&) = delete;
    ConnectionsLent& operator=(const ConnectionsLent&) = delete;

private:
    ConnectionSet* fSet;
};

// Sends one request over a (pooled) connection to another process and, if `wantReply`,
// waits for the answer. The delivery deadline covers connecting and writing the frame; the
// reply time-out starts once the frame is out and covers the wait for the answer frame.
[[nodiscard]] status_t SendRemote(pid_t pid, uint64_t startTime, uint64_t token, const Message& msg,
                                  Message* reply, bool wantReply, net::TimePoint deliveryDeadline,
                                  int64_t replyTimeoutUs);
// Sends one request to a handler of this process through its looper's queue: delivery is
// the wait for room in the queue, then the reply time-out runs.
[[nodiscard]] status_t SendLocal(uint64_t token, const Message& msg, Message* reply, bool wantReply,
                                 net::TimePoint deliveryDeadline, int64_t replyTimeoutUs);

// Closes every idle pooled client connection (the application's destructor does, so that
// an application that closes leaves no descriptor behind).
void CloseIdleConnections();
size_t IdleConnectionCount();

// Owns the application's listening socket and the process's I/O thread, which accepts
// connections, checks the peer's credentials, makes room at the connection cap, watches the
// stop-signal pipe, and reads the connections no running looper reads (see ConnectionSet).
// Destroying it stops the thread, closes the connections it reads and removes the socket
// file; those of loopers still running close as their loops end.
class Server {
public:
    // Called in the I/O thread with the number of a stop signal that a signal handler
    // reported through StopSignalFd(). False when it could not be acted on yet: it is
    // offered again shortly.
    using StopSignalFn = std::function<bool(int signal)>;

    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens on `path` and starts the I/O thread; with `onStopSignal` the thread also
    // watches the stop-signal pipe.
    [[nodiscard]] static status_t Start(const std::string& path, std::unique_ptr<Server>* out,
                                        StopSignalFn onStopSignal = {});

    const std::string& Path() const { return fPath; }
    // The write end of the stop-signal pipe (non-blocking): a signal handler writes one byte,
    // the signal's number. -1 when the server watches no signals.
    int StopSignalFd() const;

    struct State;

private:
    Server() = default;
    std::string fPath;
    std::shared_ptr<State> fState;
    std::thread fThread;
};

}  // namespace zyl::internal
