// The Send window's layout on the headless display: the window and every child at opening,
// and what adding and removing rows does to the window, the box, the rows and the buttons.
// Rows are added in the building thread before the window is shown (the model allows that),
// and through the buttons in the window's own thread once it is shown.
#include <string>
#include <vector>

#include "PanelFixture.h"
#include "interface/Input.h"

namespace sendpanel_test {
namespace {

using zyl::Rect;

// Expected as both the view colour and the low colour of the content view and of a row, so a new
// background colour has to be changed here too.
constexpr zyl::Color kGrey{200, 200, 200, 255};

TEST_F(PanelTest, WindowOpensAtPanelRectWithOneContentView)
{
    // This messenger stays on the test's stack. Open hands the window a heap copy, so the target
    // check further down compares messengers by value, not by address.
    zyl::Messenger target(4242);
    SendPanel* panel = Open(target);

    // Pins the fixture's constant to plain numbers first, because later tests compare frames with
    // kPanelRect alone. Sides are left, top, right, bottom: 550 - 120 = 430 and 400 - 100 = 300
    // give the bounds checked below.
    EXPECT_EQ(kPanelRect, Rect(120, 100, 550, 400));
    EXPECT_EQ(panel->Frame(), kPanelRect);
    EXPECT_EQ(panel->Bounds(), Rect(0, 0, 430, 300));
    EXPECT_EQ(panel->Title(), "Send");
    EXPECT_EQ(panel->Kind(), zyl::kTitledWindow);
    EXPECT_EQ(panel->Flags(), uint32_t(zyl::kNotZoomable | zyl::kNotResizable));
    EXPECT_EQ(panel->Workspace(), zyl::kCurrentWorkspace);
    EXPECT_TRUE(panel->IsHidden()) << "the constructor must not show the window";

    // Stops the test unless there is exactly one child, so that ChildAt(0) below is the whole
    // content of the window.
    ASSERT_EQ(panel->CountChildren(), 1);
    SendView* view = dynamic_cast<SendView*>(panel->ChildAt(0));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Name(), "SendView");
    EXPECT_EQ(view->Frame(), Rect(0, 0, 430, 300));
    EXPECT_EQ(view->ResizingMode(), uint32_t(zyl::kFollowAll));
    EXPECT_EQ(view->Flags(), uint32_t(zyl::kWillDraw));
    EXPECT_EQ(view->ViewColor(), kGrey);
    EXPECT_EQ(view->LowColor(), kGrey);
    ASSERT_NE(view->Target(), nullptr);
    EXPECT_EQ(*view->Target(), target);
    EXPECT_TRUE(view->Rows().empty());
}

TEST_F(PanelTest, SecondWindowOpensOnTopOfTheFirst)
{
    SendPanel* first = Open();
    SendPanel* second = Open();
    EXPECT_EQ(first->Frame(), second->Frame());
    // Snapshot starts at the window's children and leaves out the window's own frame, which is why
    // the frames are compared separately above.
    EXPECT_EQ(Snapshot(first), Snapshot(second));
}

// One expected child of the content view. The name also labels the trace, so a failure inside the
// loop says which child it belongs to.
struct ChildCase {
    const char* name;
    Rect frame;
    uint32_t resizing;
    uint32_t flags;
};

// The order is part of the contract: CommandField in the fixture takes the content view's child at
// index 1 as the command menu's field, so moving a child breaks the helpers as well as this test.
TEST_F(PanelTest, ContentChildrenStandInOrderWithTheirFramesAndModes)
{
    SendPanel* panel = Open();
    SendView* view = ContentOf(panel);
    ASSERT_NE(view, nullptr);

    const ChildCase cases[] = {
        {"Box", Rect(15, 30, 415, 80), zyl::kFollowLeftTop,
         zyl::kWillDraw | zyl::kNavigableJump | zyl::kFrameEvents},
        {"MenuField", Rect(15, 5, 215, 20), zyl::kFollowLeftTop, zyl::kWillDraw | zyl::kNavigable},
        {"send", Rect(345, 87, 405, 107), zyl::kFollowRightBottom,
         zyl::kWillDraw | zyl::kNavigable},
        // The scroll view is the transcript's frame grown by the border and the bar.
        {"scroller", Rect(14, 119, 415, 291), zyl::kFollowLeftRightBottom, 0},
    };
    // Fails on a missing or an extra child, and keeps the loop from dereferencing a child that
    // does not exist.
    ASSERT_EQ(view->CountChildren(), int32_t(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const zyl::View* child = view->ChildAt(int32_t(i));
        EXPECT_EQ(child->Name(), cases[i].name);
        EXPECT_EQ(child->Frame(), cases[i].frame);
        EXPECT_EQ(child->ResizingMode(), cases[i].resizing);
        EXPECT_EQ(child->Flags(), cases[i].flags);
    }
}

TEST_F(PanelTest, BoxHoldsOnlyAddAndRemoveWithRemoveDisabled)
{
    SendPanel* panel = Open();
    SendView* view = ContentOf(panel);
    auto* box = Find<zyl::Box>(panel, "Box");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Label(), std::string("Specifiers"));
    EXPECT_EQ(box->Border(), zyl::kFancyBorder);
    // The two buttons are the box's first children. ExpectLayoutForRows relies on this when it
    // looks for row k at child index 2 + k.
    ASSERT_EQ(box->CountChildren(), 2);

    // Frames are in the box's own coordinates, not the window's. Remove starts disabled because
    // there is no row to take away yet.
    struct ButtonCase {
        const char* name;
        const char* label;
        uint32_t command;
        Rect frame;
        bool enabled;
    } const cases[] = {
        {"add", "Add", zyl::kAddSpecMsg, Rect(5, 20, 45, 40), true},
        {"remove", "Remove", zyl::kRemoveSpecMsg, Rect(55, 20, 110, 40), false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Taken by index rather than by name, so the order of the buttons is checked along with
        // their type.
        auto* button = dynamic_cast<zyl::Button*>(box->ChildAt(int32_t(i)));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->Name(), cases[i].name);
        EXPECT_EQ(button->Label(), std::string(cases[i].label));
        EXPECT_EQ(button->Command(), cases[i].command);
        ASSERT_NE(button->GetMessage(), nullptr);
        EXPECT_TRUE(button->GetMessage()->IsEmpty()) << "the message carries its what code only";
        EXPECT_EQ(button->Frame(), cases[i].frame);
        EXPECT_EQ(button->IsEnabled(), cases[i].enabled);
        EXPECT_EQ(button->ResizingMode(), uint32_t(zyl::kFollowRightBottom));
        EXPECT_EQ(button->Flags(), uint32_t(zyl::kWillDraw | zyl::kNavigable));
        // The buttons sit in the box but must send to the content view, which is the one that adds
        // and removes rows.
        EXPECT_EQ(button->Target(), view);
    }
}

// The label and the what code expected of one menu item; its position in the list is its expected
// index in the menu.
struct ItemCase {
    const char* label;
    uint32_t command;
};

// The items of `menu` in order: each with its label, its command as the what code of a message
// that carries nothing else, no shortcut and `target` (null: none of its own); only the first
// is marked.
void ExpectItems(zyl::Menu* menu, const std::vector<ItemCase>& items, const zyl::Handler* target)
{
    // A failed ASSERT leaves only this helper, not the calling test, so the caller's later checks
    // still run.
    ASSERT_EQ(menu->CountItems(), int32_t(items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(items[i].label);
        zyl::MenuItem* item = menu->ItemAt(int32_t(i));
        EXPECT_EQ(item->Label(), std::string(items[i].label));
        EXPECT_EQ(item->Command(), items[i].command);
        ASSERT_NE(item->GetMessage(), nullptr);
        EXPECT_TRUE(item->GetMessage()->IsEmpty());
        EXPECT_EQ(item->Shortcut(), 0);
        // Compares addresses: the very same handler is required, and null stands for an item
        // without a target of its own.
        EXPECT_EQ(item->Target(), target);
        // Exactly one item may be marked, so the first entry of the expected list is also the
        // menu's opening choice.
        EXPECT_EQ(item->IsMarked(), i == 0);
    }
}

TEST_F(PanelTest, CommandMenuListsTheSevenCommandsWithTheFirstMarked)
{
    SendPanel* panel = Open();
    SendView* view = ContentOf(panel);
    zyl::MenuField* field = CommandField(panel);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->Label(), std::string("Message Type:"));
    EXPECT_EQ(field->Divider(), 75);
    // The field shows the label of the marked item, so at opening it has to match the first entry
    // in the list below.
    EXPECT_EQ(field->FieldText(), "ZYL_GET_PROPERTY");

    zyl::Menu* menu = field->Menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu, view->CommandMenu());
    EXPECT_EQ(menu->Name(), std::string("MessageTypeMenu"));
    EXPECT_EQ(menu->Layout(), zyl::kItemsInColumn);
    EXPECT_TRUE(menu->IsLabelFromMarked());
    EXPECT_TRUE(menu->IsRadioMode());

