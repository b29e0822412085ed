// Windows and view trees: finding views, the attach hook, ownership and clean closing, focus,
// showing and hiding, and what the display is sent.
#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ToolkitFixture.h"
#include "interface/Input.h"
#include "interface/TextControl.h"
#include "interface/View.h"
#include "messaging/Messenger.h"

namespace zyl::test {
namespace {

using namespace std::chrono_literals;

// Builds view trees, changes them before and after their window is shown, and checks both the
// model and what the headless display received. Before Show the tests touch a window directly;
// later changes to the tree run through RunIn, which flushes them, so a picture read next includes
// them. Windows still open at the end are closed by the application in TearDown, together with
// their views, while a view taken out of its tree is the test's to delete. This counter is shared
// by the tests, so those that check it set it to 0 first; it is atomic because a window's thread
// may destroy views.
std::atomic<int> gViewsAlive{0};

// Counts its instances, and records the order in which the attach hook ran.
class CountingView : public View {
public:
    CountingView(Rect frame, const char* name, std::vector<std::string>* log = nullptr)
        : View(frame, name, kFollowAll, kWillDraw), fLog(log)
    {
        ++gViewsAlive;
    }
    ~CountingView() override { --gViewsAlive; }
    void AttachedToWindow() override
    {
        ++fAttached;
        if (fLog)
            fLog->push_back(Name());
    }
    // Never reset, so a second run of the hook for the same view would show as 2.
    int fAttached = 0;

private:
    // Not owned, and used only in the attach hook: the log must outlive the last attach, not the
    // view. In the attach test it is gone before TearDown frees the views.
    std::vector<std::string>* fLog;
};

// A view that builds its children when it enters a window.
class BuildingView : public CountingView {
public:
    BuildingView(Rect frame, const char* name, std::vector<std::string>* log)
        : CountingView(frame, name, log), fLog(log)
    {
    }
    void AttachedToWindow() override
    {
        // The base goes first so that this view is logged before the child it builds.
        CountingView::AttachedToWindow();
        // The child list grows while the window is still attaching this subtree. The new child
        // runs its hook inside this call and must not be attached again when the walk reaches the
        // children.
        AddChild(new CountingView(Rect(0, 0, 5, 5), "built", fLog));
    }

private:
    // The base class keeps its pointer private, so a second one is held here to pass to the built
    // child.
    std::vector<std::string>* fLog;
};

class WindowTest : public ToolkitTest {};

TEST_F(WindowTest, FindViewSearchesTheWholeTreeDepthFirst)
{
    auto* window = new TestWindow(Rect(0, 0, 200, 200), "Find");
    auto* a = new View(Rect(0, 0, 100, 100), "a", kFollowNone, 0);
    auto* b = new View(Rect(0, 0, 50, 50), "b", kFollowNone, 0);
    // Two views share this name at different depths. A breadth-first search would find the shallow
    // one, a direct child of the window, before this one three levels down.
    auto* deep = new View(Rect(0, 0, 10, 10), "twin", kFollowNone, 0);
    auto* shallow = new View(Rect(100, 100, 110, 110), "twin", kFollowNone, 0);
    a->AddChild(b);
    b->AddChild(deep);
    window->AddChild(a);
    window->AddChild(shallow);

    EXPECT_EQ(window->FindView("a"), a);
    EXPECT_EQ(window->FindView("b"), b);
    EXPECT_EQ(window->FindView("twin"), deep);  // depth-first: a's subtree comes first
    EXPECT_EQ(window->FindView("none"), nullptr);
    EXPECT_EQ(window->FindView(nullptr), nullptr);
    EXPECT_EQ(a->FindView("twin"), deep);
    EXPECT_EQ(a->FindView("a"), nullptr);  // descendants only
    EXPECT_EQ(b->Window(), window);
    EXPECT_EQ(deep->Parent(), b);
    // A view added straight to the window has no parent view, although its Window() is set.
    EXPECT_EQ(a->Parent(), nullptr);
}

TEST_F(WindowTest, AddChildRefusesCyclesAndViewsThatHaveAParent)
{
    View root(Rect(0, 0, 10, 10), "root", kFollowNone, 0);
    auto* child = new View(Rect(0, 0, 5, 5), "child", kFollowNone, 0);
    EXPECT_TRUE(root.AddChild(child));
    EXPECT_FALSE(root.AddChild(child));    // already a child
    EXPECT_FALSE(child->AddChild(&root));  // would be its own ancestor
    EXPECT_FALSE(root.AddChild(&root));
    EXPECT_FALSE(root.AddChild(nullptr));
    // Removal gives the child back to the caller, hence the delete below. The second call finds no
    // parent and returns false.
    EXPECT_TRUE(child->RemoveSelf());
    EXPECT_FALSE(child->RemoveSelf());
    delete child;
}

TEST_F(WindowTest, AttachedToWindowRunsOnceForEachViewParentFirst)
{
    std::vector<std::string> log;
    auto* window = new TestWindow(Rect(0, 0, 100, 100), "Attach");
    auto* top = new CountingView(Rect(0, 0, 50, 50), "top", &log);
    auto* builder = new BuildingView(Rect(0, 0, 20, 20), "builder", &log);
    auto* leaf = new CountingView(Rect(0, 0, 10, 10), "leaf", &log);
    // The tree is put together before it meets the window, so the single AddChild on the window
    // has to run the hooks of the whole subtree.
    builder->AddChild(leaf);
    top->AddChild(builder);
    EXPECT_TRUE(log.empty()) << "no window yet";
    window->AddChild(top);
    // Depth-first, parent first; the child built by the hook runs its hook as it is added.
    EXPECT_EQ(log, (std::vector<std::string>{"top", "builder", "built", "leaf"}));
    EXPECT_EQ(leaf->fAttached, 1);

    // A view added to a view already in the window enters it at once, shown or not.
    auto* late = new CountingView(Rect(0, 0, 1, 1), "late", &log);
    leaf->AddChild(late);
    EXPECT_EQ(late->fAttached, 1);
    EXPECT_EQ(late->Window(), window);
}

TEST_F(WindowTest, ClosingAWindowFreesEveryViewAndItsThread)
{
    auto* warmUp = new TestWindow(Rect(0, 0, 1, 1), "warm-up");  // starts the display first
    warmUp->Show();
    // A round trip through the window's thread ensures that it is running before the thread and
    // descriptor baselines are taken.
    ASSERT_TRUE(RunIn(warmUp, [] {}));
    const int threadsBefore = CountThreads();
    const int fdsBefore = CountOpenFds();
    gViewsAlive = 0;
    auto* window = new TestWindow(Rect(0, 0, 100, 100), "Closing");
    auto* top = new CountingView(Rect(0, 0, 100, 100), "top");
    for (int i = 0; i < 3; ++i) {
        auto* mid = new CountingView(Rect(0, 0, 10, 10), "mid");
        mid->AddChild(new CountingView(Rect(0, 0, 5, 5), "leaf"));
        top->AddChild(mid);
    }
    window->AddChild(top);
    window->AddChild(new CountingView(Rect(0, 0, 1, 1), "second"));
    // One top, three mids, three leaves and "second": 1 + 3 + 3 + 1 = 8.
    EXPECT_EQ(gViewsAlive.load(), 8);
    // Read now because the window object is freed by closing; afterwards only the token may be
    // used to ask about it.
    const uint64_t token = window->Token();

    window->Show();
    ASSERT_TRUE(RunIn(window, [] {}));
    EXPECT_GT(CountThreads(), threadsBefore);
    EXPECT_EQ(fApp->CountWindows(), 2);

    ASSERT_EQ(input::CloseWindow(window), kOk);
    // Closing goes on in the window's thread after CloseWindow returns, so its effects are awaited
    // with a deadline instead of being checked at once.
    EXPECT_TRUE(WaitUntil([] { return gViewsAlive.load() == 0; }, 5s))
        << gViewsAlive.load() << " views left";
    EXPECT_TRUE(WaitUntil([&] { return fApp->CountWindows() == 1; }, 5s));
    HeadlessDisplay::Picture picture;
    EXPECT_TRUE(WaitUntil([&] { return !Display()->GetPicture(token, &picture); }, 5s))
        << "the window is still on the display";
    EXPECT_TRUE(WaitUntil([&] { return CountThreads() <= threadsBefore; }, 5s))
        << CountThreads() << " threads, " << threadsBefore << " before";
    EXPECT_EQ(CountOpenFds(), fdsBefore);
    // Input for a window that has gone is refused, not delivered anywhere.
    InputEvent click{InputEvent::kClick};
    click.window = token;
    EXPECT_EQ(PostInput(click), kErrGone);
    EXPECT_EQ(Display()->Faults(), 0u);
}

TEST_F(WindowTest, QuitRequestedFalseKeepsTheWindowOpen)
{
    class Stubborn : public TestWindow {
    public:
        using TestWindow::TestWindow;
        bool QuitRequested() override { return fMayQuit.load(); }
        // Set by the test's thread and read in the window's, hence atomic.
        std::atomic<bool> fMayQuit{false};
    };
    auto* window = new Stubborn(Rect(0, 0, 10, 10), "Stubborn");
    window->Show();
    ASSERT_EQ(input::CloseWindow(window), kOk);
    ASSERT_TRUE(RunIn(window, [] {}));  // handled after the close request: still there
    EXPECT_EQ(fApp->CountWindows(), 1);
    window->fMayQuit = true;  // the application may close it now
}

TEST_F(WindowTest, DestroyingTheApplicationClosesWindowsShownOrNot)
{
    gViewsAlive = 0;
    auto* shown = new TestWindow(Rect(0, 0, 10, 10), "Shown");
    shown->AddChild(new CountingView(Rect(0, 0, 1, 1), "v1"));
    shown->Show();
    auto* unshown = new TestWindow(Rect(0, 0, 10, 10), "Unshown");
    unshown->AddChild(new CountingView(Rect(0, 0, 1, 1), "v2"));
    // A window counts from its construction, not from Show.
    EXPECT_EQ(fApp->CountWindows(), 2);
    // Done here instead of in TearDown so that the results can be checked; the reset in TearDown
    // then finds an empty pointer.
    fApp.reset();
    // Checked without waiting: the application's destructor may return only once both windows have
    // freed their views.
    EXPECT_EQ(gViewsAlive.load(), 0);
    EXPECT_EQ(CurrentDisplay(), nullptr);
    EXPECT_TRUE(WaitUntil([&] { return CountThreads() <= fThreadsBefore; }, 5s))
        << CountThreads() << " threads, " << fThreadsBefore << " before";
}

TEST_F(WindowTest, FocusMovesBetweenViewsAndLeavesWithARemovedView)
{
    auto* window = new TestWindow(Rect(0, 0, 100, 100), "Focus");
    auto* one = new TextControl(Rect(0, 0, 50, 20), "one", "", "", nullptr);
    auto* two = new TextControl(Rect(0, 30, 50, 50), "two", "", "", nullptr);
    auto* outside = new View(Rect(0, 0, 1, 1), "outside", kFollowNone, 0);
    window->AddChild(one);
    window->AddChild(two);
    outside->MakeFocus();  // not in a window: nothing happens
    EXPECT_FALSE(outside->IsFocus());
    delete outside;

    // Focus is set in the model before there is anything on the display; Show must then send it
    // with the first picture.
    one->MakeFocus();
    EXPECT_TRUE(one->IsFocus());
    EXPECT_EQ(window->CurrentFocus(), one);
    two->MakeFocus();
    EXPECT_FALSE(one->IsFocus());
    EXPECT_TRUE(two->IsFocus());
    window->Show();

    ViewState state;
    // Kept because the view is deleted below, after which the display must no longer know this
    // token.
    const uint64_t twoToken = two->Token();
    ASSERT_TRUE(Display()->GetView(window->Token(), twoToken, &state));
    EXPECT_TRUE(state.focused);

    // The user clicks into the first field.
    ASSERT_EQ(input::Focus(one), kOk);
    // The task is queued behind the focus event, so it sees the click already applied.
    ASSERT_TRUE(RunIn(window, [&] {
        EXPECT_TRUE(one->IsFocus());
        EXPECT_FALSE(two->IsFocus());
        one->MakeFocus(false);
        EXPECT_EQ(window->CurrentFocus(), nullptr);
        two->MakeFocus();
        // The view still has the focus here. The window must let go of it on removal, or
        // CurrentFocus would point to a deleted view.
        window->RemoveChild(two);
        EXPECT_EQ(window->CurrentFocus(), nullptr);
        delete two;
    }));
    ASSERT_TRUE(Display()->GetView(window->Token(), one->Token(), &state));
    EXPECT_FALSE(state.focused);
    EXPECT_FALSE(Display()->GetView(window->Token(), twoToken, &state));
    EXPECT_EQ(Display()->Faults(), 0u);
}

TEST_F(WindowTest, HiddenStateOfWindowsAndViews)
{
    auto* window = new TestWindow(Rect(0, 0, 100, 100), "Hide");
    auto* parent = new View(Rect(0, 0, 50, 50), "parent", kFollowNone, 0);
    auto* child = new View(Rect(0, 0, 10, 10), "child", kFollowNone, 0);
    parent->AddChild(child);
    EXPECT_TRUE(child->IsHidden()) << "in no window";
    window->AddChild(parent);
    EXPECT_TRUE(window->IsHidden()) << "not shown yet";
    // A view answers for itself and its ancestor views, not for the window, which is still hidden
    // at this point.
    EXPECT_FALSE(child->IsHidden());
    parent->Hide();
    EXPECT_TRUE(child->IsHidden());
    window->Show();
    EXPECT_FALSE(window->IsHidden());

    ViewState state;
    ASSERT_TRUE(Display()->GetView(window->Token(), child->Token(), &state));
    // `hidden` is the view's own flag, while `visible` also takes its ancestors into account: the
    // child was never hidden itself, but its parent was.
    EXPECT_FALSE(state.hidden);
    EXPECT_FALSE(state.visible);

    window->Hide();  // from another thread: posted to the window
    ASSERT_TRUE(RunIn(window, [&] {
        EXPECT_TRUE(window->IsHidden());
        parent->Show();
    }));
    HeadlessDisplay::Picture picture;
    ASSERT_TRUE(Display()->GetPicture(window->Token(), &picture));
    EXPECT_TRUE(picture.state.hidden);
    // The parent is shown again, so the child counts as visible even though the window is hidden.
    EXPECT_TRUE(picture.views[child->Token()].visible);
    window->Show();
    ASSERT_TRUE(RunIn(window, [&] { EXPECT_FALSE(window->IsHidden()); }));
    ASSERT_TRUE(Display()->GetPicture(window->Token(), &picture));
    EXPECT_FALSE(picture.state.hidden);
}

// Show from another thread is not lost when the window's queue is full: it waits for room.
TEST_F(WindowTest, ShowFromAnotherThreadWaitsForRoomInAFullQueue)
{
    auto* window = new TestWindow(Rect(0, 0, 100, 100), "Busy");
    window->Show();
    window->Hide();
    ASSERT_TRUE(RunIn(window, [&] { EXPECT_TRUE(window->IsHidden()); }));

    // The window's thread is held in a task while the queue fills up behind it.
    std::promise<void> holding;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::thread holder([&] {
        EXPECT_TRUE(RunIn(window, [&] {
            holding.set_value();
            // Gives up after 5 s, so the window's thread goes on even if `release` is never set.
            released.wait_for(5s);
        }));
    });
    // Filling may start only once the task holds the thread; before that the loop would take
    // messages out while they are being posted.
    ASSERT_EQ(holding.get_future().wait_for(5s), std::future_status::ready);
    int posted = 0;
    // The bound of 1000 ends the loop if the queue never fills, and the next check then fails.
    while (posted < 1000 && window->PostMessage(FourCC("tNOP"), window) == kOk)
        ++posted;
    EXPECT_EQ(window->PostMessage(FourCC("tNOP"), window), kErrWouldBlock) << posted << " posted";

    // Show blocks while the queue is full, so it needs a thread of its own: this one must stay
    // free to set `release`.
    std::thread shower([&] { window->Show(); });
    std::this_thread::sleep_for(100ms);  // lets Show meet the full queue
    release.set_value();
    shower.join();
    holder.join();
    // Asked once the posts above have drained from the queue.
    bool shown = false;
    // RunIn fails if its own post meets a queue that is still full, so it is retried. `shown` is
    // read only after the task has run.
    EXPECT_TRUE(
        Eventually([&] { return RunIn(window, [&] { shown = !window->IsHidden(); }) && shown; },
                   "the window shown", 5s));
}

TEST_F(WindowTest, MovingViewsBetweenParentsKeepsTheDisplayConsistent)
{
    auto* window = new TestWindow(Rect(0, 0, 100, 100), "Move");
    auto* left = new View(Rect(0, 0, 50, 100), "left", kFollowNone, 0);
    auto* right = new View(Rect(50, 0, 100, 100), "right", kFollowNone, 0);
    auto* moving = new View(Rect(5, 5, 15, 15), "moving", kFollowNone, 0);
    moving->AddChild(new View(Rect(1, 1, 2, 2), "inner", kFollowNone, 0));
    left->AddChild(moving);
    window->AddChild(left);
    window->AddChild(right);
    window->Show();
    ASSERT_TRUE(RunIn(window, [&] {
        // Removal comes first because AddChild refuses a view that has a parent. All three changes
        // share one task, so they are on the display when RunIn returns.
        left->RemoveChild(moving);
        right->AddChild(moving);
        left->MoveTo(0, 10);  // a moved parent sends its subtree's window frames again
    }));
    ViewState state;
    ASSERT_TRUE(Display()->GetView(window->Token(), moving->Token(), &state));
    EXPECT_EQ(state.parent, right->Token());
    // `right` starts at x = 50 and `moving` at (5, 5) within it: 50 + 5 = 55. The top stays 5
    // because `left` moved down only after the view had left it.
    EXPECT_EQ(state.windowFrame, Rect(55, 5, 65, 15));
    View* inner = moving->ChildAt(0);
    ASSERT_TRUE(Display()->GetView(window->Token(), inner->Token(), &state));
    // One further in than its parent on both axes: 55 + 1 = 56 and 5 + 1 = 6.
    EXPECT_EQ(state.windowFrame, Rect(56, 6, 57, 7));
    ASSERT_TRUE(RunIn(window, [&] { right->MoveTo(60, 0); }));
    ASSERT_TRUE(Display()->GetView(window->Token(), inner->Token(), &state));
    // Only the grandparent moved, yet the inner view's window frame must follow: 60 + 5 + 1 = 66.
    EXPECT_EQ(state.windowFrame, Rect(66, 6, 67, 7));
    EXPECT_EQ(Display()->Faults(), 0u);
}

TEST_F(WindowTest, TitleIsTheLooperNameAndReachesTheDisplay)
{
    auto* window = new TestWindow(Rect(0, 0, 100, 100), "First");
    EXPECT_EQ(window->Title(), "First");
    EXPECT_EQ(window->Name(), "First");
    window->Show();
    ASSERT_TRUE(RunIn(window, [&] { window->SetTitle("Second"); }));
    // Name is read in this thread, which is in order because RunIn has already waited for the task
    // that changed it.
    EXPECT_EQ(window->Name(), "Second");
    HeadlessDisplay::Picture picture;
    ASSERT_TRUE(Display()->GetPicture(window->Token(), &picture));
    EXPECT_EQ(picture.state.title, "Second");
}

TEST_F(WindowTest, UserMoveAndResizeUpdateTheModel)
{
    // Passing kNotZoomable alone replaces TestWindow's default flags, which would also forbid
    // resizing.
    auto* window = new TestWindow(Rect(10, 10, 110, 110), "Frame", kNotZoomable);
    auto* all = new View(window->Bounds(), "all", kFollowAll, 0);
    window->AddChild(all);
    window->Show();
    ASSERT_EQ(input::MoveResizeWindow(window, Rect(50, 60, 170, 140)), kOk);
    ASSERT_TRUE(RunIn(window, [&] {
        EXPECT_EQ(window->Frame(), Rect(50, 60, 170, 140));
        // The view filled the 100 by 100 window and follows all its edges, so it takes the new
        // size: 170 - 50 = 120 by 140 - 60 = 80. Its origin stays at 0, 0 because its frame is
        // relative to the window.
        EXPECT_EQ(all->Frame(), Rect(0, 0, 120, 80));
    }));
}

}  // namespace
}  // namespace zyl::test
