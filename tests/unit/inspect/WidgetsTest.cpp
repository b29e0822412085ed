// The toolkit's widgets the Inspector stands on, on the headless display: the column list
// (cells, lazy expanders, the expansion message), the split view (panes in proportion), the
// clipboard, the screen outline and a window's shortcut keys.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Recorder.h"
#include "ToolkitFixture.h"
#include "interface/Clipboard.h"
#include "interface/ColumnListView.h"
#include "interface/Input.h"
#include "interface/ScreenOutline.h"
#include "interface/SplitView.h"

namespace zyl::test {
namespace {

TEST(ColumnCellsTest, CellsJoinWithTabsAndSplitBack)
{
    struct Case {
        std::vector<std::string> cells;
        std::string text;
        std::vector<std::string> back;  // what SplitCells gives for `text`
    };
    const Case cases[] = {
        {{"Main", "view", "5"}, "Main\tview\t5", {"Main", "view", "5"}},
        {{"", "box", ""}, "\tbox\t", {"", "box", ""}},
        // A tab or line break inside a cell would start a cell or a line: it becomes a space.
        {{"a\tb", "c\nd"}, "a b\tc d", {"a b", "c d"}},
        {{}, "", {""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ColumnItem::JoinCells(c.cells), c.text);
        EXPECT_EQ(ColumnItem::SplitCells(c.text), c.back) << c.text;
    }
}

class ColumnListTest : public ToolkitTest {};

TEST_F(ColumnListTest, StateCarriesColumnsCellsAndLazyExpanders)
{
    auto* window = new TestWindow(Rect(10, 10, 410, 310), "Columns");
    auto* list = new ColumnListView(window->Bounds(), "Tree", kFollowAll);
    list->SetColumns({{"Name", 200}, {"Kind", 80}, {"Children", 0}});
    auto* app = new ColumnItem({"demo", "application", "2"}, 0, false);
    app->SetExpandable(true);  // its windows are not loaded yet
    list->AddItem(app);
    list->AddItem(new ColumnItem({"leaf", "button", "0"}, 0, false));
    window->AddChild(list);
    window->Show();
    ASSERT_TRUE(RunIn(window, [] {}));

    ViewState state;
    ASSERT_TRUE(Display()->GetView(window->Token(), list->Token(), &state));
    EXPECT_EQ(state.kind, ViewKind::kColumnList);
    ASSERT_EQ(state.columns.size(), 3U);
    EXPECT_EQ(state.columns[0].title, "Name");
    EXPECT_EQ(state.columns[1].width, 80);
    ASSERT_EQ(state.items.size(), 2U);
    EXPECT_EQ(state.items[0].text, "demo\tapplication\t2");
    EXPECT_TRUE(state.items[0].expandable);
    EXPECT_FALSE(state.items[1].expandable);

    // Sub-items added below a collapsed item stay hidden until it is expanded.
    ASSERT_TRUE(RunIn(window, [&] {
        list->AddItem(new ColumnItem({"Main window", "window", "1"}, 1, false), 1);
    }));
    ASSERT_TRUE(Display()->GetView(window->Token(), list->Token(), &state));
    ASSERT_EQ(state.items.size(), 3U);
    EXPECT_FALSE(state.items[1].visible);
    EXPECT_TRUE(state.items[2].visible);
}

TEST_F(ColumnListTest, UserExpansionIsTakenAndDeliveredWithIndexAndState)
{
    auto* window = new TestWindow(Rect(10, 10, 410, 310), "Columns");
    auto* list = new ColumnListView(window->Bounds(), "Tree", kFollowAll);
    RecorderLooper target;
    Recorder* recorder = target.Target();
    list->AddItem(new ColumnItem({"a"}, 0, false));
    list->AddItem(new ColumnItem({"b"}, 0, false));
    list->SetExpansionMessage(new Message(FourCC("Iexp")));
    list->SetTarget(recorder);
    window->AddChild(list);
    window->Show();

    ASSERT_EQ(input::ExpandItem(list, 1, true), kOk);
    ASSERT_TRUE(recorder->WaitFor(1));
    ASSERT_EQ(input::ExpandItem(list, 1, false), kOk);
    ASSERT_TRUE(recorder->WaitFor(2));
    ASSERT_EQ(input::ExpandItem(list, 7, true), kOk);  // no such item: nothing is delivered
    ASSERT_TRUE(RunIn(window, [&] { EXPECT_FALSE(list->IsExpanded(1)); }));
    const auto entries = recorder->Entries();
    ASSERT_EQ(entries.size(), 2U);
    int32_t index = -1;
    bool expanded = false;
    EXPECT_EQ(entries[0].msg.what, FourCC("Iexp"));
    ASSERT_EQ(entries[0].msg.FindInt32("index", &index), kOk);
    ASSERT_EQ(entries[0].msg.FindBool("expanded", &expanded), kOk);
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(expanded);
    ASSERT_EQ(entries[1].msg.FindBool("expanded", &expanded), kOk);
    EXPECT_FALSE(expanded);
}

TEST_F(ColumnListTest, ACellIsEditedInPlaceAndItsEndIsDelivered)
{
    auto* window = new TestWindow(Rect(10, 10, 410, 310), "Columns");
    auto* list = new ColumnListView(window->Bounds(), "Properties", kFollowAll);
    RecorderLooper target;
    Recorder* recorder = target.Target();
    list->SetColumns({{"Property", 100}, {"Value", 0}});
    list->AddItem(new ColumnItem({"Label", "\"Beep\""}));
    list->AddItem(new ColumnItem({"Value", "0"}));
    list->SetEditMessage(new Message(FourCC("Iedt")));
    list->SetTarget(recorder);
    window->AddChild(list);
    window->Show();

    ViewState state;
    // Without an edit column nothing opens.
    ASSERT_TRUE(RunIn(window, [&] { EXPECT_FALSE(list->StartEditing(0, "Beep")); }));
    ASSERT_TRUE(RunIn(window, [&] {
        list->SetEditColumn(1);
        EXPECT_FALSE(list->StartEditing(5, "x"));  // no such item
        EXPECT_TRUE(list->StartEditing(1, "0"));
    }));
    ASSERT_TRUE(Display()->GetView(window->Token(), list->Token(), &state));
    EXPECT_EQ(state.editItem, 1);
    EXPECT_EQ(state.editColumn, 1);
    EXPECT_EQ(state.editText, "0");
    EXPECT_EQ(state.selection, 1);  // the edited item is the selected one

    // An end for another item than the one being edited is stale: nothing happens.
    ASSERT_EQ(input::EditCell(list, 0, "stale", true), kOk);
    ASSERT_TRUE(RunIn(window, [&] { EXPECT_EQ(list->EditingIndex(), 1); }));
    // Enter: the editor closes and the text goes to the target.
    ASSERT_EQ(input::EditCell(list, 1, "42", true), kOk);
    ASSERT_TRUE(recorder->WaitFor(1));
    ASSERT_TRUE(RunIn(window, [&] { EXPECT_EQ(list->EditingIndex(), -1); }));
    ASSERT_TRUE(Display()->GetView(window->Token(), list->Token(), &state));
    EXPECT_EQ(state.editItem, -1);
    // The cell still shows the item's own text: the program decides what the edit means.
    EXPECT_EQ(state.items[1].text, "Value\t0");
    // A second end of the same edit (the screen sent it twice) is dropped.
    ASSERT_EQ(input::EditCell(list, 1, "43", true), kOk);

    // Escape: closed, and delivered as cancelled with the text it opened with.
    ASSERT_TRUE(RunIn(window, [&] { EXPECT_TRUE(list->StartEditing(0, "Beep")); }));
    ASSERT_EQ(input::EditCell(list, 0, "typed but not sent", false), kOk);
    ASSERT_TRUE(recorder->WaitFor(2));

    // The program may close it itself; an item that goes takes its editor with it.
    ASSERT_TRUE(RunIn(window, [&] {
        EXPECT_TRUE(list->StartEditing(1, "1"));
        list->StopEditing();
        EXPECT_EQ(list->EditingIndex(), -1);
        EXPECT_TRUE(list->StartEditing(1, "1"));
        delete list->RemoveItem(1);
    }));
    ASSERT_TRUE(Display()->GetView(window->Token(), list->Token(), &state));
    EXPECT_EQ(state.editItem, -1);
    ASSERT_TRUE(RunIn(window, [] {}));

    const auto entries = recorder->Entries();
    ASSERT_EQ(entries.size(), 2U);
    struct Expected {
        int32_t index;
        std::string text;
        bool cancelled;
    };
    const Expected expected[] = {{1, "42", false}, {0, "Beep", true}};
    for (size_t i = 0; i < 2; ++i) {
        int32_t index = -1;
        std::string text;
        bool cancelled = false;
        EXPECT_EQ(entries[i].msg.what, FourCC("Iedt"));
        ASSERT_EQ(entries[i].msg.FindInt32("index", &index), kOk);
        ASSERT_EQ(entries[i].msg.FindString("text", &text), kOk);
        ASSERT_EQ(entries[i].msg.FindBool("cancelled", &cancelled), kOk);
        EXPECT_EQ(index, expected[i].index) << i;
        EXPECT_EQ(text, expected[i].text) << i;
        EXPECT_EQ(cancelled, expected[i].cancelled) << i;
    }
}

TEST(SplitViewTest, PaneFramesShareTheRoomInProportion)
{
    struct Case {
        SplitView::Orientation orientation;
        float proportion, width, height;
        Rect first, second;
    };
    const Case cases[] = {
        {SplitView::kSideBySide, 0.5F, 1004, 600, Rect(0, 0, 500, 600), Rect(504, 0, 1004, 600)},
        {SplitView::kSideBySide, 0.25F, 404, 100, Rect(0, 0, 100, 100), Rect(104, 0, 404, 100)},
        {SplitView::kStacked, 0.5F, 300, 204, Rect(0, 0, 300, 100), Rect(0, 104, 300, 204)},
        // Out of range: neither pane may vanish.
        {SplitView::kSideBySide, 0.0F, 104, 10, Rect(0, 0, 10, 10), Rect(14, 0, 104, 10)},
        {SplitView::kStacked, 2.0F, 10, 104, Rect(0, 0, 10, 90), Rect(0, 94, 10, 104)},
    };
    for (const Case& c : cases) {
        Rect a;
        Rect b;
        SplitView::PaneFrames(c.orientation, c.proportion, c.width, c.height, &a, &b);
        EXPECT_EQ(a, c.first) << c.proportion;
        EXPECT_EQ(b, c.second) << c.proportion;
    }
}

class SplitWindowTest : public ToolkitTest {};

TEST_F(SplitWindowTest, PanesKeepTheirProportionWhenTheWindowIsResized)
{
    auto* window = new TestWindow(Rect(0, 0, 404, 300), "Split", 0);
    auto* split = new SplitView(window->Bounds(), "split", SplitView::kSideBySide, 0.25F);
    auto* left = new View(Rect(0, 0, 1, 1), "left", kFollowNone, 0);
    auto* right = new View(Rect(0, 0, 1, 1), "right", kFollowNone, 0);
    ASSERT_TRUE(split->SetPanes(left, right));
    EXPECT_FALSE(split->SetPanes(new View(Rect(), "x", 0, 0), nullptr));
    window->AddChild(split);
    window->Show();
    ASSERT_TRUE(RunIn(window, [&] {
        EXPECT_EQ(left->Frame(), Rect(0, 0, 100, 300));
        EXPECT_EQ(right->Frame(), Rect(104, 0, 404, 300));
    }));
    ASSERT_EQ(input::MoveResizeWindow(window, Rect(0, 0, 804, 500)), kOk);
    ASSERT_TRUE(RunIn(window, [] {}));
    ViewState state;
    ASSERT_TRUE(Display()->GetView(window->Token(), left->Token(), &state));
    EXPECT_EQ(state.frame, Rect(0, 0, 200, 500));
    ASSERT_TRUE(Display()->GetView(window->Token(), right->Token(), &state));
    EXPECT_EQ(state.windowFrame, Rect(204, 0, 804, 500));
}

TEST_F(SplitWindowTest, DraggedDividerSetsTheProportionThatResizingKeeps)
{
    auto* window = new TestWindow(Rect(0, 0, 404, 304), "Split", 0);
    auto* split = new SplitView(window->Bounds(), "split", SplitView::kStacked, 0.5F);
    auto* top = new View(Rect(0, 0, 1, 1), "top", kFollowNone, 0);
    auto* bottom = new View(Rect(0, 0, 1, 1), "bottom", kFollowNone, 0);
    ASSERT_TRUE(split->SetPanes(top, bottom));
    window->AddChild(split);
    window->Show();
    ViewState state;
    ASSERT_TRUE(RunIn(window, [] {}));
    ASSERT_TRUE(Display()->GetView(window->Token(), split->Token(), &state));
    EXPECT_EQ(state.kind, ViewKind::kSplitView);
    EXPECT_TRUE(state.stacked);
    EXPECT_EQ(state.divider, 150);
    EXPECT_NE(state.flags & kNavigable, 0U);  // Tab reaches the divider

    // Each drag: the extent the user asks for, the top pane's height and the divider after.
    struct Case {
        int32_t extent;
        float topHeight;
        float secondTop;
    };
    const Case cases[] = {
        {60, 60, 64},
        {240, 240, 244},
        // Past either end: a pane keeps a tenth of the room.
        {0, 30, 34},
        {-500, 30, 34},
        {100000, 270, 274},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(input::MoveDivider(split, c.extent), kOk);
        ASSERT_TRUE(RunIn(window, [&] {
            EXPECT_EQ(top->Frame(), Rect(0, 0, 404, c.topHeight)) << c.extent;
            EXPECT_EQ(bottom->Frame(), Rect(0, c.secondTop, 404, 304)) << c.extent;
        }));
        ASSERT_TRUE(Display()->GetView(window->Token(), split->Token(), &state));
        EXPECT_EQ(state.divider, c.topHeight) << c.extent;
    }

    // The proportion the drag left (a quarter) is kept when the window grows.
    ASSERT_EQ(input::MoveDivider(split, 75), kOk);
    ASSERT_EQ(input::MoveResizeWindow(window, Rect(0, 0, 404, 604)), kOk);
    ASSERT_TRUE(RunIn(window, [&] {
        EXPECT_FLOAT_EQ(split->Proportion(), 0.25F);
        EXPECT_EQ(top->Frame(), Rect(0, 0, 404, 150));
        EXPECT_EQ(bottom->Frame(), Rect(0, 154, 404, 604));
    }));
    ASSERT_TRUE(Display()->GetView(window->Token(), split->Token(), &state));
    EXPECT_EQ(state.divider, 150);
    // A divider message for a view that is not a split view changes nothing.
    EXPECT_EQ(input::MoveDivider(nullptr, 10), kErrBadValue);
}

class DesktopServicesTest : public ToolkitTest {};

TEST_F(DesktopServicesTest, ClipboardAndOutlineReachTheDisplay)
{
    // Before any window there is no display to reach.
    EXPECT_EQ(SetClipboardText("early"), kErrNoInit);
    EXPECT_EQ(ShowScreenOutline(Rect(0, 0, 10, 10)), kErrNoInit);

    auto* window = new TestWindow(Rect(0, 0, 100, 100), "Services");
    window->Show();
    ASSERT_EQ(SetClipboardText("vantrel-send 42 get Name"), kOk);
    EXPECT_EQ(Display()->ClipboardText(), "vantrel-send 42 get Name");

    ASSERT_EQ(ShowScreenOutline(Rect(40, 60, 240, 90)), kOk);
    HeadlessDisplay::Overlay overlay = Display()->LastOverlay();
    EXPECT_EQ(overlay.frame, Rect(40, 60, 240, 90));
    EXPECT_EQ(overlay.milliseconds, kScreenOutlineMs);
    EXPECT_EQ(overlay.count, 1U);
    // An empty or inverted frame outlines nothing; a time past the most is held to it.
    EXPECT_EQ(ShowScreenOutline(Rect(10, 10, 10, 50)), kErrBadValue);
    EXPECT_EQ(ShowScreenOutline(Rect(50, 50, 10, 10)), kErrBadValue);
    ASSERT_EQ(ShowScreenOutline(Rect(0, 0, 5, 5), 1000000), kOk);
    overlay = Display()->LastOverlay();
    EXPECT_EQ(overlay.milliseconds, kMaxScreenOutlineMs);
    EXPECT_EQ(overlay.count, 2U);
}

TEST_F(DesktopServicesTest, AWindowsShortcutsGoToTheDisplayAndComeBackAsInput)
{
    class ShortcutWindow : public TestWindow {
    public:
        using TestWindow::TestWindow;
        void DispatchMessage(Message* msg, Handler* target) override
        {
            int32_t type = 0;
            std::string text;
            if (msg->what == kInputMsg && msg->FindInt32("type", &type) == kOk &&
                type == InputEvent::kShortcut && msg->FindString("text", &text) == kOk)
                fPressed.push_back(text);
            TestWindow::DispatchMessage(msg, target);
        }
        std::vector<std::string> fPressed;  // window thread only
    };
    auto* window = new ShortcutWindow(Rect(0, 0, 100, 100), "Keys");
    window->SetShortcuts({"F5", "Ctrl+Shift+C"});
    window->Show();
    ASSERT_TRUE(RunIn(window, [] {}));
    HeadlessDisplay::Picture picture;
    ASSERT_TRUE(Display()->GetPicture(window->Token(), &picture));
    EXPECT_EQ(picture.state.shortcuts, (std::vector<std::string>{"F5", "Ctrl+Shift+C"}));

    InputEvent event;
    event.type = InputEvent::kShortcut;
    event.window = window->Token();
    event.text = "F5";
    ASSERT_EQ(PostInput(event), kOk);
    ASSERT_TRUE(
        RunIn(window, [&] { EXPECT_EQ(window->fPressed, std::vector<std::string>{"F5"}); }));
}

}  // namespace
}  // namespace zyl::test