    // The codes are written as numbers instead of library constants, so a constant that changes
    // its value makes this test fail. The null at the end says that the items have no target of
    // their own.
    ExpectItems(menu,
                {
                    {"ZYL_GET_PROPERTY", 0x50474554},
                    {"ZYL_SET_PROPERTY", 0x50534554},
                    {"ZYL_CREATE_PROPERTY", 0x50435254},
                    {"ZYL_DELETE_PROPERTY", 0x5044454c},
                    {"ZYL_COUNT_PROPERTIES", 0x50434e54},
                    {"ZYL_EXECUTE_PROPERTY", 0x50455845},
                    {"ZYL_GET_SUPPORTED_SUITES", 0x53554954},
                },
                nullptr);
}

TEST_F(PanelTest, SendButtonAndTranscript)
{
    SendPanel* panel = Open();
    SendView* view = ContentOf(panel);

    auto* send = Find<zyl::Button>(panel, "send");
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->Label(), std::string("Send"));
    EXPECT_EQ(send->Command(), zyl::kSendMsg);
    EXPECT_EQ(send->Target(), view);
    EXPECT_TRUE(send->IsEnabled());

    auto* scroller = Find<zyl::ScrollView>(panel, "scroller");
    ASSERT_NE(scroller, nullptr);
    EXPECT_TRUE(scroller->HasVerticalBar());
    EXPECT_FALSE(scroller->HasHorizontalBar());
    EXPECT_EQ(scroller->Border(), zyl::kFancyBorder);
    // The scroll view reports a vertical bar, yet its only child is the transcript, so the bar is
    // not counted among the children.
    ASSERT_EQ(scroller->CountChildren(), 1);

    auto* transcript = dynamic_cast<zyl::TextView*>(scroller->ChildAt(0));
    ASSERT_NE(transcript, nullptr);
    EXPECT_EQ(transcript, view->Transcript());
    EXPECT_EQ(transcript->Name(), "textview");
    // Its frame as the content view sees it, and its text rectangle.
    EXPECT_EQ(transcript->ConvertToWindow(transcript->Bounds()), Rect(15, 120, 400, 290));
    // In the text view's own coordinates. The view is 400 - 15 = 385 wide and 290 - 120 = 170
    // high, so the text is inset by 2 at the left and top and reaches the view's right and bottom
    // edges.
    EXPECT_EQ(transcript->TextRect(), Rect(2, 2, 385, 170));
    EXPECT_EQ(transcript->ResizingMode(), uint32_t(zyl::kFollowAll));
    EXPECT_EQ(transcript->Flags(), uint32_t(zyl::kWillDraw));
    EXPECT_FALSE(transcript->IsEditable());
    EXPECT_EQ(transcript->TextLength(), 0);
}

