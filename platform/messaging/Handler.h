// A handler receives messages in its looper's thread and answers scripting requests for
// one object (an application, a window, a view). Every handler has a process-unique token,
// never reused, by which messengers in other processes reach it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "messaging/Codes.h"

namespace zyl {

class Looper;
class Message;

class Handler {
public:
    explicit Handler(const char* name = nullptr);
    virtual ~Handler();
    Handler(const Handler&) = delete;
    Handler& operator=(const Handler&) = delete;

    // The name is read by other threads (the application resolving a window by title), so
    // it is guarded by its own lock.
    std::string Name() const;
    void SetName(const char* name);

    uint64_t Token() const { return fToken; }
    Looper* GetLooper() const { return fLooper; }

    // Messages this handler does not handle go to the next handler; with none, a request
    // that wants a reply gets 'MNOT'.
    Handler* NextHandler() const { return fNextHandler; }
    void SetNextHandler(Handler* next) { fNextHandler = next; }

    // Runs in the looper's thread. The base handles the scripting that every handler
    // supports ("Messenger", 'SUIT'), passes the rest to the next handler, and answers an
    // unhandled request with 'MNOT', an "error" field and a "message" text.
    virtual void MessageReceived(Message* msg);

    // Scripting: called with the current specifier of `msg`. Return this to handle the
    // message here, or another handler after calling msg->PopSpecifier() to pass resolution
    // on (that handler may live in another looper), or nullptr after replying with an error.
    // The base accepts "Messenger" and 'SUIT' and answers everything else with 'MNOT'.
    virtual Handler* ResolveSpecifier(Message* msg, int32_t index, Message* specifier,
                                      int32_t what, const char* property);

    // Adds this handler's suite names ("suites", strings) and their descriptions ("info",
    // 'SCTD') to `data`. Derived classes add theirs and then call the base.
    virtual status_t GetSupportedSuites(Message* data);

protected:
    // Replies 'MNOT' with "error" = `error` and "message" = `text` if `msg` awaits a reply.
    static void ReplyNotUnderstood(Message* msg, status_t error, const std::string& text);

private:
    friend class Looper;
    const uint64_t fToken;
    std::atomic<Looper*> fLooper{nullptr};  // read by other threads when forwarding
    Handler* fNextHandler = nullptr;
    mutable std::mutex fNameLock;
    std::string fName;
};

}  // namespace zyl
