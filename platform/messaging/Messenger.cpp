#include "messaging/Messenger.h"

#include <optional>

#include <unistd.h>

#include "messaging/ClientPool.h"
#include "messaging/ConnectionSet.h"
#include "messaging/Handler.h"
#include "messaging/LocalSend.h"
#include "messaging/LooperInternal.h"
#include "messaging/Message.h"
#include "messaging/ProcessIdentity.h"

namespace zyl {

namespace {

// Sends inside this process go through the target looper's queue; others over the socket.
// No looper lock of the calling thread is held while the send may block.
status_t Send(pid_t pid, uint64_t startTime, uint64_t token, const Message& msg, Message* reply,
              bool wantReply, int64_t deliveryTimeoutUs, int64_t replyTimeoutUs)
{
    const net::TimePoint deliveryDeadline = net::DeadlineAfterUs(deliveryTimeoutUs);
    internal::ScopedLooperUnlock unlocked;
    // A looper about to wait for an answer lets the server's thread read its connections
    // meanwhile. (An asynchronous send waits at most for room in a queue or a socket.)
    std::optional<internal::ConnectionsLent> lent;
    if (wantReply)
        lent.emplace();
    if (pid == internal::CurrentPid()) {
        if (startTime != 0 && startTime != internal::OwnStartTime())
            return kErrGone;  // an earlier process that had this id
        return internal::SendLocal(token, msg, reply, wantReply, deliveryDeadline, replyTimeoutUs);
    }
    return internal::SendRemote(pid, startTime, token, msg, reply, wantReply, deliveryDeadline,
                                replyTimeoutUs);
}

}  // namespace

Messenger::Messenger(pid_t pid) : fPid(pid) {}

Messenger::Messenger(const Handler* handler)
{
    if (handler) {
        fPid = internal::CurrentPid();
        fStartTime = internal::OwnStartTime();
        fToken = handler->Token();
    }
}

status_t Messenger::SendMessage(const Message& msg, Message* reply, int64_t deliveryTimeoutUs,
                                int64_t replyTimeoutUs) const
{
    if (!IsValid())
        return kErrNoInit;
    if (!reply)
        return kErrBadValue;
    Message answer;
    const status_t status =
        Send(fPid, fStartTime, fToken, msg, &answer, true, deliveryTimeoutUs, replyTimeoutUs);
    // The reply is replaced in every case, so a failed send leaves nothing that could be
    // taken for an answer.
    *reply = std::move(answer);
    return status;
}

status_t Messenger::SendMessage(const Message& msg, int64_t deliveryTimeoutUs) const
{
    if (!IsValid())
        return kErrNoInit;
    return Send(fPid, fStartTime, fToken, msg, nullptr, false, deliveryTimeoutUs, 0);
}

status_t Messenger::SendMessage(uint32_t what) const
{
    return SendMessage(Message(what));
}

}  // namespace zyl