// The geometry the window must have with n rows.
void ExpectLayoutForRows(SendPanel* panel, int n)
{
    SCOPED_TRACE("with " + std::to_string(n) + " rows");
    // Each row adds 30 to the height. With n = 2, grow is 60: the window's bottom goes from 400 to
    // 460, the box's from 80 to 140, and Send moves from 87-107 to 147-167.
    const float grow = 30.0f * float(n);
    SendView* view = dynamic_cast<SendView*>(panel->FindView("SendView"));
    ASSERT_NE(view, nullptr);
    // Must hold before the loop at the end, which indexes Rows() up to n - 1.
    ASSERT_EQ(view->Rows().size(), size_t(n));

    // Only the bottom edge moves. The window, the content view and the box get taller, while their
    // left, top and right edges stay where they were at opening.
    EXPECT_EQ(panel->Frame(), Rect(120, 100, 550, 400 + grow));
    EXPECT_EQ(view->Frame(), Rect(0, 0, 430, 300 + grow));
    zyl::View* box = panel->FindView("Box");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Frame(), Rect(15, 30, 415, 80 + grow));
    // The command menu's field lies above the box and must not move, whatever the number of rows.
    EXPECT_EQ(CommandField(panel)->Frame(), Rect(15, 5, 215, 20));
    // Send and the scroller lie below the box, so their top and bottom edges shift by the same
    // amount: they move but keep their size.
    EXPECT_EQ(panel->FindView("send")->Frame(), Rect(345, 87 + grow, 405, 107 + grow));
    EXPECT_EQ(panel->FindView("scroller")->Frame(), Rect(14, 119 + grow, 415, 291 + grow));
    // Relative to the box, whose top stays at 30. The buttons therefore move down with the box's
    // bottom edge and stay below the last row.
    EXPECT_EQ(panel->FindView("add")->Frame(), Rect(5, 20 + grow, 45, 40 + grow));
    EXPECT_EQ(panel->FindView("remove")->Frame(), Rect(55, 20 + grow, 110, 40 + grow));
    auto* remove = dynamic_cast<zyl::Control*>(panel->FindView("remove"));
    EXPECT_EQ(remove->IsEnabled(), n > 0);

    // The box holds the two buttons and then the rows, top to bottom.
    ASSERT_EQ(box->CountChildren(), 2 + n);
    // Row k spans 15 + 30k to 35 + 30k, so rows are 20 high with a gap of 10: row 0 is at 15-35,
    // row 1 at 45-65. With two rows the buttons start at 80, which is 15 below the last row.
    for (int k = 0; k < n; ++k) {
        SpecView* row = view->Rows()[size_t(k)];
        EXPECT_EQ(box->ChildAt(2 + k), row);
        EXPECT_EQ(row->Frame(), Rect(5, 15 + 30.0f * float(k), 395, 35 + 30.0f * float(k)))
            << "row " << k;
    }
}

