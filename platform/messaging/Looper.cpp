#include "messaging/Looper.h"

#include <algorithm>
#include <chrono>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "messaging/Application.h"
#include "messaging/ConnectionSet.h"
#include "messaging/InterruptibleRead.h"
#include "messaging/LooperInternal.h"
#include "messaging/ScriptingText.h"

namespace zyl {

namespace internal {

// Port -----------------------------------------------------------------------------------

Port::Port(size_t capacity) : fCapacity(capacity), fWakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

Port::~Port() = default;

std::shared_ptr<Port> Port::Create(size_t capacity)
{
    std::shared_ptr<Port> port(new Port(capacity));
    std::weak_ptr<Port> weak = port;
    port->fConnections = std::make_unique<ConnectionSet>([weak] {
        if (auto alive = weak.lock())
            alive->Wake();
    });
    return port;
}

void Port::Wake()
{
    std::lock_guard<std::mutex> guard(fLock);
    WakeLocked();
}

void Port::WakeLocked()
{
    // One write per sleep: the loop reads the descriptor empty when it wakes. A post from
    // the loop's own thread (a request it read itself) needs none.
    if (!fSleeping || fWakeSent || fLoopThread == std::this_thread::get_id())
        return;
    fWakeSent = true;
    if (fInConnection) {
        interruptible::Wake(fLoopTid);
        return;
    }
    const uint64_t one = 1;
    ssize_t n;
    do {
        n = ::write(fWakeFd.Get(), &one, sizeof one);
    } while (n < 0 && errno == EINTR);
}

status_t Port::Post(Message& msg, uint64_t token, const net::TimePoint* waitUntil,
                    const std::function<void()>* onRoom, HeldBytes* held)
{
    std::unique_lock<std::mutex> guard(fLock);
    for (;;) {
        if (fClosed || fQuit)
            return kErrGone;
        if (fQueue.size() < fCapacity)
            break;
        if (!waitUntil) {
            if (onRoom)
                fRoomListeners.push_back(*onRoom);
            return kErrWouldBlock;
        }
        if (*waitUntil == net::TimePoint::max()) {
            fRoom.wait(guard);
        } else if (fRoom.wait_until(guard, *waitUntil) == std::cv_status::timeout) {
            if (!fClosed && fQueue.size() >= fCapacity)
                return kErrTimedOut;
        }
    }
    fQueue.push_back(QueueEntry{std::move(msg), token, held ? std::move(*held) : HeldBytes()});
    fPending.store(fQueue.size(), std::memory_order_release);
    WakeLocked();
    return kOk;
}

status_t Port::PostUrgent(Message& msg, uint64_t token)
{
    std::lock_guard<std::mutex> guard(fLock);
    if (fClosed || fQuit)
        return kErrGone;
    if (fUrgentQueued)
        return kOk;
    fQueue.push_front(QueueEntry{std::move(msg), token, HeldBytes()});
    fUrgentQueued = true;
    fPending.store(fQueue.size(), std::memory_order_release);
    WakeLocked();
    return kOk;
}

namespace {
// While messages keep coming through the queue, the connections are still looked at after
// this many, so that a busy queue cannot starve them.
constexpr int kServiceEvery = 16;
}  // namespace

bool Port::Next(QueueEntry* out)
{
    // Known to the thread before anything is dispatched, not only once it has read: a
    // message taken straight from the queue may block in a send, which must then find the
    // connections to hand to the server's thread.
    internal::SetLoopConnections(fConnections.get());
    for (;;) {
        std::vector<std::function<void()>> listeners;
        bool queued = false;
        bool took = false;
        {
            std::unique_lock<std::mutex> guard(fLock);
            if (fQuit) {
                guard.unlock();
                internal::SetLoopConnections(nullptr);
                fConnections->HandOff(true);
                return false;
            }
            queued = !fQueue.empty();
            if (queued && fSinceService < kServiceEvery) {
                ++fSinceService;
                took = true;
                *out = std::move(fQueue.front());
                fQueue.pop_front();
                fUrgentQueued = false;
                fPending.store(fQueue.size(), std::memory_order_release);
                fRoom.notify_one();
                // Those who wait for room are told once there is room for many: told at
                // every free place, they would each take one and wait again, over and over.
                if (fQueue.size() <= fCapacity / 2)
                    listeners.swap(fRoomListeners);
            } else {
                fSinceService = 0;
                fSleeping = !queued;
            }
        }
        if (took) {
            for (auto& listener : listeners)
                listener();
            return true;
        }
        // Nothing queued (or a turn for the connections): wait for a post or for input.
        pollfd wake{fWakeFd.Get(), POLLIN, 0};
        fConnections->Service(this, &wake, 1, net::TimePoint::max(), !queued);
        {
            std::lock_guard<std::mutex> guard(fLock);
            if (wake.revents & POLLIN) {
                uint64_t count;  // one read takes the whole count
                (void)!::read(fWakeFd.Get(), &count, sizeof count);
            }
            fSleeping = false;
            fWakeSent = false;
        }
    }
}

bool Port::BeginConnectionWait()
{
    std::lock_guard<std::mutex> guard(fLock);
    // A wake-up already sent went to the descriptor, which only a poll would see.
    if (fQuit || fWakeSent || !fQueue.empty())
        return false;
    fLoopTid = interruptible::CurrentThreadId();
    fInConnection = true;
    return true;
}

void Port::EndConnectionWait()
{
    std::lock_guard<std::mutex> guard(fLock);
    fInConnection = false;
}

void Port::RequestQuit()
{
    std::lock_guard<std::mutex> guard(fLock);
    fQuit = true;
    WakeLocked();
}

bool Port::QuitRequested() const
{
    std::lock_guard<std::mutex> guard(fLock);
    return fQuit;
}

std::deque<QueueEntry> Port::Close()
{
    std::deque<QueueEntry> dropped;
    std::vector<std::function<void()>> listeners;
    {
        std::lock_guard<std::mutex> guard(fLock);
        fClosed = true;
        fQuit = true;
        dropped.swap(fQueue);
        fPending.store(0, std::memory_order_release);
        listeners.swap(fRoomListeners);
        WakeLocked();
        fRoom.notify_all();
    }
    for (auto& listener : listeners)
        listener();
    return dropped;
}

bool Port::IsClosed() const
{
    std::lock_guard<std::mutex> guard(fLock);
    return fClosed;
}

void Port::SetLoopThread(std::thread::id id)
{
    std::lock_guard<std::mutex> guard(fLock);
    fLoopThread = id;
}

bool Port::IsLoopThread() const
{
    std::lock_guard<std::mutex> guard(fLock);
    return fLoopThread == std::this_thread::get_id();
}

void Port::SetLife(Life life)
{
    std::lock_guard<std::mutex> guard(fLock);
    fLife = life;
}

Port::Life Port::GetLife() const
{
    std::lock_guard<std::mutex> guard(fLock);
    return fLife;
}

size_t Port::Size() const
{
    std::lock_guard<std::mutex> guard(fLock);
    return fQueue.size();
}

// HandlerTable ---------------------------------------------------------------------------

HandlerTable& HandlerTable::Get()
{
    static HandlerTable* table =
        new HandlerTable;  // lives until exit: handlers may outlive statics
    return *table;
}

void HandlerTable::Add(Handler* handler)
{
    std::lock_guard<std::mutex> guard(fLock);
    fEntries[handler->Token()] = HandlerRef{handler, nullptr, nullptr};
}

void HandlerTable::Remove(Handler* handler)
{
    std::shared_ptr<Port> port;  // released outside the lock
    std::lock_guard<std::mutex> guard(fLock);
    auto it = fEntries.find(handler->Token());
    if (it != fEntries.end()) {
        port = std::move(it->second.port);
        fEntries.erase(it);
    }
}

void HandlerTable::Attach(Handler* handler, Looper* looper, std::shared_ptr<Port> port)
{
    std::lock_guard<std::mutex> guard(fLock);
    HandlerRef& ref = fEntries[handler->Token()];
    ref.handler = handler;
    ref.looper = looper;
    ref.port = std::move(port);
}

void HandlerTable::Detach(Handler* handler)
{
    std::lock_guard<std::mutex> guard(fLock);
    auto it = fEntries.find(handler->Token());
    if (it != fEntries.end()) {
        it->second.looper = nullptr;
        it->second.port.reset();
    }
}

bool HandlerTable::Find(uint64_t token, HandlerRef* out) const
{
    std::lock_guard<std::mutex> guard(fLock);
    auto it = fEntries.find(token);
    if (it == fEntries.end())
        return false;
    *out = it->second;
    return true;
}

namespace {
std::atomic<uint64_t> gApplicationToken{0};
}

uint64_t ApplicationToken()
{
    return gApplicationToken.load();
}
void SetApplicationToken(uint64_t token)
{
    gApplicationToken.store(token);
}

// ThreadReaper ---------------------------------------------------------------------------

namespace {

struct Reaped {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
};

std::mutex& ReaperLock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::vector<Reaped>& ReaperList()
{
    static std::vector<Reaped>* list = new std::vector<Reaped>;
    return *list;
}

void JoinOrDetach(Reaped& r)
{
    if (!r.thread.joinable())
        return;
    if (r.thread.get_id() == std::this_thread::get_id())
        r.thread.detach();  // cannot wait for itself; it is at its very end
    else
        r.thread.join();
}

}  // namespace

void ThreadReaper::Hand(std::thread thread, std::shared_ptr<std::atomic<bool>> done)
{
    std::vector<Reaped> finished;
    {
        std::lock_guard<std::mutex> guard(ReaperLock());
        auto& list = ReaperList();
        for (auto it = list.begin(); it != list.end();) {
            if (it->done->load()) {
                finished.push_back(std::move(*it));
                it = list.erase(it);
            } else {
                ++it;
            }
        }
        list.push_back(Reaped{std::move(thread), std::move(done)});
    }
    for (Reaped& r : finished)
        JoinOrDetach(r);
}

void ThreadReaper::JoinAll()
{
    std::vector<Reaped> all;
    {
        std::lock_guard<std::mutex> guard(ReaperLock());
        all.swap(ReaperList());
    }
    for (Reaped& r : all)
        JoinOrDetach(r);
}

// ScopedLooperUnlock ---------------------------------------------------------------------

namespace {
// The loopers whose lock the calling thread holds, in the order it took them.
thread_local std::vector<Looper*> tLockedLoopers;
}  // namespace

ScopedLooperUnlock::ScopedLooperUnlock()
{
    if (tLockedLoopers.empty())
        return;
    const std::vector<Looper*> held = tLockedLoopers;
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        Looper* looper = *it;
        const int depth = looper->fLockDepth;
        for (int i = 0; i < depth; ++i)
            looper->Unlock();
        fReleased.emplace_back(looper, depth);
    }
}

ScopedLooperUnlock::~ScopedLooperUnlock()
{
    for (auto it = fReleased.rbegin(); it != fReleased.rend(); ++it) {
        for (int i = 0; i < it->second; ++i)
            it->first->Lock();
    }
}

}  // namespace internal

