/*
 * Sets up and tears down the reading side of a connection.
 */
#include "messaging/ServerConnection.h"

#include "messaging/ReplyTargets.h"

namespace zyl::internal {

std::atomic<size_t> gGrowingFrameBytes{0};

ConnState::ConnState(int fd)
    : conn(std::make_shared<ServerConnection>(fd)), buf(kInitialBuffer), bufHeld(buf.size())
{
    // Weak, so a copy of onRoom left in a queue cannot keep the connection alive.
    std::weak_ptr<ServerConnection> weak = conn;
    onRoom = [weak, room = room] {
        room->store(true);
        if (auto owner = weak.lock())
            owner->WakeOwner();
    };
}

ConnState::~ConnState()
{
    gGrowingFrameBytes.fetch_sub(growing);
    conn->Close();
}

}  // namespace zyl::internal
