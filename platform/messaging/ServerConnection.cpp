#include "messaging/ServerConnection.h"

#include "messaging/ReplyTargets.h"

namespace zyl::internal {

std::atomic<size_t> gBufferedInput{0};

ConnState::ConnState(int fd) : conn(std::make_shared<ServerConnection>(fd)), buf(kInitialBuffer)
{
    gBufferedInput.fetch_add(buf.size());
    std::weak_ptr<ServerConnection> weak = conn;
    onRoom = [weak, room = room] {
        room->store(true);
        if (auto owner = weak.lock())
            owner->WakeOwner();
    };
}

ConnState::~ConnState()
{
    gBufferedInput.fetch_sub(buf.size());
    conn->Close();
}

}  // namespace zyl::internal
