// The reading of the server's connections: which thread reads which connection, how requests
// are taken apart and posted to their loopers, and the push-back when a queue is full.
// Private to the messaging library.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <poll.h>

#include "messaging/Socket.h"

namespace zyl::internal {

class Port;
struct ConnState;

// Limits of the reading side. Each is a reason, not a tuning knob.
// While this much waits to go out on a connection, nothing more is read from it: a client
// that sends and does not read is stopped before its replies cost memory.
constexpr size_t kReadPauseBacklog = 256 * 1024;
// Receive buffers, queued requests and held ones count against kMaxHeldForPeers
// (HeldForPeers.h). A connection that must end a frame within the partial-frame time-out,
// while its buffer waits for room in that budget, is tried again after this long.
constexpr int64_t kStarvedRetryUs = 10000;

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

}  // namespace zyl::internal
