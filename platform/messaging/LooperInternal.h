// The parts of loopers and handlers that the transport and the messengers share: a looper's
// queue (Port), the process-wide table of handlers by token, the reaper of looper threads
// that ended by themselves, and the release of looper locks around a blocking send.
// Private to the messaging library (tests may use it).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <sys/types.h>

#include "messaging/HeldForPeers.h"
#include "messaging/Message.h"
#include "messaging/Socket.h"

namespace zyl {
class Handler;
class Looper;
}  // namespace zyl

namespace zyl::internal {

struct QueueEntry {
    Message msg;
    uint64_t token = 0;  // the target handler; 0: the looper's preferred handler
    HeldBytes held;      // a peer's request: its share of the budget, until it is handled
};

// The queue of one looper. It is shared (held by the looper, the handler table, and anyone
// posting at the moment) so that a post racing with the looper's destruction fails with
// kErrGone instead of touching a destroyed object.
//
// Threading: every call is thread-safe. Next runs in the loop's thread only.
class ConnectionSet;

class Port {
public:
    static std::shared_ptr<Port> Create(size_t capacity);
    ~Port();
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    // Queues `msg` for `token`. Without `waitUntil` a full queue gives kErrWouldBlock; with
    // it the call waits for room until then (kErrTimedOut). A port whose loop has quit or
    // that is closed gives kErrGone.
    // On failure `msg` is left as it was. When the queue is full and `onRoom` is given, a copy
    // of it is kept and called once (in some other thread) when the queue has room for many again
    // (half empty) or the port closes: a caller registers one and waits for it, so the
    // notifications never outnumber the callers.
    // `held` (a peer's request) moves into the queue with the message.
    [[nodiscard]] status_t Post(Message& msg, uint64_t token,
                                const net::TimePoint* waitUntil = nullptr,
                                const std::function<void()>* onRoom = nullptr,
                                HeldBytes* held = nullptr);
    // Queues `msg` ahead of everything, even in a full queue: the platform's stop request,
    // which a flood must not hold back. One such entry waits at a time; another is dropped
    // (kOk: the request it repeats is already there). kErrGone once the loop has quit.
    [[nodiscard]] status_t PostUrgent(Message& msg, uint64_t token);

    // Takes the next message, waiting for one while reading the looper's connections
    // (requests read there are queued behind what was posted before). False once the loop
    // is to end; the connections then go to the server's thread.
    bool Next(QueueEntry* out);
    // Wakes the loop if it sleeps in Next (from any thread).
    void Wake();
    // The connections this looper reads.
    ConnectionSet& Connections() { return *fConnections; }
    // The loop ends after the message being dispatched now.
    void RequestQuit();
    bool QuitRequested() const;
    // Refuses every later post and hands back what was queued (to be destroyed by the caller
    // outside any lock: unanswered requests then get 'NONE').
    std::deque<QueueEntry> Close();
    bool IsClosed() const;

    void SetLoopThread(std::thread::id id);
    bool IsLoopThread() const;  // for the calling thread

    // Where the loop is in its life; the application decides by it how to close a window.
    enum class Life {
        kIdle,  // never ran: whoever holds the looper may destroy it
        kRunning,
        kEndingSelf,  // quit in its own thread: it is deleting itself
        kEnded,       // ended by another thread, which owns the object
    };
    void SetLife(Life life);
    Life GetLife() const;
    bool IsRunning() const { return GetLife() == Life::kRunning; }
    size_t Size() const;

    // Loop thread, inside Next: it is about to wait in a blocking read of one connection
    // rather than in a poll, and is then woken by a signal instead of the wake-up
    // descriptor. False when it must not (something came already, or the loop is to end).
    bool BeginConnectionWait();
    void EndConnectionWait();

private:
    explicit Port(size_t capacity);
    void WakeLocked();

    const size_t fCapacity;
    // Messages queued, readable without the lock.
    std::atomic<size_t> fPending{0};
    mutable std::mutex fLock;
    // Written when the loop sleeps in Next and something comes for it.
    net::UniqueFd fWakeFd;
    bool fSleeping = false;
    bool fWakeSent = false;
    // The loop thread waits in a connection's read; it is woken through its kernel id.
    bool fInConnection = false;
    pid_t fLoopTid = 0;
    int fSinceService = 0;  // messages taken since the connections were last looked at
    std::unique_ptr<ConnectionSet> fConnections;
    std::condition_variable fRoom;
    std::deque<QueueEntry> fQueue;
    std::vector<std::function<void()>> fRoomListeners;
    bool fUrgentQueued = false;  // the front entry came from PostUrgent
    std::thread::id fLoopThread;
    bool fQuit = false;
    bool fClosed = false;
    Life fLife = Life::kIdle;
};

// The token of the platform's own "quit now" entry, posted by the application to the
// windows it closes. No handler has it, so no other process can post it.
constexpr uint64_t kForceQuitToken = ~uint64_t(0);
// The token of the application's "stop" entry (a stop signal, Application::RequestStop): its
// QuitRequested is told and the loop ends, whatever it answers. Private as the one above.
constexpr uint64_t kStopToken = ~uint64_t(0) - 1;

// What the table knows of a handler: itself, and the looper (with its port) it belongs to.
struct HandlerRef {
    Handler* handler = nullptr;
    Looper* looper = nullptr;
    std::shared_ptr<Port> port;
};

// Every live handler of the process by token. Handlers enter on construction and leave on
// destruction; AddHandler/RemoveHandler attach and detach them. Thread-safe.
class HandlerTable {
public:
    static HandlerTable& Get();

    void Add(Handler* handler);
    void Remove(Handler* handler);
    void Attach(Handler* handler, Looper* looper, std::shared_ptr<Port> port);
    void Detach(Handler* handler);
    // A copy of the entry for `token`; false when no such handler lives.
    bool Find(uint64_t token, HandlerRef* out) const;

    // Runs `fn` with the table locked, for the few callers that must keep a handler alive
    // while they take its looper's lock.
    template <class Fn>
    auto WithLock(Fn&& fn) const
    {
        std::lock_guard<std::mutex> guard(fLock);
        return fn(fEntries);
    }

private:
    mutable std::mutex fLock;
    std::unordered_map<uint64_t, HandlerRef> fEntries;
};

// The token of this process's application object (0: none), so that a request for token 0
// finds it without touching the object itself.
uint64_t ApplicationToken();
void SetApplicationToken(uint64_t token);

// Joins the threads of loopers that quit in their own thread and deleted themselves.
// Thread-safe.
class ThreadReaper {
public:
    // `done` becomes true as the thread's last act; finished threads are joined on the next
    // Hand, the rest by JoinAll.
    static void Hand(std::thread thread, std::shared_ptr<std::atomic<bool>> done);
    // Joins every handed thread (not the caller's own). The application's destructor calls it.
    static void JoinAll();
};

// Releases every looper lock the calling thread holds, for as long as this object lives, so
// that no looper lock is held across a blocking send; re-takes them (same depth, same order)
// on destruction.
class ScopedLooperUnlock {
public:
    ScopedLooperUnlock();
    ~ScopedLooperUnlock();
    ScopedLooperUnlock(const ScopedLooperUnlock&) = delete;
    ScopedLooperUnlock& operator=(const ScopedLooperUnlock&) = delete;

private:
    std::vector<std::pair<Looper*, int>> fReleased;
};

}  // namespace zyl::internal