using internal::HandlerRef;
using internal::HandlerTable;
using internal::Port;
using internal::QueueEntry;

namespace {
// A resolver that passes a request on without consuming a specifier would send it round in
// circles; this many steps inside one looper end it with 'MNOT'.
constexpr int kMaxResolutionSteps = 256;
}  // namespace

Looper::Looper(const char* name) : Handler(name), fPort(Port::Create(kQueueCapacity))
{
    fLooper.store(this);
    HandlerTable::Get().Attach(this, this, fPort);
}

Looper::~Looper()
{
    if (Application* app = Application::Current(); app && app != this)
        app->RemoveWindow(this);
    if (fThread.joinable()) {
        if (fThread.get_id() != std::this_thread::get_id()) {
            fPort->RequestQuit();
            fThread.join();
        } else {
            fThread.detach();  // destroyed by its own loop without Quit: the thread ends next
        }
    }
    {
        // Queued requests are dropped here; their senders get 'NONE'.
        std::deque<QueueEntry> dropped = fPort->Close();
    }
    Lock();
    for (Handler* handler : fHandlers) {
        handler->fLooper.store(nullptr);
        HandlerTable::Get().Detach(handler);
    }
    fHandlers.clear();
    fPreferred = nullptr;
    Unlock();
    HandlerTable::Get().Detach(this);
    fLooper.store(nullptr);
}

