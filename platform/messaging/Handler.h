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
struct ScriptRequest;

// The property every handler answers with a messenger aimed at itself ('PGET', direct).
inline constexpr const char* kMessengerProperty = "Messenger";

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
    // The base accepts "Messenger" and 'SUIT' and refuses everything else with 'MNOT', saying
    // from this handler's suites whether the property, the kind or the command is unknown.
    //
    // Returning this answers the specifier that is current on return, and only that one:
    // the looper refuses the request if any specifier is left below it (see
    // FindLeftOverSpecifier). A handler that takes specifiers below the current one as its
    // own pops them first, so that the last one it takes is current (a list takes the item
    // property below "Item" that way), or calls TakeSpecifiersBelow to take them all.
    virtual Handler* ResolveSpecifier(Message* msg, int32_t index, Message* specifier, int32_t what,
                                      const char* property);

    // How refusals and other scripting texts name this handler: "the window \"Main\"". The
    // base tells the application, windows, other loopers and plain handlers apart; a kind of
    // handler of its own (a view) says what it is.
    virtual std::string Describe() const;

    // Adds this handler's suite names ("suites", strings) and their descriptions ("info",
    // 'SCTD') to `data`. Derived classes add theirs and then call the base.
    [[nodiscard]] virtual status_t GetSupportedSuites(Message* data);

    // Answers a 'PGET' of kMessengerProperty: a messenger aimed at `handler`. For the suite
    // tables (ScriptSuite.h) of handlers that list the property in a suite of their own.
    static void AnswerMessenger(Handler& handler, const ScriptRequest& request);

protected:
    // Replies 'MNOT' with "error" = `error` and "message" = `text` if `msg` awaits a reply.
    static void ReplyNotUnderstood(Message* msg, status_t error, const std::string& text);
    // Why this handler does not take `command` on `property` with the specifier `kind`, as
    // its own suites (GetSupportedSuites) describe it: the property is unknown, or no entry
    // of it takes that kind, or none takes that command with that kind.
    std::string UnsupportedText(uint32_t command, const char* property, int32_t kind);

private:
    friend class Looper;
    const uint64_t fToken;
    std::atomic<Looper*> fLooper{nullptr};  // read by other threads when forwarding
    Handler* fNextHandler = nullptr;
    mutable std::mutex fNameLock;
    std::string fName;
};

// Resolution is complete or refused. Once a handler has resolved the current specifier of
// `msg` to itself, every specifier below the current one is left over: nobody resolved it.
// Returns true when one is, with *why naming the first of them (the one right below the
// current one) and `answerer` by its Describe() ("the window \"Main\""), made only then; the
// request must then be refused with 'MNOT', kErrBadScriptSyntax and *why as its "message",
// and nothing done.
bool FindLeftOverSpecifier(const Message& msg, const Handler& answerer, std::string* why);

// For a handler that resolves to itself and reads every specifier below the current one on
// its own (from the "specifiers" field): takes them all, making the last one current, so
// that none is left over. Says explicitly what a partial take says by popping.
void TakeSpecifiersBelow(Message* msg);

}  // namespace zyl
