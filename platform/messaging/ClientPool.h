// The client side of the transport: requests to other processes over pooled connections.
// Private to the messaging library (tests may use it).
#pragma once

#include <cstddef>
#include <cstdint>

#include <sys/types.h>

#include "messaging/Codes.h"
#include "messaging/Message.h"
#include "messaging/Socket.h"

namespace zyl::internal {

// Idle client connections kept for reuse (a crawl of 100 applications fits); the least
// recently used one is closed beyond this.
constexpr size_t kMaxIdleConnections = 256;

// Sends one request over a (pooled) connection to another process and, if `wantReply`,
// waits for the answer. The delivery deadline covers connecting and writing the frame; the
// reply time-out starts once the frame is out and covers the wait for the answer frame.
[[nodiscard]] status_t SendRemote(pid_t pid, uint64_t startTime, uint64_t token, const Message& msg,
                                  Message* reply, bool wantReply, net::TimePoint deliveryDeadline,
                                  int64_t replyTimeoutUs);
// Sends one request to a handler of this process through its looper's queue: delivery is

// an application that closes leaves no descriptor behind).
void CloseIdleConnections();
size_t IdleConnectionCount();

}  // namespace zyl::internal
