// List views and outline lists: items and their ownership, single selection, super-items,
// collapsed items, and the default invocation.
#include <atomic>

#include <gtest/gtest.h>

#include "Recorder.h"
#include "ToolkitFixture.h"
#include "interface/Input.h"
#include "interface/OutlineListView.h"

namespace zyl::test {
namespace {

std::atomic<int> gItemsAlive{0};

// Makes deletion visible: the constructor adds one to gItemsAlive and the destructor takes one
// off, so a test can tell an item that was deleted from one merely taken out of its list. The
// counter is shared, so a test sets it to 0 before it starts.
class CountingItem : public StringItem {
public:
    CountingItem(const char* text, uint32_t level) : StringItem(text, level, false)
    {
        ++gItemsAlive;
    }
    ~CountingItem() override { --gItemsAlive; }
};

// The browser's outline: two applications, windows under them, views under the windows.
void FillOutline(OutlineListView* list)
{
    // The tests address these entries by index, so their order matters: app-one 0, Main 1, list 2,
    // button 3, Other 4, app-two 5, Send 6, SendView 7. Nesting is given by order and level alone,
    // so a parent has to come before its sub-items.
    const std::pair<const char*, uint32_t> entries[] = {
        {"app-one", 0}, {"Main", 1},    {"list", 2}, {"button", 2},
        {"Other", 1},   {"app-two", 0}, {"Send", 1}, {"SendView", 2},
    };
    // The last argument starts the items collapsed, which is why the window test below first sees
    // just the two applications. The list takes over the new items, so nothing here deletes them.
    for (const auto& [text, level] : entries)
        list->AddItem(new StringItem(text, level, false));
}

TEST(OutlineListTest, VisibleItemsInOnePassAgreeWithEachItemsOwnAnswer)
{
    OutlineListView list(Rect(0, 0, 160, 200), "ScriptView");
    FillOutline(&list);
    // Every way of expanding the eight items: hidden chains, expanded items under collapsed
    // ones, leaves marked expanded.
    for (uint32_t mask = 0; mask < (1u << 8); ++mask) {
        // Bit i of the mask is the expanded flag of item i: mask 3 expands app-one and Main and
        // leaves the other six collapsed. The 256 masks cover every combination of the eight
        // flags.
        for (int32_t i = 0; i < 8; ++i)
            list.ItemAt(i)->SetExpanded((mask >> i) & 1u);
        const std::vector<bool> visible = list.VisibleItems();
        ASSERT_EQ(visible.size(), 8U);
        for (int32_t i = 0; i < 8; ++i)
            EXPECT_EQ(visible[size_t(i)], list.IsItemVisible(i))
                << "mask " << mask << " item " << i;
    }
    // Two cases spelled out: only the top level shows when nothing is expanded; with the first
    // application and its window expanded, the window's views show and the other window's
    // sub-items are not there to hide.
    for (int32_t i = 0; i < 8; ++i)
        list.ItemAt(i)->SetExpanded(false);
    EXPECT_EQ(list.VisibleItems(),
              (std::vector<bool>{true, false, false, false, false, true, false, false}));
    list.ItemAt(0)->SetExpanded(true);
    list.ItemAt(1)->SetExpanded(true);
    // Items 1 and 4 show through app-one, items 2 and 3 through app-one and Main together. Items 6
    // and 7 stay hidden because app-two at index 5 is still collapsed.
    EXPECT_EQ(list.VisibleItems(),
              (std::vector<bool>{true, true, true, true, true, true, false, false}));
}

TEST(OutlineListTest, SuperitemIsTheNearestItemAboveWithALowerLevel)
{
    OutlineListView list(Rect(0, 0, 160, 200), "ScriptView");
    FillOutline(&list);
    ASSERT_EQ(list.CountItems(), 8);
    // A null item becomes "(none)", so a missing super-item shows up as a readable mismatch
    // instead of a null dereference.
    auto text = [&](const ListItem* item) { return item ? std::string(item->Text()) : "(none)"; };
    EXPECT_EQ(text(list.Superitem(list.ItemAt(0))), "(none)");
    EXPECT_EQ(text(list.Superitem(list.ItemAt(1))), "app-one");
    EXPECT_EQ(text(list.Superitem(list.ItemAt(3))), "Main");  // past its sibling "list"
    EXPECT_EQ(text(list.Superitem(list.ItemAt(4))), "app-one");
    EXPECT_EQ(text(list.Superitem(list.ItemAt(7))), "Send");
    EXPECT_EQ(list.Superitem(nullptr), nullptr);
    // Its level would fit under several entries, but it was not added to the list, so there is no
    // position to search upwards from and the answer is null. It lives on the stack and must stay
    // out of the list, which would delete it.
    StringItem stranger("stranger", 2);
    EXPECT_EQ(list.Superitem(&stranger), nullptr);

    // A level-2 entry with no level-1 entry above it resolves to the application entry.
    OutlineListView gap(Rect(0, 0, 10, 10), "gap");
    gap.AddItem(new StringItem("app", 0));
    gap.AddItem(new StringItem("orphan view", 2));
    EXPECT_STREQ(gap.Superitem(gap.ItemAt(1))->Text(), "app");
    // Below app-one come Main, list, button and Other, up to app-two at the same level: 4 items.
    // With true just the direct sub-items count, Main and Other, so 2.
    EXPECT_EQ(list.CountItemsUnder(list.ItemAt(0), false), 4);
    EXPECT_EQ(list.CountItemsUnder(list.ItemAt(0), true), 2);
}

TEST(OutlineListTest, SelectionIsSingleAndFollowsRemovals)
{
    OutlineListView list(Rect(0, 0, 10, 10), "l");
    FillOutline(&list);
    EXPECT_EQ(list.CurrentSelection(), -1);
    list.Select(3);
    EXPECT_EQ(list.CurrentSelection(), 3);
    EXPECT_TRUE(list.ItemAt(3)->IsSelected());
    list.Select(5);
    EXPECT_FALSE(list.ItemAt(3)->IsSelected());
    EXPECT_EQ(list.CurrentSelection(), 5);
    EXPECT_EQ(list.CurrentSelection(1), -1);
    // RemoveItem hands the item back to the caller, who has to delete it. The selection follows
    // the item and not the number: app-two was selected at 5 and is now selected at 4.
    delete list.RemoveItem(0);  // above the selection: it moves up
    EXPECT_EQ(list.CurrentSelection(), 4);
    EXPECT_STREQ(list.ItemAt(4)->Text(), "app-two");
    delete list.RemoveItem(4);  // the selected one
    EXPECT_EQ(list.CurrentSelection(), -1);
    // Nothing is selected at this point, so this shows that an index past the end selects nothing,
    // not what becomes of an earlier selection.
    list.Select(99);
    EXPECT_EQ(list.CurrentSelection(), -1);
    EXPECT_EQ(list.RemoveItem(99), nullptr);
}

TEST(OutlineListTest, TheListOwnsItsItems)
{
    gItemsAlive = 0;
    {
        OutlineListView list(Rect(0, 0, 10, 10), "l");
        for (int i = 0; i < 5; ++i)
            list.AddItem(new CountingItem("x", uint32_t(i % 2)));
        EXPECT_EQ(gItemsAlive.load(), 5);
        delete list.ItemAt(2);  // an item deleted by hand leaves the list
        EXPECT_EQ(list.CountItems(), 4);
        list.MakeEmpty();
        EXPECT_EQ(gItemsAlive.load(), 0);
        // Three more items are left in the list on purpose: its destructor at the closing brace
        // must delete them, and a second deletion would drive the count below 0.
        for (int i = 0; i < 3; ++i)
            list.AddItem(new CountingItem("y", 0));
    }
    EXPECT_EQ(gItemsAlive.load(), 0);
}

class ListWindowTest : public ToolkitTest {};

TEST_F(ListWindowTest, CollapsedItemsHideTheirSubItemsUntilExpanded)
{
    auto* window = new TestWindow(Rect(100, 80, 260, 280), "Vantrel", kNotZoomable);
    auto* list =
        new OutlineListView(window->Bounds(), "ScriptView", kSingleSelectionList, kFollowAll);
    FillOutline(list);
    window->AddChild(list);
    window->Show();

    // Reads what the display holds rather than the list's own fields: the state is looked up by
    // the tokens of window and list, and the texts of the items marked visible are joined. Each is
    // followed by a space, hence the space at the end of the expected strings.
    auto visible = [&] {
        ViewState state;
        std::string shown;
        EXPECT_TRUE(Display()->GetView(window->Token(), list->Token(), &state));
        EXPECT_EQ(state.kind, ViewKind::kOutlineList);
        for (const DisplayListItem& item : state.items) {
            if (item.visible)
                shown += item.text + " ";
        }
        return shown;
    };
    EXPECT_EQ(visible(), "app-one app-two ");
    ASSERT_EQ(input::ExpandItem(list, 0, true), kOk);
    ASSERT_TRUE(RunIn(window, [&] { EXPECT_TRUE(list->IsExpanded(0)); }));
    EXPECT_EQ(visible(), "app-one Main Other app-two ");
    ASSERT_EQ(input::ExpandItem(list, 1, true), kOk);
    // The empty body is there for the wait: once the window's thread has run it, the expansion
    // asked for before has been handled and the display state can be read.
    ASSERT_TRUE(RunIn(window, [] {}));
    EXPECT_EQ(visible(), "app-one Main list button Other app-two ");
    // Collapsing the application hides the window's views too, though the window stays expanded.
    ASSERT_EQ(input::ExpandItem(list, 0, false), kOk);
    ASSERT_TRUE(RunIn(window, [&] {
        EXPECT_TRUE(list->IsExpanded(1));
        EXPECT_FALSE(list->IsItemVisible(2));
        EXPECT_TRUE(list->IsItemVisible(5));
    }));
    EXPECT_EQ(visible(), "app-one app-two ");
}

TEST_F(ListWindowTest, DefaultInvocationSendsTheMessageWithIndexAndWhen)
{
    RecorderLooper target;
    auto* window = new TestWindow(Rect(0, 0, 100, 100), "Invoke");
    auto* list = new OutlineListView(window->Bounds(), "ScriptView");
    FillOutline(list);
    auto* invocation = new Message(kInvokeMsg);
    list->SetInvocationMessage(invocation);
    EXPECT_EQ(list->InvocationMessage(), invocation);
    list->SetTarget(target.Target());
    window->AddChild(list);
    window->Show();

    ASSERT_EQ(input::InvokeItem(list, 6), kOk);  // a double-click on "Send"
    // The message arrives on another thread, so entry 0 may be read only after this wait.
    ASSERT_TRUE(target.Target()->WaitFor(1));
    Message got = target.Target()->Entries()[0].msg;
    EXPECT_EQ(got.what, kInvokeMsg);
    int32_t index = -1;
    EXPECT_EQ(got.FindInt32("index", &index), kOk);
    EXPECT_EQ(index, 6);
    const void* when;
    ssize_t size = 0;
    EXPECT_EQ(got.FindData("when", FourCC("LLNG"), 0, &when, &size), kOk);
    EXPECT_EQ(size, 8);

    ASSERT_TRUE(RunIn(window, [&] {
        EXPECT_EQ(list->CurrentSelection(), 6);
        Message other(FourCC("othr"));
        EXPECT_EQ(list->Invoke(&other), kOk);  // an explicit message goes instead
        EXPECT_FALSE(invocation->HasField("index")) << "the list keeps its own message as it was";
        list->SetInvocationMessage(nullptr);
        EXPECT_EQ(list->Invoke(), kErrBadValue);
    }));
    ASSERT_TRUE(target.Target()->WaitFor(2));
    EXPECT_EQ(target.Target()->Entries()[1].msg.what, FourCC("othr"));
}

TEST_F(ListWindowTest, AnOverriddenInvokeRunsInTheWindowsThread)
{
    class Browser : public OutlineListView {
    public:
        using OutlineListView::OutlineListView;
        status_t Invoke(Message* msg) override
        {
            // Taken at the moment of the call, so the later check for 3 also shows that the
            // selection is set before Invoke runs.
            fInvoked = CurrentSelection();
            fThreadOk = Window() && Window()->IsLoopThread();
            return OutlineListView::Invoke(msg);
        }
        // Plain fields are enough here: both are written in Invoke on the window's thread and read
        // back through RunIn on that thread.
        int32_t fInvoked = -1;
        bool fThreadOk = false;
    };
    auto* window = new TestWindow(Rect(0, 0, 100, 100), "Browser");
    auto* list = new Browser(window->Bounds(), "ScriptView");
    FillOutline(list);
    list->SetInvocationMessage(new Message(kInvokeMsg));  // goes to the window: unhandled
    window->AddChild(list);
    window->Show();
    ASSERT_EQ(input::SelectItem(list, 2), kOk);
    ASSERT_TRUE(RunIn(window, [&] { EXPECT_EQ(list->CurrentSelection(), 2); }));
    ViewState state;
    ASSERT_TRUE(Display()->GetView(window->Token(), list->Token(), &state));
    EXPECT_EQ(state.selection, 2);
    ASSERT_EQ(input::InvokeItem(list, 3), kOk);
    ASSERT_TRUE(RunIn(window, [&] {
        EXPECT_EQ(list->fInvoked, 3);
        EXPECT_TRUE(list->fThreadOk);
    }));
    ASSERT_EQ(input::InvokeItem(list, 42), kOk);  // no such item: nothing happens
    ASSERT_TRUE(RunIn(window, [&] {
        EXPECT_EQ(list->fInvoked, 3);
        EXPECT_EQ(list->CurrentSelection(), 3);
    }));
}

}  // namespace
}  // namespace zyl::test
