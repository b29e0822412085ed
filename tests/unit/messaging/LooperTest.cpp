// Loopers and handlers inside one process: the bounded queue and its push-back, quitting
// and the threads it leaves (none), automatic 'NONE', self-sends, lock release during a
// send, local time-outs.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "IpcTestUtil.h"
#include "messaging/Looper.h"
#include "messaging/LooperInternal.h"
#include "messaging/Messenger.h"
#include "testsupport/Files.h"

namespace zyl {
namespace {

using namespace std::chrono_literals;

// Each code picks one behaviour in TestLooper::MessageReceived, so a test steers the loop thread
// by posting or sending messages.
constexpr uint32_t kGate = FourCC("gate");
constexpr uint32_t kCount = FourCC("cnt ");
constexpr uint32_t kQuitNow = FourCC("quit");
constexpr uint32_t kIgnore = FourCC("ign ");
constexpr uint32_t kEcho = FourCC("echo");
constexpr uint32_t kSelfSend = FourCC("self");
constexpr uint32_t kHold = FourCC("hold");

// A gate the looper's thread can wait at until the test opens it.
class Gate {
public:
    void Open()
    {
        std::lock_guard<std::mutex> guard(fLock);
        fOpen = true;
        fChanged.notify_all();
    }
    // Returns false if the limit passes first. The predicate is checked before waiting, so an
    // Open() that came earlier is not lost, and a spurious wake-up does not let the caller
    // through.
    bool WaitOpen(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> guard(fLock);
        return fChanged.wait_for(guard, limit, [&] { return fOpen; });
    }

private:
    std::mutex fLock;
    std::condition_variable fChanged;
    // Nothing sets this back to false, so once opened the gate lets later waiters straight
    // through.
    bool fOpen = false;
};

// Its handler runs on the loop thread while the test thread looks at the results, hence the
// atomics. The vector of held messages has no such protection: a test may touch it only when the
// loop has ended.
class TestLooper : public Looper {
public:
    explicit TestLooper(std::atomic<bool>* destroyed = nullptr, const char* name = "test")
        : Looper(name), fDestroyed(destroyed)
    {
    }
    // The flag is set before the base class destructor runs, so true means that deletion has
    // begun, not that the thread has ended. The flag must outlive the looper; the tests keep it on
    // their own stack.
    ~TestLooper() override
    {
        if (fDestroyed)
            fDestroyed->store(true);
    }

    void MessageReceived(Message* msg) override
    {
        switch (msg->what) {
        case kGate:
            // The limit keeps a test that fails before opening the gate from blocking the loop
            // thread for good.
            fGate.WaitOpen(30s);
            break;
        case kCount:
            ++count;
            break;
        case kQuitNow:
            Quit();
            break;
        case kIgnore:
            break;  // a request left unanswered
        case kEcho: {
            Message reply(kReply);
            // A failing ASSERT returns from this handler only. The test's own body goes on, and
            // the sender then sees a request that was left unanswered.
            ASSERT_EQ(kOk, reply.AddBool("in loop thread", IsLoopThread()));
            ASSERT_EQ(kOk, msg->SendReply(reply));
            break;
        }
        case kSelfSend: {
            Message reply;
            // The target is the looper whose thread runs this line, so no other thread could
            // answer while it waits. The limits are in microseconds: 10000000 is ten seconds. The
            // status goes to the test thread through an atomic.
            selfStatus = Messenger(this).SendMessage(Message(kEcho), &reply, 10000000, 10000000);
            break;
        }
        case kHold:
            // Moving the request out keeps it unanswered after the handler returns. The automatic
            // 'NONE' then waits until the held copy is destroyed.
            held.push_back(std::move(*msg));
            break;
        default:
            Looper::MessageReceived(msg);
        }
    }
    // Called when kQuitRequested is handled. False keeps the looper running, and the requester
    // finds the decision in the reply's "result" field.
    bool QuitRequested() override { return allowQuit.load(); }