status_t Looper::Run()
{
    std::lock_guard<std::recursive_mutex> gate(fLock);  // the new thread starts once this is set up
    if (fThread.joinable() || fPort->GetLife() != Port::Life::kIdle || fPort->IsClosed())
        return kErrNotAllowed;
    internal::interruptible::FreezeSignal();  // the loop may wait with it from now on
    fPort->SetLife(Port::Life::kRunning);
    auto done = std::make_shared<std::atomic<bool>>(false);
    fThread = std::thread(&Looper::ThreadMain, this, done);
    fPort->SetLoopThread(fThread.get_id());
    return kOk;
}

void Looper::ThreadMain(Looper* looper, std::shared_ptr<std::atomic<bool>> done)
{
    {
        // Wait until Run has stored the thread object.
        std::lock_guard<std::recursive_mutex> gate(looper->fLock);
    }
    looper->Loop();
    if (looper->fDeleteOnExit) {
        looper->fPort->SetLife(Port::Life::kEndingSelf);
        internal::ThreadReaper::Hand(std::move(looper->fThread), done);
        delete looper;
    }
    done->store(true);
}

void Looper::Loop()
{
    internal::interruptible::FreezeSignal();  // an application's loop starts here
    fPort->SetLoopThread(std::this_thread::get_id());
    fPort->SetLife(Port::Life::kRunning);
    QueueEntry entry;
    while (fPort->Next(&entry)) {
        HandleEntry(entry);
        // Destroyed now, so that an unanswered request gets its 'NONE' before the next one,
        // and what it held for its peer is given back.
        entry.msg = Message();
        entry.held = internal::HeldBytes();
    }
    if (!fDeleteOnExit)
        fPort->SetLife(Port::Life::kEnded);
}

