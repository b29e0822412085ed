// A looper is a thread with a bounded message queue and a lock; it dispatches each message
// to its target handler, one at a time. Windows are loopers with a thread of their own;
// the application object is a looper whose loop runs in the thread that calls Run.
//
// Threading: PostMessage may be called from any thread. Everything a looper's handlers do
// runs in the looper's thread. The looper lock guards the looper's handlers and whatever a
// derived class keeps with them; it is never held across a blocking send.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "messaging/Handler.h"

namespace zyl {

class Message;

namespace internal {
class Port;
class ScopedLooperUnlock;
struct QueueEntry;
}  // namespace internal

class Looper : public Handler {
public:
    // Bounded so that a flood of requests pushes back on the senders instead of growing memory.
    static constexpr size_t kQueueCapacity = 200;

    explicit Looper(const char* name = nullptr);
    ~Looper() override;

    // Starts the looper's own thread and its loop. Returns kErrNotAllowed if already running.
    [[nodiscard]] virtual status_t Run();
    // Ends the loop. From the looper's own thread the loop ends after the current message
    // and the looper deletes itself (the object must be heap-allocated), its thread being
    // reaped by the platform; from another thread, posts the quit and waits for the thread.
    virtual void Quit();
    // Asked before quitting on '_QRQ'; returning false keeps the looper running.
    virtual bool QuitRequested();

    // Queues a message for `target` (nullptr: the looper itself, or its preferred handler).
    // kErrWouldBlock when the queue is full; kErrGone once the looper has quit.
    [[nodiscard]] status_t PostMessage(Message&& msg, Handler* target = nullptr);
    [[nodiscard]] status_t PostMessage(uint32_t what, Handler* target = nullptr);
    // As PostMessage, waiting up to `timeoutUs` for room in a full queue (kErrTimedOut).
    [[nodiscard]] status_t PostMessageWait(Message&& msg, Handler* target, int64_t timeoutUs);

    void AddHandler(Handler* handler);
    void RemoveHandler(Handler* handler);
    Handler* PreferredHandler() const { return fPreferred; }
    void SetPreferredHandler(Handler* handler) { fPreferred = handler; }

    bool Lock();
    void Unlock();
    bool IsLocked() const;  // by the calling thread

    // True in the looper's own thread, and, before the loop runs, in the thread that will
    // run it (for the application object: the thread that constructed it). A synchronous
    // send from such a thread to this looper can never be answered.
    bool IsLoopThread() const;
    bool IsRunning() const;

    // The message being dispatched, valid during MessageReceived.
    Message* CurrentMessage() const { return fCurrent; }

    // Called in the looper's thread for each message; the base resolves scripting requests
    // (specifiers and 'SUIT') handler by handler, forwarding to another looper when the
    // resolution leaves this one, and otherwise calls target->MessageReceived.
    virtual void DispatchMessage(Message* msg, Handler* target);

protected:
    // Runs the loop in the calling thread until quit. The application's Run uses this.
    void Loop();
    // The thread that will run or runs the loop.
    void SetLoopThread(std::thread::id id);

private:
    friend class Application;
    friend class internal::ScopedLooperUnlock;
    // The loop of the looper's own thread; deletes the looper if it quit itself.
    static void ThreadMain(Looper* looper, std::shared_ptr<std::atomic<bool>> done);
    // Handles one queued message: '_QRQ' and the platform's forced quit here, the rest
    // through DispatchMessage, all under the looper lock.
    void HandleEntry(internal::QueueEntry& entry);
    Handler* HandlerForToken(uint64_t token);

    mutable std::recursive_mutex fLock;
    std::atomic<std::thread::id> fLockOwner{};
    int fLockDepth = 0;  // changed by the owner only

    // The queue, shared with the transport and senders (see LooperInternal.h).
    std::shared_ptr<internal::Port> fPort;

    std::thread fThread;
    bool fDeleteOnExit = false;  // set in the loop's thread by Quit
    std::vector<Handler*> fHandlers;
    Handler* fPreferred = nullptr;
    Message* fCurrent = nullptr;
};

}  // namespace zyl
