// One writer per window: a window blocked in a synchronous send leaves every other window
// responsive, input waits in the blocked window's queue, and many threads posting input while
// windows close race with nothing.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "ToolkitFixture.h"
#include "interface/Input.h"
#include "interface/TextControl.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"

namespace zyl::test {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kBlockMsg = FourCC("tBLK");
constexpr uint32_t kSlowMsg = FourCC("tSLO");
// How long the slow peer takes to answer.
constexpr auto kPeerDelay = 2s;

// A peer that answers each request only after kPeerDelay.
class SlowPeer : public Handler {
public:
    SlowPeer() : Handler("slow peer") {}
    void MessageReceived(Message* msg) override
    {
        if (msg->what != kSlowMsg) {
            Handler::MessageReceived(msg);
            return;
        }
        fReceived = true;
        std::this_thread::sleep_for(kPeerDelay);
        Message reply(kReply);
        ASSERT_EQ(kOk, reply.AddString(kResultField, "late"));
        ASSERT_EQ(kOk, msg->SendReply(reply));
    }
    std::atomic<bool> fReceived{false};
};

// A window that, on kBlockMsg, sends a synchronous request to the peer and waits for it.
class BlockingWindow : public TestWindow {
public:
    BlockingWindow(Handler* peer) : TestWindow(Rect(0, 0, 100, 100), "Blocked"), fPeer(peer) {}
    void MessageReceived(Message* msg) override
    {
        if (msg->what != kBlockMsg) {
            TestWindow::MessageReceived(msg);
            return;
        }
        Message request(kSlowMsg);
        Message reply;
        fStatus = Messenger(fPeer).SendMessage(request, &reply, 1000000, 5000000);
        fFinished = true;
    }
    Handler* fPeer;
    std::atomic<bool> fFinished{false};
    std::atomic<status_t> fStatus{kErrNoInit};
};

class ThreadingTest : public ToolkitTest {};

TEST_F(ThreadingTest, ABlockedWindowLeavesTheOthersResponsive)
{
    auto* peerLooper = new Looper("peer");
    SlowPeer peer;
    peerLooper->AddHandler(&peer);
    ASSERT_EQ(kOk, peerLooper->Run());

    auto* blocked = new BlockingWindow(&peer);
    auto* field = new TextControl(Rect(0, 0, 50, 20), "field", "", "", nullptr);
    blocked->AddChild(field);
    blocked->Show();
    auto* other = new TestWindow(Rect(200, 0, 300, 100), "Responsive");
    other->Show();

    ASSERT_EQ(blocked->PostMessage(kBlockMsg, blocked), kOk);
    ASSERT_TRUE(WaitUntil([&] { return peer.fReceived.load(); }, 5s));
    HeadlessDisplay::Picture before;
    ASSERT_TRUE(Display()->GetPicture(blocked->Token(), &before));
    ASSERT_EQ(input::TypeText(field, "queued"), kOk);  // waits in the blocked window's queue

    // The other window answers at once, while the first one still waits for its peer.
    Message request(kGetProperty);
    ASSERT_EQ(kOk, request.AddSpecifier("Title"));
    Message reply;
    ASSERT_EQ(Messenger(other).SendMessage(request, &reply, 1000000, 1000000), kOk);
    const bool blockedStillWaiting = !blocked->fFinished.load();
    std::string title;
    EXPECT_EQ(reply.FindString(kResultField, &title), kOk);
    EXPECT_EQ(title, "Responsive");
    EXPECT_TRUE(blockedStillWaiting) << "the other window answered only after the blocked one";

    // The blocked window keeps its last picture until it is free again.
    HeadlessDisplay::Picture during;
    ASSERT_TRUE(Display()->GetPicture(blocked->Token(), &during));
    EXPECT_EQ(during.batches, before.batches);
    EXPECT_EQ(during.views[field->Token()].text, "");

    ASSERT_TRUE(WaitUntil([&] { return blocked->fFinished.load(); }, 10s));
    EXPECT_EQ(blocked->fStatus.load(), kOk);
    ASSERT_TRUE(RunIn(blocked, [&] { EXPECT_STREQ(field->Text(), "queued"); }));
    ViewState state;
    ASSERT_TRUE(Display()->GetView(blocked->Token(), field->Token(), &state));
    EXPECT_EQ(state.text, "queued");

    peerLooper->Lock();
    peerLooper->RemoveHandler(&peer);
    peerLooper->Unlock();
    peerLooper->Quit();
    delete peerLooper;
}

TEST_F(ThreadingTest, InputFromManyThreadsWhileWindowsClose)
{
    constexpr int kWindows = 4;
    constexpr int kPostsPerThread = 300;
    std::vector<TestWindow*> windows;
    // The posters name windows and views by token, as the display does: the views of a
    // closed window are gone, and their tokens must be refused, not followed.
    std::vector<InputEvent> events;
    for (int i = 0; i < kWindows; ++i) {
        auto* window = new TestWindow(Rect(0, 0, 50, 50), ("w" + std::to_string(i)).c_str());
        auto* field = new TextControl(Rect(0, 0, 50, 20), "field", "", "", nullptr);
        window->AddChild(field);
        window->Show();
        windows.push_back(window);
        InputEvent event{InputEvent::kText};
        event.window = window->Token();
        event.view = field->Token();
        events.push_back(event);
    }
    std::atomic<int> gone{0};
    auto poster = [&](int seed) {
        for (int n = 0; n < kPostsPerThread; ++n) {
            InputEvent event = events[size_t((n + seed) % kWindows)];
            event.text = std::to_string(n);
            status_t status = PostInput(event);
            // A full queue drops input, a closed window refuses it: both are fine here.
            if (status == kErrGone)
                ++gone;
            else
                EXPECT_TRUE(status == kOk || status == kErrWouldBlock) << StatusText(status);
        }
    };
    std::thread a(poster, 0), b(poster, 1);
    // Half of the windows close while the posters run.
    for (int i = 0; i < kWindows / 2; ++i)
        ASSERT_EQ(input::CloseWindow(windows[size_t(i)]), kOk);
    a.join();
    b.join();
    EXPECT_TRUE(WaitUntil([&] { return fApp->CountWindows() == kWindows / 2; }, 5s));
    for (int i = kWindows / 2; i < kWindows; ++i)
        ASSERT_TRUE(RunIn(windows[size_t(i)], [] {}));
    InputEvent late = events[0];
    EXPECT_EQ(PostInput(late), kErrGone) << "a closed window takes no input";
    EXPECT_EQ(Display()->Faults(), 0u);
}

}  // namespace
}  // namespace zyl::test