void Looper::SetLoopThread(std::thread::id id)
{
    fPort->SetLoopThread(id);
}

Handler* Looper::HandlerForToken(uint64_t token)
{
    if (token == 0)
        return fPreferred ? fPreferred : this;
    if (token == Token())
        return this;
    for (Handler* handler : fHandlers) {
        if (handler->Token() == token)
            return handler;
    }
    return nullptr;
}

void Looper::HandleEntry(QueueEntry& entry)
{
    Lock();
    if (entry.token == internal::kForceQuitToken) {
        Quit();
        Unlock();
        return;
    }
    if (entry.token == internal::kStopToken) {
        (void)QuitRequested();  // told; a stop is not a question
        Quit();
        Unlock();
        return;
    }
    Handler* target = HandlerForToken(entry.token);
    if (!target) {
        Unlock();  // the handler left this looper; the request's sender gets 'NONE'
        return;
    }
    Message& msg = entry.msg;
    if (msg.what == kQuitRequested && target == this && !msg.HasSpecifiers()) {
        const bool quit = QuitRequested();
        if (msg.IsSourceWaiting()) {
            Message reply(kReply);
            // A fixed name cannot fail; a sender gone meanwhile cannot be told.
            (void)reply.AddBool(kResultField, quit);
            (void)msg.SendReply(reply);
        }
        if (quit)
            Quit();
        Unlock();
        return;
    }
    fCurrent = &msg;
    DispatchMessage(&msg, target);
    fCurrent = nullptr;
    Unlock();
}

void Looper::DispatchMessage(Message* msg, Handler* target)
{
    if (!target)
        target = fPreferred ? fPreferred : this;
    if (msg->HasSpecifiers() || msg->what == kGetSupportedSuites) {
        for (int step = 0;; ++step) {
            if (step == kMaxResolutionSteps) {
                ReplyNotUnderstood(msg, kErrBadScriptSyntax,
                                   "the request could not be resolved: too many steps");
                return;
            }
            int32_t index = 0;
            Message specifier;
            int32_t what = 0;
            const char* property = nullptr;
            if (msg->GetCurrentSpecifier(&index, &specifier, &what, &property) != kOk)
                break;  // every specifier consumed: the target handles it
            Handler* next = target->ResolveSpecifier(msg, index, &specifier, what, property);
            if (!next)
                return;  // the resolver has replied
            if (next == target) {
                // The handler answers the current specifier; one left below it was resolved
                // by nobody, and the request is refused rather than carried out on the wrong
                // object.
                std::string why;
                if (FindLeftOverSpecifier(*msg, *target, &why)) {
                    ReplyNotUnderstood(msg, kErrBadScriptSyntax, why);
                    return;
                }
                break;
            }
            if (next->GetLooper() != this) {
                // The rest of the resolution happens in the looper that owns `next`; the
                // message moves there with its reply target.
                HandlerRef ref;
                status_t status = kErrBadHandler;
                if (HandlerTable::Get().Find(next->Token(), &ref) && ref.port)
                    status = ref.port->Post(*msg, next->Token());
                if (status != kOk) {
                    ReplyNotUnderstood(msg, status,
                                       internal::DescribeHandler(next) +
                                           (status == kErrWouldBlock
                                                ? " is too busy to take the request"
                                                : " cannot take the request"));
                }
                return;
            }
            target = next;
        }
    }
    target->MessageReceived(msg);
}