    Gate fGate;
    std::atomic<int> count{0};
    std::atomic<bool> allowQuit{true};
    // The starting 1 stands for "no status yet"; tests wait until the value differs from it.
    std::atomic<status_t> selfStatus{1};
    std::vector<Message> held;

private:
    std::atomic<bool>* fDestroyed;
};

// Compares the number of threads before and after each test, so a test must have quit or deleted
// its loopers by the time its body ends.
class LooperTest : public ::testing::Test {
protected:
    void SetUp() override { fThreadsBefore = test::SettledThreadCount(); }
    void TearDown() override
    {
        // Must come before the count: a looper that quit in its own thread could not join itself,
        // so that thread may still be ending here.
        internal::ThreadReaper::JoinAll();
        EXPECT_TRUE(test::ThreadCountReturnsTo(fThreadsBefore))
            << "a looper thread was left behind: " << test::CountThreads() << " threads, "
            << fThreadsBefore << " before";
    }
    int fThreadsBefore = 0;
};

TEST_F(LooperTest, QueueHoldsExactlyItsCapacity)
{
    // Run() is not called, so nothing drains the queue and the number of accepted posts is exact.
    TestLooper looper;
    for (size_t i = 0; i < Looper::kQueueCapacity; ++i)
        ASSERT_EQ(kOk, looper.PostMessage(kCount)) << i;
    EXPECT_EQ(kErrWouldBlock, looper.PostMessage(kCount));
    Message msg(kCount);
    ASSERT_EQ(kOk, msg.AddInt32("kept", 7));
    // The wait is 20000 microseconds, or 20 ms. std::move is only a cast, so the message is lost
    // only if the callee takes it; the checks below show that a timed-out post did not.
    EXPECT_EQ(kErrTimedOut, looper.PostMessageWait(std::move(msg), nullptr, 20000));
    int32_t kept = 0;
    EXPECT_EQ(kOk, msg.FindInt32("kept", &kept)) << "a refused message is left as it was";
    EXPECT_EQ(kept, 7);
}

TEST_F(LooperTest, FullQueuePushesBackUntilThereIsRoom)
{
    TestLooper looper;
    ASSERT_EQ(kOk, looper.PostMessage(kGate));
    // Starting at 1 leaves room for the gate message: with a capacity of 200, one gate and 199
    // counts fill the queue before the loop starts.
    for (size_t i = 1; i < Looper::kQueueCapacity; ++i)
        ASSERT_EQ(kOk, looper.PostMessage(kCount));
    // The gate is first in the queue, so the loop stops there before it handles a count message,
    // and the queue cannot drain until the test opens the gate.
    ASSERT_EQ(kOk, looper.Run());
    // The loop has taken the gate message and waits: one place is free, then none.
    ASSERT_TRUE(test::WaitUntil([&] { return looper.PostMessage(kCount) == kOk; }, 10s));
    EXPECT_EQ(kErrWouldBlock, looper.PostMessage(kCount));
    std::atomic<status_t> waited{1};
    std::thread poster(
        [&] { waited = looper.PostMessageWait(Message(kCount), nullptr, 30000000); });
    // Gives the poster time to reach its wait. On a slow machine the thread may not have started
    // yet, but then the status is still 1 and the check below holds as well.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(waited.load(), 1) << "the waiting post returned while the queue was full";
    looper.fGate.Open();
    // Joined before the status is read, so the value is final and the last message is known to be
    // queued.
    poster.join();
    EXPECT_EQ(waited.load(), kOk);
    // With a capacity of 200 this is 201: 199 posted before Run(), one that took the gate's place
    // and one from the waiting thread.
    const int expected = int(Looper::kQueueCapacity) + 1;  // 199 + 1 + 1 counted messages
    EXPECT_TRUE(test::WaitUntil([&] { return looper.count.load() == expected; }, 10s))
        << looper.count.load();
    looper.Quit();
    EXPECT_FALSE(looper.IsRunning());
}

TEST_F(LooperTest, QuitInItsOwnThreadDeletesItself)
{
    std::atomic<bool> destroyed{false};
    // Allocated with new because Quit() in the loop thread deletes the looper; an object on the
    // stack would be destroyed a second time at the end of the test.
    auto* looper = new TestLooper(&destroyed);
    ASSERT_EQ(kOk, looper->Run());
    // A looper can be started once; the second call is refused while the first loop goes on.
    EXPECT_EQ(kErrNotAllowed, looper->Run());
    // From this post on the looper may vanish at any moment, so the test looks only at the flag
    // and no longer at the pointer.
    ASSERT_EQ(kOk, looper->PostMessage(kQuitNow));
    EXPECT_TRUE(test::WaitUntil([&] { return destroyed.load(); }, 10s));
    // TearDown joins the thread through the reaper and counts threads.
}

TEST_F(LooperTest, QuitFromAnotherThreadWaitsForTheLoop)
{
    TestLooper looper;
    ASSERT_EQ(kOk, looper.Run());
    ASSERT_EQ(kOk, looper.PostMessage(kCount));
    // Shows that the loop is really handling messages before the test quits it, so Quit() meets a
    // live thread.
    ASSERT_TRUE(test::WaitUntil([&] { return looper.count.load() == 1; }, 10s));
    EXPECT_TRUE(looper.IsRunning());
    looper.Lock();  // quitting while holding the lock must not deadlock
    looper.Quit();
    // The caller's lock is still held when Quit() returns, and the caller must release it.
    EXPECT_TRUE(looper.IsLocked());
    looper.Unlock();
    EXPECT_FALSE(looper.IsRunning());
    EXPECT_EQ(kErrGone, looper.PostMessage(kCount)) << "a looper that has quit takes nothing";
    // The same ended looper gives another error on this path: a direct post reports kErrGone, a
    // send through a Messenger kErrBadHandler.
    Message reply;
    EXPECT_EQ(kErrBadHandler,
              Messenger(&looper).SendMessage(Message(kEcho), &reply, 100000, 100000));
}

TEST_F(LooperTest, PostAfterDestructionFailsCleanly)
{
    auto* looper = new TestLooper;
    // Made while the looper is alive and used after its deletion, so the send must find out that
    // the target is gone without touching the freed object.
    const Messenger messenger(looper);
    delete looper;
    Message reply;
    EXPECT_EQ(kErrBadHandler, messenger.SendMessage(Message(kEcho), &reply, 100000, 100000));
    // The form without a reply must report the missing target too, instead of dropping the message
    // silently.
    EXPECT_EQ(kErrBadHandler, messenger.SendMessage(Message(kEcho)));
}

TEST_F(LooperTest, QuitRequestedDecides)
{
    std::atomic<bool> destroyed{false};
    auto* looper = new TestLooper(&destroyed);
    // Set before Run(), so the loop cannot see the default true when the first quit request comes.
    looper->allowQuit = false;
    ASSERT_EQ(kOk, looper->Run());
    Message reply;
    ASSERT_EQ(kOk,
              Messenger(looper).SendMessage(Message(kQuitRequested), &reply, 10000000, 10000000));
    // Starts as true, so a lookup that writes nothing cannot pass for the expected refusal.
    bool agreed = true;
    EXPECT_EQ(kOk, reply.FindBool("result", &agreed));
    EXPECT_FALSE(agreed);
    ASSERT_EQ(kOk, Messenger(looper).SendMessage(Message(kEcho), &reply, 10000000, 10000000))
        << "still running";
    looper->allowQuit = true;
    // Posted without waiting for an answer. This time the looper agrees and deletes itself, so the
    // pointer must not be used afterwards.
    ASSERT_EQ(kOk, looper->PostMessage(kQuitRequested));
    EXPECT_TRUE(test::WaitUntil([&] { return destroyed.load(); }, 10s));
}

TEST_F(LooperTest, UnansweredRequestGetsNone)
{
    TestLooper looper;
    ASSERT_EQ(kOk, looper.Run());
    // The reply goes in with its own code and a field, to show that the automatic answer replaces
    // the contents instead of adding to them.
    Message reply(kReply);
    ASSERT_EQ(kOk, reply.AddString("stale", "x"));
    ASSERT_EQ(kOk, Messenger(&looper).SendMessage(Message(kIgnore), &reply, 10000000, 10000000));
    EXPECT_EQ(reply.what, kNoReply);
    EXPECT_FALSE(reply.HasField("stale")) << "the reply is replaced";
    looper.Quit();
}

TEST_F(LooperTest, DroppedQueueAnswersNone)
{
    // Allocated with new so that the test can destroy it at a chosen moment, while a request sits
    // in its queue.
    auto* idle = new TestLooper;
    std::atomic<status_t> status{1};
    Message reply;
    // Made before the thread starts, so the sender works from the messenger and does not touch the
    // looper that is about to be deleted.
    const Messenger target(idle);
    std::thread sender(
        [&] { status = target.SendMessage(Message(kEcho), &reply, 10000000, 10000000); });
    internal::HandlerRef ref;
    ASSERT_TRUE(internal::HandlerTable::Get().Find(idle->Token(), &ref));
    // Without this wait the looper could be deleted before the request arrives. The send would
    // then fail with kErrBadHandler instead of succeeding with a 'NONE' reply.
    ASSERT_TRUE(test::WaitUntil([&] { return ref.port->Size() == 1; }, 10s));
    delete idle;  // never ran: its queued request is dropped
    // The reply is a plain object written by the sender thread; only after the join may it be read
    // here.
    sender.join();
    EXPECT_EQ(status.load(), kOk);
    EXPECT_EQ(reply.what, kNoReply);
}

TEST_F(LooperTest, SelfSendFailsAtOnce)
{
    TestLooper looper;
    ASSERT_EQ(kOk, looper.Run());
    Message reply;
    // The same request sent from the test thread succeeds, so the later refusal comes from the
    // sending thread and not from the looper.
    ASSERT_EQ(kOk, Messenger(&looper).SendMessage(Message(kEcho), &reply, 10000000, 10000000));
    bool inLoop = false;
    EXPECT_EQ(kOk, reply.FindBool("in loop thread", &inLoop));
    EXPECT_TRUE(inLoop);
    ASSERT_EQ(kOk, looper.PostMessage(kSelfSend));
    // With a ten-second reply time-out, anything but an immediate refusal shows as a
    // time-out or a hang here.
    ASSERT_TRUE(test::WaitUntil([&] { return looper.selfStatus.load() != 1; }, 5s));
    EXPECT_EQ(looper.selfStatus.load(), kErrWouldDeadlock);
    looper.Quit();
}

TEST_F(LooperTest, HandlerInLooperIsReachedByToken)
{
    class Named : public Handler {
    public:
        Named() : Handler("inner") {}
        void MessageReceived(Message* msg) override
        {
            Message reply(kReply);
            ASSERT_EQ(kOk, reply.AddString("who", Name()));
            ASSERT_EQ(kOk, msg->SendReply(reply));
        }
    };
    TestLooper looper;
    Named inner;
    looper.AddHandler(&inner);
    EXPECT_EQ(inner.GetLooper(), &looper);
    ASSERT_EQ(kOk, looper.Run());
    Message reply;
    // Addressed to the inner handler, not to its looper. TestLooper's echo reply has no "who"
    // field, so the name proves which object got the message.
    ASSERT_EQ(kOk, Messenger(&inner).SendMessage(Message(kEcho), &reply, 10000000, 10000000));
    std::string who;
    EXPECT_EQ(kOk, reply.FindString("who", &who));
    EXPECT_EQ(who, "inner");
    // A handler outside the looper is refused by PostMessage.
    Named outside;
    EXPECT_EQ(kErrBadHandler, looper.PostMessage(kEcho, &outside));
    looper.RemoveHandler(&inner);
    EXPECT_EQ(inner.GetLooper(), nullptr);
    // Once removed, the handler has no looper to deliver to, so its messenger fails although the
    // handler itself still exists.
    EXPECT_EQ(kErrBadHandler,
              Messenger(&inner).SendMessage(Message(kEcho), &reply, 100000, 100000));
    looper.Quit();
}

TEST_F(LooperTest, LooperLockIsReleasedDuringABlockingSend)
{
    // L1's handler sends to L2 and waits; L2's handler takes L1's lock meanwhile. Were L1's
    // lock held across the send, this would end in a time-out.
    class Prober : public Looper {
    public:
        Looper* other = nullptr;
        std::atomic<status_t> status{1};
        void MessageReceived(Message* msg) override
        {
            if (msg->what == kEcho && other) {
                Message reply;
                // Runs in L1's loop thread and waits up to 5 s for delivery and 5 s for the
                // answer.
                status = Messenger(other).SendMessage(Message(kEcho), &reply, 5000000, 5000000);
                return;
            }
            if (msg->what == kEcho) {
                Message reply(kReply);
                ASSERT_EQ(kOk, msg->SendReply(reply));
                return;
            }
            Looper::MessageReceived(msg);
        }
    };
    class Locker : public Looper {
    public:
        Looper* target = nullptr;
        void MessageReceived(Message* msg) override
        {
            // Blocks for as long as L1's lock is held elsewhere. The reply comes after it, so L1
            // gets its answer only if its waiting thread has let go of the lock.
            target->Lock();
            target->Unlock();
            ASSERT_EQ(kOk, msg->SendReply(Message(kReply)));
        }
    };
    Prober l1;
    Locker l2;
    // Both links are set before the loops start, so the loop threads do not race with these
    // writes.
    l1.other = &l2;
    l2.target = &l1;
    ASSERT_EQ(kOk, l1.Run());
    ASSERT_EQ(kOk, l2.Run());
    ASSERT_EQ(kOk, l1.PostMessage(kEcho));
    // 20 s is more than the 5 s + 5 s the inner send may take, so a deadlock shows up as a wrong
    // status below and not as this wait running out.
    ASSERT_TRUE(test::WaitUntil([&] { return l1.status.load() != 1; }, 20s));
    EXPECT_EQ(l1.status.load(), kOk);
    l1.Quit();
    l2.Quit();
}

TEST_F(LooperTest, ResolutionMovesOnToAHandlerOfAnotherLooper)
{
    // "Value" of "Child": the outer handler (looper 1) consumes "Child" and names a handler
    // that lives in looper 2, where the request goes on and is answered.
    class Inner : public Handler {
    public:
        Inner() : Handler("inner") {}
        Handler* ResolveSpecifier(Message* msg, int32_t index, Message* specifier, int32_t what,
                                  const char* property) override
        {
            // Returning itself ends the resolution: this handler receives the message. Other names
            // go to the base class, which refuses them.
            if (std::string(property) == "Value")
                return this;
            return Handler::ResolveSpecifier(msg, index, specifier, what, property);
        }
        void MessageReceived(Message* msg) override
        {
            Message reply(kReply);
            ASSERT_EQ(kOk, reply.AddString(kResultField, "inner value"));
            // Checks that the request changed threads: it was resolved first in looper 1, but must
            // be handled in looper 2.
            ASSERT_EQ(kOk, reply.AddBool("in its looper's thread", GetLooper()->IsLoopThread()));
            ASSERT_EQ(kOk, msg->SendReply(reply));
        }
    };
    class Outer : public Looper {
    public:
        Handler* child = nullptr;
        Handler* ResolveSpecifier(Message* msg, int32_t index, Message* specifier, int32_t what,
                                  const char* property) override
        {
            if (std::string(property) == "Child") {
                // Consumes "Child", so that the handler returned next is asked for "Value" and not
                // for "Child" again.
                EXPECT_EQ(kOk, msg->PopSpecifier());
                return child;
            }
            return Looper::ResolveSpecifier(msg, index, specifier, what, property);
        }
    };
    Outer outer;
    TestLooper other;
    Inner inner;
    other.AddHandler(&inner);
    outer.child = &inner;
    ASSERT_EQ(kOk, outer.Run());
    ASSERT_EQ(kOk, other.Run());
    Message request(kGetProperty);
    // The specifier added last is resolved first, so "Value" followed by "Child" reads as "Value"
    // of "Child".
    ASSERT_EQ(kOk, request.AddSpecifier("Value"));
    ASSERT_EQ(kOk, request.AddSpecifier("Child"));
    Message reply;
    ASSERT_EQ(kOk, Messenger(&outer).SendMessage(request, &reply, 5000000, 5000000));
    std::string value;
    EXPECT_EQ(kOk, reply.FindString(kResultField, &value));
    EXPECT_EQ(value, "inner value");
    bool inThread = false;
    EXPECT_EQ(kOk, reply.FindBool("in its looper's thread", &inThread));
    EXPECT_TRUE(inThread);
    // A property nobody resolves is refused by the handler it reached.
    Message unknown(kGetProperty);
    // "Child" still leads to the inner handler, which does not know "Nope". The refusal therefore
    // names "inner" and not the outer looper.
    ASSERT_EQ(kOk, unknown.AddSpecifier("Nope"));
    ASSERT_EQ(kOk, unknown.AddSpecifier("Child"));
    ASSERT_EQ(kOk, Messenger(&outer).SendMessage(unknown, &reply, 5000000, 5000000));
    EXPECT_EQ(reply.what, kMessageNotUnderstood);
    EXPECT_EQ(kOk, reply.FindString(kMessageField, &value));
    EXPECT_EQ(value, "property \"Nope\" is not supported by the handler \"inner\"");
    outer.Quit();
    other.Quit();
}

TEST_F(LooperTest, LocalTimeouts)
{
    TestLooper looper;
    // Not running and full: delivery times out.
    for (size_t i = 0; i < Looper::kQueueCapacity; ++i)
        ASSERT_EQ(kOk, looper.PostMessage(kCount));
    Message reply;
    // The first limit is for delivery, 20 ms here, and the second for the reply. The full queue
    // uses up the first, so the ten seconds are not spent.
    EXPECT_EQ(kErrTimedOut,
              Messenger(&looper).SendMessage(Message(kEcho), &reply, 20000, 10000000));
    // Waiting until the counts are handled empties the queue, so the next send is delivered at
    // once and only its reply limit can run out.
    ASSERT_EQ(kOk, looper.Run());
    ASSERT_TRUE(
        test::WaitUntil([&] { return looper.count.load() == int(Looper::kQueueCapacity); }, 10s));
    // Delivered but held: the reply times out, and the late answer harms nothing.
    EXPECT_EQ(kErrTimedOut, Messenger(&looper).SendMessage(Message(kHold), &reply, 1000000, 20000));
    // The held messages were stored by the loop thread, so the loop must end before the test
    // thread clears them.
    looper.Quit();
    looper.held.clear();  // the held request is answered 'NONE' to a sender that has gone
}

TEST_F(LooperTest, AHandlerBelongsToTheLooperItWasAddedTo)
{
    TestLooper looper;
    Handler inner("inner");
    looper.AddHandler(&inner);
    EXPECT_EQ(inner.GetLooper(), &looper);
    looper.RemoveHandler(&inner);
    EXPECT_EQ(inner.GetLooper(), nullptr);
    Handler loose("loose");
    EXPECT_EQ(loose.GetLooper(), nullptr);
}

TEST_F(LooperTest, EmptyMessengerFails)
{
    Message reply;
    EXPECT_EQ(kErrNoInit, Messenger().SendMessage(Message(kEcho), &reply));
    EXPECT_EQ(kErrNoInit, Messenger().SendMessage(kEcho));
    // The cast selects the constructor that takes a handler. A null handler gives the same
    // kErrNoInit as a messenger made without arguments.
    EXPECT_EQ(kErrNoInit, Messenger(static_cast<const Handler*>(nullptr)).SendMessage(kEcho));
}

}  // namespace
}  // namespace zyl