TEST_F(PanelTest, FirstAddGrowsTheWindowAndPlacesTheRow)
{
    SendPanel* panel = Open();
    SendView* view = ContentOf(panel);
    view->AddSpecView();

    // The one-row layout in plain numbers. The call to ExpectLayoutForRows at the end checks the
    // same state by formula, so an error in the formula itself shows up here.
    EXPECT_EQ(panel->Bounds(), Rect(0, 0, 430, 330));
    EXPECT_EQ(panel->FindView("Box")->Frame(), Rect(15, 30, 415, 110));
    ASSERT_EQ(view->Rows().size(), 1u);
    EXPECT_EQ(view->Rows()[0]->Frame(), Rect(5, 15, 395, 35));
    EXPECT_EQ(panel->FindView("add")->Frame(), Rect(5, 50, 45, 70));
    EXPECT_EQ(panel->FindView("remove")->Frame(), Rect(55, 50, 110, 70));
    EXPECT_TRUE(Find<zyl::Control>(panel, "remove")->IsEnabled());
    EXPECT_EQ(panel->FindView("send")->Frame(), Rect(345, 117, 405, 137));
    // A new row takes the focus in its property field, ready for typing.
    EXPECT_EQ(panel->CurrentFocus(), view->Rows()[0]->PropertyField());
    ExpectLayoutForRows(panel, 1);
}

