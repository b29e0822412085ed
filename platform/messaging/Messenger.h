// A messenger names one target: an application (by process id) or one handler inside it
// (a window, a view). It is a small value; copying it is cheap and copies are independent.
// Any thread may send through a messenger; sends from different threads do not share
// a connection at the same time.
#pragma once

#include <cstdint>
#include <limits>

#include <sys/types.h>

#include "messaging/Codes.h"

namespace zyl {

class Handler;
class Message;

constexpr int64_t kInfiniteTimeout = std::numeric_limits<int64_t>::max();

class Messenger {
public:
    Messenger() = default;
    // The application with this process id; the request goes to its application object.
    // Nothing is checked here: a messenger that reaches nothing fails at its first send.
    explicit Messenger(pid_t pid);
    // One handler inside the application `pid`, by its process-unique token.
    Messenger(pid_t pid, uint64_t startTime, uint64_t token);
    // A handler of this process.
    explicit Messenger(const Handler* handler);

    bool IsValid() const { return fPid > 0; }
    pid_t Team() const { return fPid; }
    uint64_t Token() const { return fToken; }          // 0: the application object
    uint64_t StartTime() const { return fStartTime; }  // 0: not pinned to one process instance

    // Synchronous send. The delivery time-out covers connecting and handing the message
    // over (a peer whose queue is full pushes back); the reply time-out covers the wait for
    // the answer. Returns kOk with *reply replaced by the answer, or an error status:
    // kErrTimedOut, kErrGone (the peer or handler has gone; at once, not after a time-out),
    // kErrRefused, kErrWouldDeadlock (the calling thread is the one that would have to answer),
    // kErrNoInit (empty messenger), kErrNotAllowed (socket owned by another user).
    // `msg` is left unchanged, so the same request can be sent again.
    [[nodiscard]] status_t SendMessage(const Message& msg, Message* reply,
                                       int64_t deliveryTimeoutUs = kInfiniteTimeout,
                                       int64_t replyTimeoutUs = kInfiniteTimeout) const;
    // Asynchronous send: no reply is expected.
    [[nodiscard]] status_t SendMessage(const Message& msg,
                                       int64_t deliveryTimeoutUs = kInfiniteTimeout) const;
    [[nodiscard]] status_t SendMessage(uint32_t what) const;

    bool operator==(const Messenger&) const = default;

    // Flattened form inside a message field of type 'MNGR': pid (int32), start time (uint64),
    // token (uint64), little-endian: 20 bytes.
    static constexpr size_t kFlattenedSize = 20;
    void Flatten(uint8_t out[kFlattenedSize]) const;
    [[nodiscard]] static status_t Unflatten(const void* data, size_t size, Messenger* out);

private:
    pid_t fPid = 0;
    uint64_t fStartTime = 0;
    uint64_t fToken = 0;
};

}  // namespace zyl
