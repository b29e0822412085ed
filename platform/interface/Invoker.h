// An invoker owns a message and sends copies of it to a target handler: buttons, list views
// and menu items are invokers. The copy is posted to the target's looper and handled there, in
// the target's thread. With no target set, the copy goes to a default target (for views, their
// window).
#pragma once

#include <cstdint>

#include "messaging/Codes.h"

namespace zyl {

class Handler;
class Message;

class Invoker {
public:
    // Takes ownership of `message` (may be null).
    explicit Invoker(Message* message = nullptr, Handler* target = nullptr);
    virtual ~Invoker();
    Invoker(const Invoker&) = delete;
    Invoker& operator=(const Invoker&) = delete;

    // Replaces (and deletes) the message; takes ownership of the new one.
    virtual void SetMessage(Message* message);
    Message* GetMessage() const { return fMessage; }
    // The message's what code, or 0 without a message.
    uint32_t Command() const;

    // The handler the copies go to; it must outlive the invoker or be replaced first.
    virtual void SetTarget(Handler* target);
    Handler* Target() const { return fTarget; }

    // Posts a copy of `message` (or of the invoker's message when null) to the target, or to
    // DefaultTarget() when none is set. kErrBadValue with no message, kErrNoInit with no
    // target, kErrGone if the target is in no looper, else PostMessage's status.
    [[nodiscard]] virtual status_t Invoke(Message* message = nullptr);

    // Posts `msg` to `target` in its looper without waiting.
    [[nodiscard]] static status_t Deliver(Message&& msg, Handler* target);

protected:
    virtual Handler* DefaultTarget() const { return nullptr; }

private:
    Message* fMessage;
    Handler* fTarget;
};

}  // namespace zyl