TEST_F(PanelTest, RowHoldsItsThreeControls)
{
    SendPanel* panel = Open();
    SendView* view = ContentOf(panel);
    view->AddSpecView();
    ASSERT_EQ(view->Rows().size(), 1u);
    SpecView* row = view->Rows()[0];

    EXPECT_EQ(row->Name(), "SpecView");
    // The size matches the row's frame in the box: 395 - 5 = 390 wide and 35 - 15 = 20 high.
    EXPECT_EQ(row->Bounds(), Rect(0, 0, 390, 20));
    EXPECT_EQ(row->ResizingMode(), uint32_t(zyl::kFollowNone));
    EXPECT_EQ(row->Flags(), uint32_t(zyl::kWillDraw));
    EXPECT_EQ(row->ViewColor(), kGrey);
    EXPECT_EQ(row->LowColor(), kGrey);

    // Added in this order: property field, value field, kind field.
    struct ControlCase {
        const char* name;
        zyl::View* control;
        Rect frame;
    } const cases[] = {
        {"Text2", row->PropertyField(), Rect(0, 2, 120, 20)},
        {"Text1", row->ValueField(), Rect(260, 2, 380, 20)},
        {"MenuField", row->KindField(), Rect(125, 0, 255, 15)},
    };
    // Child order differs from the order on screen: the value field is the second child but stands
    // rightmost at 260, while the kind field, added last, sits between the two text fields at 125.
    ASSERT_EQ(row->CountChildren(), 3);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(row->ChildAt(int32_t(i)), cases[i].control);
        EXPECT_EQ(cases[i].control->Name(), cases[i].name);
        EXPECT_EQ(cases[i].control->Frame(), cases[i].frame);
        EXPECT_EQ(cases[i].control->ResizingMode(), uint32_t(zyl::kFollowLeftTop));
        EXPECT_EQ(cases[i].control->Flags(), uint32_t(zyl::kWillDraw | zyl::kNavigable));
        EXPECT_EQ(dynamic_cast<zyl::Control*>(cases[i].control)->Label(), std::string());
    }
    for (zyl::TextControl* text : {row->PropertyField(), row->ValueField()}) {
        EXPECT_EQ(text->Divider(), 0);
        EXPECT_EQ(text->TextLength(), 0);
        // Neither text field carries a message, so they have nothing to send when their text
        // changes.
        EXPECT_EQ(text->GetMessage(), nullptr);
    }

    zyl::MenuField* kind = row->KindField();
    EXPECT_EQ(kind->Divider(), 0);
    EXPECT_EQ(kind->FieldText(), "ZYL_DIRECT_SPECIFIER");
    zyl::Menu* popUp = kind->Menu();
    ASSERT_NE(popUp, nullptr);
    EXPECT_EQ(popUp->Name(), std::string("PopUp"));
    EXPECT_TRUE(popUp->IsRadioMode());
    EXPECT_TRUE(popUp->IsLabelFromMarked());
    EXPECT_EQ(popUp->Layout(), zyl::kItemsInColumn);
    EXPECT_EQ(popUp->GetFont(), zyl::kPlainFont);
    // The codes do not follow the item order: the item at index 2 has code 6, and the one at index
    // 3 has code 3. An item's index must therefore not be used as its kind. The items target the
    // row they belong to.
    ExpectItems(popUp,
                {
                    {"ZYL_DIRECT_SPECIFIER", 1},
                    {"ZYL_INDEX_SPECIFIER", 2},
                    {"ZYL_NAME_SPECIFIER", 6},
                    {"ZYL_REVERSE_INDEX_SPECIFIER", 3},
                    {"ZYL_RANGE_SPECIFIER", 4},
                    {"ZYL_REVERSE_RANGE_SPECIFIER", 5},
                    {"ZYL_ID_SPECIFIER", 7},
                },
                row);
    // Follows from the marked first item: an untouched row counts as a direct specifier.
    EXPECT_EQ(row->Kind(), zyl::kDirectSpecifier);
}

TEST_F(PanelTest, SecondAddGoesBelowTheFirstAndTakesTheFocus)
{
    SendPanel* panel = Open();
    SendView* view = ContentOf(panel);
    view->AddSpecView();
    view->AddSpecView();
    ASSERT_EQ(view->Rows().size(), 2u);
    EXPECT_EQ(view->Rows()[1]->Frame(), Rect(5, 45, 395, 65));
    // Height is bottom minus top. Two rows put the box's bottom at 80 + 60 = 140, and 140 - 30 =
    // 110.
    EXPECT_EQ(panel->FindView("Box")->Frame().Height(), 110);
    EXPECT_EQ(panel->CurrentFocus(), view->Rows()[1]->PropertyField());
    ExpectLayoutForRows(panel, 2);
}

