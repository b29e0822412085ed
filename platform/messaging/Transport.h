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

// The socket of the application with this process id and start time.
std::string SocketPathFor(const std::string& runtimeDir, pid_t pid, uint64_t startTime);
// This process's start time (from /proc), cached per process id.
uint64_t OwnStartTime();

class Server;

// Sends one request over a (pooled) connection to another process and, if `wantReply`,
// waits for the answer. The delivery deadline covers connecting and writing the frame; the
// reply time-out starts once the frame is out and covers the wait for the answer frame.
[[nodiscard]] status_t SendRemote(pid_t pid, uint64_t startTime, uint64_t token, const Message& msg, Message* reply,
                    bool wantReply, net::TimePoint deliveryDeadline, int64_t replyTimeoutUs);
// Sends one request to a handler of this process through its looper's queue: delivery is
// the wait for room in the queue, then the reply time-out runs.
[[nodiscard]] status_t SendLocal(uint64_t token, const Message& msg, Message* reply, bool wantReply,
                   net::TimePoint deliveryDeadline, int64_t replyTimeoutUs);

// Closes every idle pooled client connection (the application's destructor does, so that
// an application that closes leaves no descriptor behind).
void CloseIdleConnections();
size_t IdleConnectionCount();

// Owns the application's listening socket and the process's I/O thread, which accepts
// connections, checks the peer's credentials, reads frames and delivers each request to the
// target looper's queue. Destroying it stops the thread, closes every connection and removes
// the socket file.
class Server {
public:
    // Called in the I/O thread with the number of a stop signal that a signal handler
    // reported through StopSignalFd(). False when it could not be acted on yet (a full
    // queue): it is offered again shortly.
    using StopSignalFn = std::function<bool(int signal)>;

    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens on `path` and starts the I/O thread; with `onStopSignal` the thread also
    // watches the stop-signal pipe.
    [[nodiscard]] static status_t Start(const std::string& path, std::unique_ptr<Server>* out, StopSignalFn onStopSignal = {});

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
