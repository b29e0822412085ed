/*
 * Owns one message and posts copies of it, so the same invoker can be invoked repeatedly. Invoke
 * picks the message and the target, then Deliver finds the looper to post through.
 */
#include "interface/Invoker.h"

#include "messaging/Looper.h"
#include "messaging/Message.h"

namespace zyl {

Invoker::Invoker(Message* message, Handler* target) : fMessage(message), fTarget(target) {}

Invoker::~Invoker()
{
    delete fMessage;
}

void Invoker::SetMessage(Message* message)
{
    // Setting the message already held must do nothing: the delete below would otherwise leave
    // fMessage dangling.
    if (message == fMessage)
        return;
    delete fMessage;
    fMessage = message;
}

uint32_t Invoker::Command() const
{
    return fMessage ? fMessage->what : 0;
}

void Invoker::SetTarget(Handler* target)
{
    fTarget = target;
}

status_t Invoker::Invoke(Message* message)
{
    const Message* source = message ? message : fMessage;
    if (!source)
        return kErrBadValue;
    Handler* target = fTarget ? fTarget : DefaultTarget();
    if (!target)
        return kErrNoInit;
    return Deliver(Message(*source), target);
}

status_t Invoker::Deliver(Message&& msg, Handler* target)
{
    if (!target)
        return kErrNoInit;
    Looper* looper = target->GetLooper();
    // A target that reports no looper may be a looper itself, and then receives the message
    // directly.
    if (!looper)
        looper = dynamic_cast<Looper*>(target);
    if (!looper)
        return kErrGone;
    return looper->PostMessage(std::move(msg), target);
}

}  // namespace zyl