TEST_F(PanelTest, RemoveTakesTheNewestRowAndLeavesTheOthersAsTheyWere)
{
    SendPanel* panel = Open();
    SendView* view = ContentOf(panel);
    view->AddSpecView();
    // Kept so that after the removal the surviving row can be compared by address: it must be the
    // same object, not a new one with the same contents.
    SpecView* first = view->Rows()[0];
    first->PropertyField()->SetText("Window");
    first->ValueField()->SetText("0");
    // Index 1 is the index specifier. In radio mode marking it unmarks the direct one, so the row
    // now differs from a fresh row in all three controls.
    first->KindField()->Menu()->ItemAt(1)->SetMarked(true);
    view->AddSpecView();
    view->Rows()[1]->PropertyField()->SetText("Title");

    view->RemoveSpecView();
    ASSERT_EQ(view->Rows().size(), 1u);
    EXPECT_EQ(view->Rows()[0], first);
    EXPECT_EQ(first->Frame(), Rect(5, 15, 395, 35));
    EXPECT_EQ(first->PropertyField()->Text(), std::string("Window"));
    EXPECT_EQ(first->ValueField()->Text(), std::string("0"));
    EXPECT_EQ(first->Kind(), zyl::kIndexSpecifier);
    EXPECT_EQ(first->KindField()->FieldText(), "ZYL_INDEX_SPECIFIER");
    EXPECT_EQ(panel->FindView("Text2"), first->PropertyField()) << "the removed row is gone";
    ExpectLayoutForRows(panel, 1);
}

TEST_F(PanelTest, RemovingTheOnlyRowGivesBackTheOpeningLayout)
{
    SendPanel* panel = Open();
    SendView* view = ContentOf(panel);
    // A snapshot holds copied values, not pointers to views, so it can still be compared after
    // rows have come and gone.
    const std::vector<ViewShape> opening = Snapshot(panel);
    view->AddSpecView();
    view->RemoveSpecView();
    EXPECT_EQ(Snapshot(panel), opening);
    EXPECT_EQ(panel->Frame(), kPanelRect);
    EXPECT_FALSE(Find<zyl::Control>(panel, "remove")->IsEnabled());
    EXPECT_EQ(panel->FindView("SpecView"), nullptr);
}

TEST_F(PanelTest, RemoveWithoutRowsChangesNothing)
{
    SendPanel* panel = Open();
    SendView* view = ContentOf(panel);
    const std::vector<ViewShape> opening = Snapshot(panel);
    // Calls the view directly, because Remove is disabled without rows and a click on it would
    // never get this far.
    view->RemoveSpecView();
    EXPECT_EQ(Snapshot(panel), opening);
    EXPECT_EQ(panel->Frame(), kPanelRect);
}

TEST_F(PanelTest, LayoutFollowsTheRowCountUpAndDown)
{
    // Six rows make the window 180 taller, so its bottom edge goes from 400 to 580 and back.
    constexpr int kRows = 6;
    SendPanel* panel = Open();
    SendView* view = ContentOf(panel);
    const std::vector<ViewShape> opening = Snapshot(panel);
    for (int n = 1; n <= kRows; ++n) {
        view->AddSpecView();
        ExpectLayoutForRows(panel, n);
    }
    // Starts at kRows - 1 because the check follows the removal: the first pass goes from six rows
    // to five, the last from one to none.
    for (int n = kRows - 1; n >= 0; --n) {
        view->RemoveSpecView();
        ExpectLayoutForRows(panel, n);
    }
    EXPECT_EQ(Snapshot(panel), opening);
}

TEST_F(PanelTest, SetUpButtonsMakesTheButtonsOnce)
{
    SendPanel* panel = Open();
    SendView* view = ContentOf(panel);
    auto* box = Find<zyl::Box>(panel, "Box");
    ASSERT_NE(box, nullptr);
    // Opening the window has already made the buttons. Both further calls must find them in place:
    // the box keeps two children and Remove stays disabled.
    view->SetUpButtons(box);
    view->SetUpButtons(box);
    EXPECT_EQ(box->CountChildren(), 2);
    EXPECT_FALSE(Find<zyl::Control>(panel, "remove")->IsEnabled());
}

// --- The same through the window's own thread and the display ----------------------------

