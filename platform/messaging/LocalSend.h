// Sends between handlers of this process, through their loopers' queues.
// Private to the messaging library.
#pragma once

#include <cstdint>

#include "messaging/Codes.h"
#include "messaging/Message.h"
#include "messaging/Socket.h"

namespace zyl::internal {

// Sends one request to a handler of this process through its looper's queue: delivery is
// the wait for room in the queue, then the reply time-out runs.
[[nodiscard]] status_t SendLocal(uint64_t token, const Message& msg, Message* reply, bool wantReply,
                                 net::TimePoint deliveryDeadline, int64_t replyTimeoutUs);

}  // namespace zyl::internal
