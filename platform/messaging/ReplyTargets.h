// Where the answer to a delivered request goes: back over the connection it came on, or to
// the thread of this process that sent it and waits. Each sends 'NONE' when the last
// message holding it dies unanswered. Private to the messaging library.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "messaging/Frame.h"
#include "messaging/LooperInternal.h"
#include "messaging/Message.h"
#include "messaging/ServerConnection.h"

namespace zyl::internal {

// Where the answer to a request that came over a connection goes: back over the same
// connection, queued by the thread that replies. Unanswered, it sends 'NONE' when the last
// message holding it dies.
class ConnReplyTarget : public ReplyTarget {
public:
    ConnReplyTarget(std::shared_ptr<ServerConnection> conn, uint64_t serial, bool wantsReply)
        : fConn(std::move(conn)), fSerial(serial), fWantsReply(wantsReply)
    {
        if (fWantsReply)
            fConn->AddUnanswered();
    }
    ~ConnReplyTarget() override
    {
        if (fWantsReply && !fReplied.load())
            Reply(Message(kNoReply));
    }

    status_t Reply(const Message& reply) override
    {
        if (!fWantsReply || fReplied.exchange(true))
            return kErrNotAllowed;
        frame::Header header;
        header.flags = frame::kIsReply;
        header.serial = fSerial;
        std::string bytes;
        if (reply.FlattenedSize() > Message::kMaxFlattenedSize) {
            // Too large to travel: the sender learns why instead of waiting.
            header.status = kErrTooLarge;
            frame::BuildFrame(header, nullptr, &bytes);
        } else {
            frame::BuildFrame(header, &reply, &bytes);
        }
        const status_t status = fConn->QueueFrame(bytes);
        fConn->RemoveUnanswered();
        return status;
    }

    bool Replied() const override { return !fWantsReply || fReplied.load(); }

    // The answer when the request cannot be delivered after all: a reply frame with a
    // failure status.
    void Fail(status_t status)
    {
        if (!fWantsReply || fReplied.exchange(true))
            return;
        frame::Header header;
        header.flags = frame::kIsReply;
        header.status = status;
        header.serial = fSerial;
        std::string bytes;
        frame::BuildFrame(header, nullptr, &bytes);
        (void)fConn->QueueFrame(bytes);
        fConn->RemoveUnanswered();
    }

private:
    std::shared_ptr<ServerConnection> fConn;
    const uint64_t fSerial;
    const bool fWantsReply;
    std::atomic<bool> fReplied{false};
};

struct LocalReplyState {
    std::mutex lock;
    std::condition_variable ready;
    bool done = false;
    Message reply;
};

// The answer to a request sent inside this process: handed to the waiting sender.
class LocalReplyTarget : public ReplyTarget {
public:
    LocalReplyTarget(std::shared_ptr<LocalReplyState> state, bool wantsReply)
        : fState(std::move(state)), fWantsReply(wantsReply)
    {
    }
    ~LocalReplyTarget() override
    {
        if (fWantsReply && !fReplied.load())
            Reply(Message(kNoReply));
    }

    status_t Reply(const Message& reply) override
    {
        if (!fWantsReply || fReplied.exchange(true))
            return kErrNotAllowed;
        std::lock_guard<std::mutex> guard(fState->lock);
        fState->reply = reply;
        fState->done = true;
        fState->ready.notify_all();
        return kOk;
    }

    bool Replied() const override { return !fWantsReply || fReplied.load(); }

private:
    std::shared_ptr<LocalReplyState> fState;
    const bool fWantsReply;
    std::atomic<bool> fReplied{false};
};

}  // namespace zyl::internal