TEST_F(PanelTest, ButtonsAddAndRemoveRowsInTheWindowThread)
{
    SendPanel* panel = Open();
    panel->Show();
    auto* add = Find<zyl::Button>(panel, "add");
    auto* remove = Find<zyl::Button>(panel, "remove");
    ASSERT_NE(add, nullptr);
    ASSERT_NE(remove, nullptr);

    // Click reports kOk even though nothing happens, so the result only shows that the input was
    // accepted. The row count after Sync proves that the click was ignored.
    ASSERT_EQ(zyl::input::Click(remove), zyl::kOk);  // disabled: ignored
    ASSERT_EQ(zyl::input::Click(add), zyl::kOk);
    ASSERT_EQ(zyl::input::Click(add), zyl::kOk);
    // The clicks are handled in the window's thread, so the layout may only be checked after Sync
    // has seen the window answer.
    ASSERT_TRUE(Sync(panel));

    // Taken while the window is locked and used after it is unlocked, so that the screen's picture
    // can be checked without touching the views again.
    uint64_t focusToken = 0;
    {
        // Once the window is shown its own thread works on the views, so the test locks it before
        // reading the layout.
        panel->Lock();
        ExpectLayoutForRows(panel, 2);
        SendView* view = ContentOf(panel);
        focusToken = view->Rows()[1]->PropertyField()->Token();
        EXPECT_EQ(panel->CurrentFocus(), view->Rows()[1]->PropertyField());
        panel->Unlock();
    }

    // What the screen shows: the grown window, two rows, the focus in the second one.
    zyl::HeadlessDisplay* screen = Screen();
    ASSERT_NE(screen, nullptr);
    zyl::HeadlessDisplay::Picture picture;
    ASSERT_TRUE(screen->GetPicture(panel->Token(), &picture));
    EXPECT_EQ(picture.state.frame, Rect(120, 100, 550, 460));
    EXPECT_EQ(picture.state.title, "Send");
    int rows = 0;
    for (const auto& [token, state] : picture.views) {
        if (state.name == "SpecView")
            ++rows;
        if (state.name == "remove") {
            EXPECT_TRUE(state.enabled);
        }
        if (state.name == "send") {
            // Given in window coordinates: 87 + 60 = 147 and 107 + 60 = 167 for two rows.
            EXPECT_EQ(state.windowFrame, Rect(345, 147, 405, 167));
        }
        // Checked for each view in the picture: the second row's property field must have the
        // focus and no other view may show it.
        EXPECT_EQ(state.focused, token == focusToken) << state.name;
    }
    EXPECT_EQ(rows, 2);

    // Two removals for two rows. The second takes the last row, which must also disable Remove
    // again.
    ASSERT_EQ(zyl::input::Click(remove), zyl::kOk);
    ASSERT_EQ(zyl::input::Click(remove), zyl::kOk);
    ASSERT_TRUE(Sync(panel));
    panel->Lock();
    ExpectLayoutForRows(panel, 0);
    panel->Unlock();
    ASSERT_TRUE(screen->GetPicture(panel->Token(), &picture));
    EXPECT_EQ(picture.state.frame, kPanelRect);
    for (const auto& [token, state] : picture.views) {
        EXPECT_NE(state.name, "SpecView") << "a removed row is still on the screen";
        if (state.name == "remove") {
            EXPECT_FALSE(state.enabled);
        }
    }
    EXPECT_EQ(screen->Faults(), 0u);
}

TEST_F(PanelTest, ChoosingAKindChangesOnlyThatField)
{
    SendPanel* panel = Open();
    ContentOf(panel)->AddSpecView();
    panel->Show();
    ASSERT_TRUE(Sync(panel));

    panel->Lock();
    // Not const, because the one expected difference is written into it below before the two
    // snapshots are compared.
    std::vector<ViewShape> before = Snapshot(panel);
    zyl::MenuField* kind = ContentOf(panel)->Rows()[0]->KindField();
    panel->Unlock();

    // Indices start at 0, so 3 is the fourth item, the reverse index specifier.
    ASSERT_EQ(zyl::input::ChooseMenuItem(kind, 3), zyl::kOk);
    ASSERT_TRUE(Sync(panel));

    panel->Lock();
    std::vector<ViewShape> after = Snapshot(panel);
    EXPECT_EQ(ContentOf(panel)->Rows()[0]->Kind(), zyl::kReverseIndexSpecifier);
    EXPECT_EQ(kind->Menu()->MarkedIndex(), 3);
    panel->Unlock();
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) {
        // There is only one row, so this path names a single view. The command menu's field has
        // the shorter path SendView/MenuField and has to stay unchanged.
        if (before[i].path == "SendView/Box/SpecView/MenuField") {
            EXPECT_EQ(before[i].text, "ZYL_DIRECT_SPECIFIER");
            EXPECT_EQ(after[i].text, "ZYL_REVERSE_INDEX_SPECIFIER");
            // After both texts are checked, the old one is made equal to the new one, so the
            // comparison below still covers the field's frame and enabled state.
            before[i].text = after[i].text;
        }
        EXPECT_EQ(before[i], after[i]);
    }
}

