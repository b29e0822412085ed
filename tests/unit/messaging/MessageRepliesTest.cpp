/*
 * Checks how a message carries the means to answer its sender. A target is attached with
 * SetReplyTarget, SendReply passes the answer on to it, and the message then counts as answered.
 * Ownership is the main concern: the target is shared, moves hand it on, copies leave it behind,
 * and destroying the message lets it go. RecordingTarget stands in for a real target, and use
 * counts and weak pointers show who still owns it.
 */
#include <memory>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "MessageSamples.h"
#include "messaging/Message.h"

namespace zyl {
namespace {

// Records the one answer it accepts, like the transport's targets do.
class RecordingTarget : public ReplyTarget {
public:
    // Counts the call before deciding, so refused calls are included. A test can therefore tell a
    // reply refused here from one that the message stopped before it got this far.
    status_t Reply(const Message& reply) override
    {
        std::lock_guard<std::mutex> lock(fLock);
        ++fCalls;
        if (fReplied)
            return kErrNotAllowed;
        fReplied = true;
        fReply = reply;
        return kOk;
    }
    bool Replied() const override
    {
        std::lock_guard<std::mutex> lock(fLock);
        return fReplied;
    }
    int Calls() const
    {
        std::lock_guard<std::mutex> lock(fLock);
        return fCalls;
    }
    Message Answer() const
    {
        // The return value is copied while the lock is held, so a concurrent Reply cannot change
        // it halfway.
        std::lock_guard<std::mutex> lock(fLock);
        return fReply;
    }

private:
    // Mutable so that the const readers can lock it too.
    mutable std::mutex fLock;
    bool fReplied = false;
    int fCalls = 0;
    Message fReply;
};

TEST(MessageReplies, ABuiltMessageHasNoOneToAnswer)
{
    Message m(kGetProperty);
    EXPECT_FALSE(m.WasDelivered());
    EXPECT_FALSE(m.IsSourceWaiting());
    // With no target attached, a reply is refused with an error instead of being dropped silently.
    EXPECT_EQ(m.SendReply(kReply), kErrNotAllowed);
    EXPECT_EQ(m.TakeReplyTarget(), nullptr);
}

TEST(MessageReplies, AnswersOnceThroughTheTarget)
{
    auto target = std::make_shared<RecordingTarget>();
    Message request(kGetProperty);
    request.SetReplyTarget(target);
    EXPECT_TRUE(request.WasDelivered());
    EXPECT_TRUE(request.IsSourceWaiting());

    Message reply(kReply);
    ASSERT_EQ(kOk, reply.AddString(kResultField, "Vantrel"));
    ASSERT_EQ(request.SendReply(reply), kOk);
    EXPECT_FALSE(request.IsSourceWaiting());
    // Being delivered is a lasting fact about the message, while waiting ends with the answer.
    EXPECT_TRUE(request.WasDelivered());
    EXPECT_EQ(request.SendReply(kReply), kErrNotAllowed);
    // The count stays at 1, so the message itself refused the second reply without calling the
    // target.
    EXPECT_EQ(target->Calls(), 1);
    std::string s;
    ASSERT_EQ(target->Answer().FindString(kResultField, &s), kOk);
    EXPECT_EQ(s, "Vantrel");
}

TEST(MessageReplies, SendReplyByCode)
{
    auto target = std::make_shared<RecordingTarget>();
    Message request;
    request.SetReplyTarget(target);
    // Passing just a code sends a message whose what is that code.
    ASSERT_EQ(request.SendReply(kMessageNotUnderstood), kOk);
    EXPECT_EQ(target->Answer().what, kMessageNotUnderstood);
}

// Only the delivered original can answer: copies carry no target, moves carry it.
TEST(MessageReplies, CopiesDoNotCarryTheTargetMovesDo)
{
    auto target = std::make_shared<RecordingTarget>();
    Message request(kGetProperty);
    ASSERT_EQ(kOk, request.AddInt32("x", 1));
    request.SetReplyTarget(target);

    Message copy(request);
    EXPECT_FALSE(copy.IsSourceWaiting());
    EXPECT_FALSE(copy.WasDelivered());
    EXPECT_EQ(copy.SendReply(kReply), kErrNotAllowed);
    Message assigned;
    assigned = request;
    EXPECT_FALSE(assigned.IsSourceWaiting());
    // Had the copy or the assigned message kept the target, the count would be 3 or 4.
    EXPECT_EQ(target.use_count(), 2);  // the test and the original

    Message moved(std::move(request));
    EXPECT_TRUE(moved.IsSourceWaiting());
    EXPECT_TRUE(moved.WasDelivered());
    Message moveAssigned;
    moveAssigned = std::move(moved);
    EXPECT_TRUE(moveAssigned.IsSourceWaiting());
    ASSERT_EQ(moveAssigned.SendReply(kReply), kOk);
    // The reply refused on the copy never reached the target; the one call comes from the last
    // owner in the chain of moves.
    EXPECT_EQ(target->Calls(), 1);
}

TEST(MessageReplies, CopyAssignmentReleasesTheOldTarget)
{
    auto target = std::make_shared<RecordingTarget>();
    Message request;
    request.SetReplyTarget(target);
    // The right-hand side has no target, and assigning it must drop the one held before rather
    // than leave it in place. The count then falls back to the test's own reference.
    request = Message(kReply);
    EXPECT_FALSE(request.IsSourceWaiting());
    EXPECT_EQ(target.use_count(), 1);
}

// The message is the only other owner, so destroying it is what makes the transport's
// target send its automatic answer.
TEST(MessageReplies, DestroyingTheMessageReleasesTheTarget)
{
    auto target = std::make_shared<RecordingTarget>();
    std::weak_ptr<RecordingTarget> watch = target;
    {
        Message request;
        // Moving gives up the test's own reference, so the message is the sole owner and the weak
        // pointer can tell when the target dies.
        request.SetReplyTarget(std::move(target));
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_TRUE(watch.expired());
}

TEST(MessageReplies, TakeReplyTargetHandsItOver)
{
    auto target = std::make_shared<RecordingTarget>();
    Message request;
    request.SetReplyTarget(target);
    // Whoever takes the target also takes over the duty to answer: the message stays delivered but
    // can no longer reply.
    std::shared_ptr<ReplyTarget> taken = request.TakeReplyTarget();
    EXPECT_EQ(taken.get(), target.get());
    EXPECT_FALSE(request.IsSourceWaiting());
    EXPECT_TRUE(request.WasDelivered());
    EXPECT_EQ(request.SendReply(kReply), kErrNotAllowed);
}

// Clearing or rebuilding the contents does not cut the request off from its sender.
TEST(MessageReplies, TargetSurvivesMakeEmptyAndUnflatten)
{
    auto target = std::make_shared<RecordingTarget>();
    Message request;
    ASSERT_EQ(kOk, request.AddInt32("a", 1));
    request.SetReplyTarget(target);
    request.MakeEmpty();
    EXPECT_TRUE(request.IsSourceWaiting());
    const std::string flat = test::Flat(test::RichMessage());
    ASSERT_EQ(request.Unflatten(flat.data(), flat.size()), kOk);
    EXPECT_TRUE(request.IsSourceWaiting());
    // Even a failed read, which clears the contents, must leave the target attached.
    EXPECT_EQ(request.Unflatten("junk", 4), kErrBadData);
    EXPECT_TRUE(request.IsSourceWaiting());
}

TEST(MessageReplies, ATargetAnsweredElsewhereCountsAsAnswered)
{
    auto target = std::make_shared<RecordingTarget>();
    Message request;
    request.SetReplyTarget(target);
    // The answer goes straight to the target, bypassing the message. The message therefore has to
    // ask the target whether it has replied, not rely on a flag of its own. The single call
    // counted below is this one.
    target->Reply(Message(kReply));
    EXPECT_FALSE(request.IsSourceWaiting());
    EXPECT_EQ(request.SendReply(kReply), kErrNotAllowed);
    EXPECT_EQ(target->Calls(), 1);
}

}  // namespace
}  // namespace zyl
