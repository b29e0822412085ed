#include "messaging/ServerConnection.h"

#include "messaging/ReplyTargets.h"

namespace zyl::internal {

ConnState::ConnState(int fd)
    : conn(std::make_shared<ServerConnection>(fd)), buf(kInitialBuffer), bufHeld(buf.size())
{
    std::weak_ptr<ServerConnection> weak = conn;
    onRoom = [weak, room = room] {
        room->store(true);
        if (auto owner = weak.lock())
            owner->WakeOwner();
    };
}

ConnState::~ConnState()
{
    conn->Close();
}

}  // namespace zyl::internal
