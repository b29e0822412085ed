/*
 * Looks up the port behind a token, posts a copy of the message there and, if a reply is wanted,
 * sleeps until the shared reply state is marked done.
 */
#include "messaging/LocalSend.h"

#include <memory>
#include <mutex>

#include "messaging/LooperInternal.h"
#include "messaging/ReplyTargets.h"

namespace zyl::internal {

status_t SendLocal(uint64_t token, const Message& msg, Message* reply, bool wantReply,
                   net::TimePoint deliveryDeadline, int64_t replyTimeoutUs)
{
    if (token == 0)
        token = ApplicationToken();
    if (token == 0)
        return kErrGone;  // this process has no application object
    HandlerRef ref;
    if (!HandlerTable::Get().Find(token, &ref) || !ref.port)
        return kErrBadHandler;
    // The loop thread would block here and never get back to its queue to handle the request.
    if (wantReply && ref.port->IsLoopThread())
        return kErrWouldDeadlock;

    // Shared with the reply target, so it outlives this call if the wait times out first.
    auto state = std::make_shared<LocalReplyState>();
    Message copy(msg);
    copy.SetReplyTarget(std::make_shared<LocalReplyTarget>(state, wantReply));
    status_t status = ref.port->Post(copy, token, &deliveryDeadline);
    // A port that is closed or quitting counts as a missing handler; kErrGone is kept for a
    // process without an application.
    if (status == kErrGone)
        return kErrBadHandler;
    if (status != kOk)
        return status;
    if (!wantReply)
        return kOk;

    const net::TimePoint replyDeadline = net::DeadlineAfterUs(replyTimeoutUs);
    // The predicate is tested before sleeping, so a reply that came before this lock is not
    // missed.
    std::unique_lock<std::mutex> guard(state->lock);
    if (replyDeadline == net::TimePoint::max()) {
        state->ready.wait(guard, [&] { return state->done; });
    } else if (!state->ready.wait_until(guard, replyDeadline, [&] { return state->done; })) {
        return kErrTimedOut;
    }
    *reply = std::move(state->reply);
    return kOk;
}

}  // namespace zyl::internal
