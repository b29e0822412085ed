// The model's geometry: resizing modes, the Send window's numbers, scroll views, coordinate
// conversion. Views outside a window need no display; the window cases run on the headless one.
#include <gtest/gtest.h>

#include "CaseName.h"
#include "ToolkitFixture.h"
#include "interface/Box.h"
#include "interface/Button.h"
#include "interface/MenuField.h"
#include "interface/PopUpMenu.h"
#include "interface/ScrollView.h"
#include "interface/TextView.h"
#include "interface/View.h"
#include "messaging/Message.h"

namespace zyl::test {
namespace {

// Checks frames to the unit, first on bare views and then on a whole window with its display. A
// view's frame is in its parent's coordinates and its bounds start at (0, 0); when a parent
// changes size, the difference passes down the tree through the children's resizing modes. Bare
// views are laid out within the call, in the test's thread. Once a window is shown, changes and
// checks of the model go through RunIn in its thread, and the display's copy is compared
// afterwards, in both parent and window coordinates.
struct ResizeCase {
    const char* name;
    uint32_t mode;
    // Changes of the parent's width and height, not its new size.
    float dw, dh;
    Rect expected;  // the child's frame after the parent's change
};

// The child starts at (10, 20, 40, 60) in a 100 x 100 parent.
const ResizeCase kResizeCases[] = {
    {"all grows", kFollowAll, 20, 30, {10, 20, 60, 90}},
    {"all shrinks", kFollowAll, -5, -10, {10, 20, 35, 50}},
    {"left-top grows", kFollowLeftTop, 20, 30, {10, 20, 40, 60}},
    {"left-top shrinks", kFollowLeftTop, -5, -10, {10, 20, 40, 60}},
    {"right-bottom grows", kFollowRightBottom, 20, 30, {30, 50, 60, 90}},
    {"right-bottom shrinks", kFollowRightBottom, -5, -10, {5, 10, 35, 50}},
    {"left-right-bottom grows", kFollowLeftRightBottom, 20, 30, {10, 50, 60, 90}},
    {"left-right-bottom shrinks", kFollowLeftRightBottom, -5, -10, {10, 10, 35, 50}},
    {"none grows", kFollowNone, 20, 30, {10, 20, 40, 60}},
    {"none shrinks", kFollowNone, -5, -10, {10, 20, 40, 60}},
    {"all, width only", kFollowAll, 7, 0, {10, 20, 47, 60}},
    {"right-bottom, height only", kFollowRightBottom, 0, 30, {10, 50, 40, 90}},
};

class ResizeTest : public ::testing::TestWithParam<ResizeCase> {};

// A size change moves the edges that the mode ties to the parent's right or bottom, and the others
// stay. With 20 by 30 more, right-bottom moves all four edges, from (10, 20, 40, 60) to (30, 50,
// 60, 90); left-right-bottom keeps the left edge, so the child grows wider by 20 and moves down by
// 30.
TEST_P(ResizeTest, ChildFollowsItsParent)
{
    const ResizeCase& c = GetParam();
    View parent(Rect(0, 0, 100, 100), "parent", kFollowNone, 0);
    auto* child = new View(Rect(10, 20, 40, 60), "child", c.mode, 0);
    ASSERT_TRUE(parent.AddChild(child));
    parent.ResizeBy(c.dw, c.dh);
    EXPECT_EQ(child->Frame(), c.expected);
    // Back to the first size: every mode is its own inverse.
    parent.ResizeBy(-c.dw, -c.dh);
    EXPECT_EQ(child->Frame(), Rect(10, 20, 40, 60));
}

INSTANTIATE_TEST_SUITE_P(Modes, ResizeTest, ::testing::ValuesIn(kResizeCases), CaseName());

TEST(ResizeNesting, GrandchildrenFollowOnlyWhenTheirParentChangesSize)
{
    View root(Rect(0, 0, 100, 100), "root", kFollowNone, 0);
    auto* all = new View(Rect(0, 0, 100, 100), "all", kFollowAll, 0);
    auto* mover = new View(Rect(0, 80, 100, 100), "mover", kFollowLeftRightBottom, 0);
    auto* corner = new View(Rect(90, 0, 100, 10), "corner", kFollowRightBottom, 0);
    auto* fixed = new View(Rect(0, 0, 10, 10), "fixed", kFollowRightBottom, 0);
    root.AddChild(all);
    all->AddChild(mover);
    mover->AddChild(corner);  // mover changes width: corner moves right
    auto* holder = new View(Rect(0, 0, 50, 50), "holder", kFollowLeftTop, 0);
    all->AddChild(holder);
    holder->AddChild(fixed);  // holder never changes size: fixed stays

    // The full-size child takes the whole change and becomes 140 by 110. The mover keeps its
    // height of 20, so it goes down by 10 and grows wider by 40; its corner view therefore moves
    // right from 90 to 130 but not down.
    root.ResizeBy(40, 10);
    EXPECT_EQ(all->Frame(), Rect(0, 0, 140, 110));
    EXPECT_EQ(mover->Frame(), Rect(0, 90, 140, 110));
    EXPECT_EQ(corner->Frame(), Rect(130, 0, 140, 10));
    EXPECT_EQ(fixed->Frame(), Rect(0, 0, 10, 10));
}

TEST(ViewGeometry, BoundsFrameAndMoves)
{
    View v(Rect(5, 6, 25, 46), "v", kFollowNone, 0);
    // Bounds have the frame's size with the origin at zero: 25 - 5 = 20 wide and 46 - 6 = 40 high.
    EXPECT_EQ(v.Bounds(), Rect(0, 0, 20, 40));
    v.ResizeTo(30, 10);
    EXPECT_EQ(v.Frame(), Rect(5, 6, 35, 16));
    v.MoveTo(100, 200);
    EXPECT_EQ(v.Frame(), Rect(100, 200, 130, 210));
    v.MoveBy(-1, 1);
    v.ResizeBy(2, 3);
    // The move gives (99, 201, 129, 211); the resize then adds 2 and 3 to the right and bottom
    // edges alone.
    EXPECT_EQ(v.Frame(), Rect(99, 201, 131, 214));
}

TEST(ViewGeometry, ConvertToWindowAddsEveryAncestorsOrigin)
{
    View root(Rect(10, 20, 300, 300), "root", kFollowNone, 0);
    auto* mid = new View(Rect(5, 5, 100, 100), "mid", kFollowNone, 0);
    auto* leaf = new View(Rect(1, 2, 11, 12), "leaf", kFollowNone, 0);
    root.AddChild(mid);
    mid->AddChild(leaf);
    // The origins add up to 10 + 5 + 1 = 16 and 20 + 5 + 2 = 27; the size of 10 by 10 is kept. The
    // topmost view's own origin counts too.
    EXPECT_EQ(leaf->ConvertToWindow(leaf->Bounds()), Rect(16, 27, 26, 37));
}

TEST(ScrollViewGeometry, BarAndBorderLieInsideTheScrollViewsFrame)
{
    auto* text = new TextView(Rect(15, 120, 400, 290), "textview", Rect(2, 2, 385, 170), kFollowAll,
                              kWillDraw);
    // The scroll view is built around the target's frame: the border adds 1 on every side and the
    // vertical bar 14 on the right, so the right edge goes from 400 to 415 and the bottom from 290
    // to 291.
    ScrollView scroller("scroller", text, kFollowLeftRightBottom, 0, false, true, kFancyBorder);
    EXPECT_EQ(scroller.Frame(), Rect(14, 119, 415, 291));
    EXPECT_EQ(scroller.Target(), text);
    EXPECT_EQ(text->Parent(), &scroller);
    // The target keeps its size and sits inside the border, so its content stays in place.
    EXPECT_EQ(text->Frame(), Rect(1, 1, 386, 171));
    EXPECT_EQ(scroller.ConvertToWindow(text->Frame()), Rect(15, 120, 400, 290));

    auto* plain = new View(Rect(0, 0, 50, 50), "plain", kFollowAll, 0);
    // Without a border, the two bars alone add to the size: 50 + 14 = 64 in either direction.
    ScrollView both("both", plain, kFollowAll, 0, true, true, kNoBorder);
    EXPECT_EQ(both.Frame(), Rect(0, 0, 64, 64));
    both.ResizeBy(10, 20);  // the target follows all sides inside it
    EXPECT_EQ(plain->Frame(), Rect(0, 0, 60, 70));
}

// The Send window of the tool, built with the toolkit: its numbers at the first size and
// after one row was added (the window grew by 30 and the box was resized by code).
class SendWindowGeometry : public ToolkitTest {};

TEST_F(SendWindowGeometry, FollowsTheLayoutRulesToTheUnit)
{
    auto* window = new TestWindow(Rect(120, 100, 550, 400), "Send");
    // The window's frame is in screen coordinates while its bounds start at zero: 550 - 120 = 430
    // wide and 400 - 100 = 300 high.
    const Rect b = window->Bounds();
    ASSERT_EQ(b, Rect(0, 0, 430, 300));
    auto* root = new View(b, "SendView", kFollowAll, kWillDraw);
    window->AddChild(root);

    // Laid out from the window's edges: right 430 - 15 = 415 and bottom 300 - 220 = 80, so the box
    // is 400 by 50.
    auto* box = new Box(Rect(b.left + 15, b.top + 30, b.right - 15, b.bottom - 220), "Box",
                        kFollowLeftTop, kWillDraw | kNavigableJump | kFrameEvents, kFancyBorder);
    box->SetLabel("Specifiers");
    root->AddChild(box);
    // The buttons are placed in the box's own coordinates, so its bounds are the base and not its
    // frame: the bottom is 50, and the buttons run from 20 to 40.
    const Rect bb = box->Bounds();
    auto* add = new Button(Rect(bb.left + 5, bb.bottom - 30, bb.left + 45, bb.bottom - 10), "add",
                           "Add", new Message(kAddSpecMsg), kFollowRightBottom);
    auto* remove = new Button(Rect(bb.left + 55, bb.bottom - 30, bb.left + 110, bb.bottom - 10),
                              "remove", "Remove", new Message(kRemoveSpecMsg), kFollowRightBottom);
    box->AddChild(add);
    box->AddChild(remove);
    auto* menu = new Menu("MessageTypeMenu");
    auto* field = new MenuField(Rect(15, 5, 215, 20), "MenuField", "Message Type:", menu);
    field->SetDivider(75);
    root->AddChild(field);
    auto* send = new Button(Rect(b.right - 85, b.top + 87, b.right - 25, b.top + 107), "send",
                            "Send", new Message(kSendMsg), kFollowRightBottom);
    root->AddChild(send);
    auto* text = new TextView(Rect(15, 120, 400, 290), "textview", Rect(2, 2, 385, 170), kFollowAll,
                              kWillDraw);
    text->MakeEditable(false);
    auto* scroller =
        new ScrollView("scroller", text, kFollowLeftRightBottom, 0, false, true, kFancyBorder);
    root->AddChild(scroller);

    EXPECT_EQ(box->Frame(), Rect(15, 30, 415, 80));
    EXPECT_EQ(add->Frame(), Rect(5, 20, 45, 40));
    EXPECT_EQ(remove->Frame(), Rect(55, 20, 110, 40));
    EXPECT_EQ(send->Frame(), Rect(345, 87, 405, 107));
    const Rect scrollerBefore = scroller->Frame();

    window->Show();
    ASSERT_TRUE(RunIn(window, [&] {
        window->ResizeBy(0, 30);
        const Rect nb = root->Bounds();
        // The box follows left and top, so the window's growth leaves it 50 high and the code has
        // to resize it: 415 - 15 = 400 by 110 - 30 = 80. Its two buttons then follow its bottom
        // edge down by 30.
        box->ResizeTo((nb.right - 15) - (nb.left + 15), (nb.bottom - 220) - (nb.top + 30));
    }));
    ASSERT_TRUE(RunIn(window, [&] {
        EXPECT_EQ(window->Bounds(), Rect(0, 0, 430, 330));
        EXPECT_EQ(root->Frame(), Rect(0, 0, 430, 330));
        EXPECT_EQ(box->Frame(), Rect(15, 30, 415, 110));
        EXPECT_EQ(add->Frame(), Rect(5, 50, 45, 70));
        EXPECT_EQ(remove->Frame(), Rect(55, 50, 110, 70));
        EXPECT_EQ(send->Frame(), Rect(345, 117, 405, 137));
        EXPECT_EQ(field->Frame(), Rect(15, 5, 215, 20));
        // The scroll view has moved without changing size, so its target has nothing to follow and
        // keeps its frame.
        EXPECT_EQ(scroller->Frame(), scrollerBefore.OffsetByCopy(0, 30));
        EXPECT_EQ(text->Frame(), Rect(1, 1, 386, 171));
    }));

    // The display got the same numbers, converted to window coordinates.
    ViewState shown;
    ASSERT_TRUE(Display()->GetView(window->Token(), add->Token(), &shown));
    EXPECT_EQ(shown.frame, Rect(5, 50, 45, 70));
    // The box's origin (15, 30) is added to the button's frame: 5 + 15 = 20 and 50 + 30 = 80.
    EXPECT_EQ(shown.windowFrame, Rect(20, 80, 60, 100));
    EXPECT_EQ(shown.parent, box->Token());
    HeadlessDisplay::Picture picture;
    ASSERT_TRUE(Display()->GetPicture(window->Token(), &picture));
    // Growing keeps the top left corner in place on the screen; the bottom goes from 400 to 430.
    EXPECT_EQ(picture.state.frame, Rect(120, 100, 550, 430));
    EXPECT_EQ(picture.state.title, "Send");
    // The root, the box and its two buttons, the menu field, the send button, the scroll view and
    // its text view; the scroll bar adds none.
    EXPECT_EQ(picture.views.size(), 8u);

    // Removing the row: everything is back where it started.
    ASSERT_TRUE(RunIn(window, [&] {
        window->ResizeBy(0, -30);
        // The box again needs its own step, or it would stay 80 high in the smaller window with
        // its buttons 30 too low.
        box->ResizeTo(400, 50);
    }));
    ASSERT_TRUE(RunIn(window, [&] {
        EXPECT_EQ(box->Frame(), Rect(15, 30, 415, 80));
        EXPECT_EQ(add->Frame(), Rect(5, 20, 45, 40));
        EXPECT_EQ(send->Frame(), Rect(345, 87, 405, 107));
        EXPECT_EQ(scroller->Frame(), scrollerBefore);
    }));
    EXPECT_EQ(Display()->Faults(), 0u);
}

TEST_F(SendWindowGeometry, ResizeFromCodeWorksDespiteNotResizable)
{
    auto* window = new TestWindow(Rect(100, 80, 260, 280), "Vantrel", kNotZoomable | kNotResizable);
    auto* list = new View(window->Bounds(), "ScriptView", kFollowAll, kWillDraw);
    window->AddChild(list);
    window->ResizeBy(10, -20);  // before Show: the creating thread changes the model
    // The right edge goes from 260 to 270 and the bottom from 280 to 260; the list follows all
    // sides, so it changes from 160 by 200 to 170 by 180.
    EXPECT_EQ(window->Frame(), Rect(100, 80, 270, 260));
    EXPECT_EQ(list->Frame(), Rect(0, 0, 170, 180));
    window->MoveTo(0, 0);
    EXPECT_EQ(window->Frame(), Rect(0, 0, 170, 180));
}

}  // namespace
}  // namespace zyl::test