TEST_F(PanelTest, ChoosingACommandOnlyMarksItAndSendsNothing)
{
    RunningTarget target;
    SendPanel* panel = Open(target.GetMessenger());
    panel->Show();
    ASSERT_TRUE(Sync(panel));
    panel->Lock();
    std::vector<ViewShape> before = Snapshot(panel);
    zyl::MenuField* field = CommandField(panel);
    panel->Unlock();

    ASSERT_EQ(zyl::input::ChooseMenuItem(field, 4), zyl::kOk);
    ASSERT_TRUE(Sync(panel));

    panel->Lock();
    EXPECT_EQ(field->FieldText(), "ZYL_COUNT_PROPERTIES");
    EXPECT_EQ(ContentOf(panel)->CommandMenu()->MarkedIndex(), 4);
    std::vector<ViewShape> after = Snapshot(panel);
    panel->Unlock();
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) {
        // The full path keeps this apart from a row's field, which has the same name but lies
        // under the box.
        if (before[i].path == "SendView/MenuField")
            before[i].text = "ZYL_COUNT_PROPERTIES";
        EXPECT_EQ(before[i], after[i]);
    }
    EXPECT_TRUE(target->Received().empty()) << "choosing a command sent something";
}

TEST_F(PanelTest, UnknownMessagesToTheContentViewHaveNoEffect)
{
    RunningTarget target;
    SendPanel* panel = Open(target.GetMessenger());
    panel->Show();
    ASSERT_TRUE(Sync(panel));
    panel->Lock();
    const std::vector<ViewShape> before = Snapshot(panel);
    SendView* view = ContentOf(panel);
    panel->Unlock();

    // Codes near the three it knows, and the list's invocation code.
    for (uint32_t what :
         {zyl::FourCC("addM"), zyl::FourCC("Send"), zyl::FourCC("rem "), zyl::kInvokeMsg, 0u}) {
        // Naming the view as handler sends the message to the content view rather than to the
        // window itself.
        ASSERT_EQ(panel->PostMessage(zyl::Message(what), view), zyl::kOk);
    }
    // Sync's request is queued behind the five messages, so its answer means that they have been
    // handled.
    ASSERT_TRUE(Sync(panel));
    panel->Lock();
    EXPECT_EQ(Snapshot(panel), before);
    panel->Unlock();
    EXPECT_TRUE(target->Received().empty());
}

TEST_F(PanelTest, TranscriptTakesNoTyping)
{
    SendPanel* panel = Open();
    panel->Show();
    zyl::TextView* transcript = Find<zyl::TextView>(panel, "textview");
    ASSERT_NE(transcript, nullptr);
    // kOk only says that the keys were delivered. Whether the transcript kept the text shows in
    // its length, read after Sync.
    ASSERT_EQ(zyl::input::TypeText(transcript, "typed"), zyl::kOk);
    ASSERT_TRUE(Sync(panel));
    panel->Lock();
    EXPECT_EQ(transcript->TextLength(), 0);
    panel->Unlock();
}

TEST_F(PanelTest, TypingFillsTheRowFields)
{
    SendPanel* panel = Open();
    panel->Show();
    ASSERT_EQ(zyl::input::Click(Find<zyl::Button>(panel, "add")), zyl::kOk);
    ASSERT_TRUE(Sync(panel));
    panel->Lock();
    // Fetched under the lock and used after it. This works because the test removes no row, so the
    // row lives on until the window closes.
    SpecView* row = ContentOf(panel)->Rows()[0];
    panel->Unlock();
    ASSERT_EQ(zyl::input::TypeText(row->PropertyField(), "Window"), zyl::kOk);
    ASSERT_EQ(zyl::input::TypeText(row->ValueField(), "2"), zyl::kOk);
    ASSERT_TRUE(Sync(panel));
    panel->Lock();
    EXPECT_EQ(row->PropertyField()->Text(), std::string("Window"));
    EXPECT_EQ(row->ValueField()->Text(), std::string("2"));
    panel->Unlock();
}

}  // namespace
}  // namespace sendpanel_test