status_t Looper::PostMessage(Message&& msg, Handler* target)
{
    uint64_t token = 0;
    if (target) {
        if (target != this && target->GetLooper() != this)
            return kErrBadHandler;
        token = target->Token();
    }
    return fPort->Post(msg, token);
}

status_t Looper::PostMessage(uint32_t what, Handler* target)
{
    Message msg(what);
    return PostMessage(std::move(msg), target);
}

status_t Looper::PostMessageWait(Message&& msg, Handler* target, int64_t timeoutUs)
{
    uint64_t token = 0;
    if (target) {
        if (target != this && target->GetLooper() != this)
            return kErrBadHandler;
        token = target->Token();
    }
    const net::TimePoint deadline = net::DeadlineAfterUs(timeoutUs);
    return fPort->Post(msg, token, &deadline);
}

void Looper::Quit()
{
    const bool ownThread = fThread.joinable() && fThread.get_id() == std::this_thread::get_id();
    if (ownThread) {
        // Ends after the current message; ThreadMain then deletes the looper.
        fDeleteOnExit = true;
        fPort->RequestQuit();
        return;
    }
    fPort->RequestQuit();
    if (!fThread.joinable() || fPort->IsLoopThread())
        return;  // not running in a thread of its own, or the loop runs in this thread
    // The loop may be waiting for the looper lock that this thread holds: let go of it
    // while waiting for the thread.
    const int depth = IsLocked() ? fLockDepth : 0;
    for (int i = 0; i < depth; ++i)
        Unlock();
    fThread.join();
    for (int i = 0; i < depth; ++i)
        Lock();
}

bool Looper::QuitRequested()
{
    return true;
}

void Looper::AddHandler(Handler* handler)
{
    if (!handler || handler == this)
        return;
    Looper* previous = handler->GetLooper();
    if (previous == this)
        return;
    if (previous)
        previous->RemoveHandler(handler);
    Lock();
    fHandlers.push_back(handler);
    handler->fLooper.store(this);
    HandlerTable::Get().Attach(handler, this, fPort);
    Unlock();
}

void Looper::RemoveHandler(Handler* handler)
{
    if (!handler || handler == this)
        return;
    Lock();
    auto it = std::find(fHandlers.begin(), fHandlers.end(), handler);
    if (it != fHandlers.end()) {
        fHandlers.erase(it);
        handler->fLooper.store(nullptr);
        HandlerTable::Get().Detach(handler);
        if (fPreferred == handler)
            fPreferred = nullptr;
    }
    Unlock();
}

bool Looper::Lock()
{
    fLock.lock();
    if (fLockDepth++ == 0) {
        fLockOwner.store(std::this_thread::get_id());
        internal::tLockedLoopers.push_back(this);
    }
    return true;
}

void Looper::Unlock()
{
    if (!IsLocked())
        return;
    if (--fLockDepth == 0) {
        fLockOwner.store(std::thread::id());
        auto& held = internal::tLockedLoopers;
        auto it = std::find(held.begin(), held.end(), this);
        if (it != held.end())
            held.erase(it);
    }
    fLock.unlock();
}

bool Looper::IsLocked() const
{
    return fLockOwner.load() == std::this_thread::get_id();
}

bool Looper::IsLoopThread() const
{
    return fPort->IsLoopThread();
}

bool Looper::IsRunning() const
{
    return fPort->IsRunning();
}

}  // namespace zyl
