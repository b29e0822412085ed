// Controls: buttons and their targets, menus with radio mode and marked items, menu fields,
// text controls and text views.
#include <gtest/gtest.h>

#include "CaseName.h"
#include "Recorder.h"
#include "ToolkitFixture.h"
#include "interface/Box.h"
#include "interface/Button.h"
#include "interface/Input.h"
#include "interface/MenuField.h"
#include "interface/MenuItem.h"
#include "interface/PopUpMenu.h"
#include "interface/TextControl.h"
#include "interface/TextView.h"

namespace zyl::test {
namespace {

using namespace std::chrono_literals;

// Drives the toolkit's controls from both ends: bare menus, boxes and text views are called
// directly, while the tests with a window post input as the display would and follow it to the
// model, the target and the display's copy. In those, controls are attached and configured before
// Show; from then on the window's thread works on them, so the model is read and changed inside
// RunIn. Posted input is asynchronous and reports kOk even when a control ignores it, so a test
// waits for a recorded message or a later step before it checks the outcome.
class ControlsTest : public ToolkitTest {};

TEST_F(ControlsTest, AClickDeliversACopyToTheTargetInTheTargetsThread)
{
    // The recorder has a loop thread of its own, so a delivery here involves three threads: the
    // test posts the click, the window handles it and the target receives the message.
    RecorderLooper target;
    auto* window = new TestWindow(Rect(0, 0, 100, 100), "Buttons");
    auto* message = new Message(kSendMsg);
    ASSERT_EQ(kOk, message->AddString("note", "kept"));
    auto* button = new Button(Rect(10, 10, 70, 30), "send", "Send", message, kFollowRightBottom);
    button->SetTarget(target.Target());
    window->AddChild(button);
    window->Show();

    std::thread::id windowThread;
    ASSERT_TRUE(RunIn(window, [&] { windowThread = std::this_thread::get_id(); }));
    ASSERT_EQ(input::Click(button), kOk);
    // Click's kOk does not mean the message has arrived; reading the entries without this wait
    // could find the list still empty.
    ASSERT_TRUE(target.Target()->WaitFor(1));
    auto entries = target.Target()->Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].msg.what, kSendMsg);
    std::string note;
    EXPECT_EQ(entries[0].msg.FindString("note", &note), kOk);
    EXPECT_EQ(note, "kept");
    EXPECT_TRUE(entries[0].inLoopThread);
    EXPECT_NE(entries[0].thread, windowThread);
    EXPECT_NE(entries[0].thread, std::this_thread::get_id());
    // The button keeps its own message: a second click sends another copy.
    ASSERT_TRUE(RunIn(window, [&] { EXPECT_EQ(button->GetMessage(), message); }));
}

// Absence is proved by order rather than by a pause: the enabled button is clicked second, so once
// its message is there the first click has been handled and dropped.
TEST_F(ControlsTest, ADisabledButtonIgnoresClicks)
{
    RecorderLooper target;
    auto* window = new TestWindow(Rect(0, 0, 100, 100), "Disabled");
    auto* button = new Button(Rect(0, 0, 10, 10), "b", "B", new Message(FourCC("aaaa")));
    auto* other = new Button(Rect(0, 20, 10, 30), "o", "O", new Message(FourCC("bbbb")));
    button->SetTarget(target.Target());
    other->SetTarget(target.Target());
    button->SetEnabled(false);
    EXPECT_FALSE(button->IsEnabled());
    window->AddChild(button);
    window->AddChild(other);
    window->Show();
    ViewState state;
    ASSERT_TRUE(Display()->GetView(window->Token(), button->Token(), &state));
    EXPECT_FALSE(state.enabled);

    ASSERT_EQ(input::Click(button), kOk);  // ignored
    ASSERT_EQ(input::Click(other), kOk);   // handled after it, in order
    ASSERT_TRUE(target.Target()->WaitFor(1));
    ASSERT_TRUE(RunIn(window, [&] {
        // Called directly, the button reports its refusal; the posted click above gave kOk all the
        // same.
        EXPECT_EQ(button->Click(), kErrNotAllowed);
        button->SetEnabled(true);
    }));
    ASSERT_EQ(input::Click(button), kOk);
    ASSERT_TRUE(target.Target()->WaitFor(2));
    auto entries = target.Target()->Entries();
    // Three posted clicks and one direct call leave two entries: bbbb first, then aaaa once the
    // button was enabled.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].msg.what, FourCC("bbbb"));
    EXPECT_EQ(entries[1].msg.what, FourCC("aaaa"));
}

TEST_F(ControlsTest, WithoutATargetTheWindowGetsTheMessage)
{
    class Catcher : public TestWindow {
    public:
        using TestWindow::TestWindow;
        // Runs in the window's thread. Whatever is not counted has to go on to TestWindow, or the
        // window would lose its normal handling.
        void MessageReceived(Message* msg) override
        {
            if (msg->what == kAddSpecMsg)
                ++fCaught;
            else
                TestWindow::MessageReceived(msg);
        }
        // Changed in the window's thread and read inside RunIn, so it needs no lock.
        int fCaught = 0;
    };
    auto* window = new Catcher(Rect(0, 0, 10, 10), "Catcher");
    auto* button = new Button(Rect(0, 0, 5, 5), "add", "Add", new Message(kAddSpecMsg));
    auto* empty = new Button(Rect(0, 0, 5, 5), "empty", "Empty", nullptr);
    window->AddChild(button);
    window->AddChild(empty);
    window->Show();
    ASSERT_EQ(input::Click(button), kOk);
    ASSERT_EQ(input::Click(empty), kOk);  // nothing to send: nothing happens
    // Two rounds are needed: handling the click posts the button's message to this same window,
    // behind what is already queued. The first round lets the clicks be handled and the second
    // runs after the message, so the count is settled.
    ASSERT_TRUE(RunIn(window, [&] {}));
    ASSERT_TRUE(RunIn(window, [&] {
        EXPECT_EQ(window->fCaught, 1);
        EXPECT_EQ(empty->Click(), kErrBadValue);
    }));
}

TEST(MenuTest, RadioModeMarksOneItemAlone)
{
    Menu menu("menu");
    auto* a = new MenuItem("a", new Message(1));
    auto* b = new MenuItem("b", new Message(2));
    auto* c = new MenuItem("c", nullptr, 'C');
    ASSERT_TRUE(menu.AddItem(a));
    ASSERT_TRUE(menu.AddItem(b));
    ASSERT_TRUE(menu.AddItem(c));
    // An item belongs to one menu at a time; the refused second add leaves the count at 3.
    EXPECT_FALSE(menu.AddItem(a)) << "already in a menu";
    EXPECT_EQ(menu.CountItems(), 3);
    EXPECT_EQ(menu.ItemAt(1), b);
    // Valid indexes run from 0 to 2 here; the count itself and a negative index both give null.
    EXPECT_EQ(menu.ItemAt(3), nullptr);
    EXPECT_EQ(menu.ItemAt(-1), nullptr);
    EXPECT_EQ(menu.FindMarked(), nullptr);
    EXPECT_EQ(b->Command(), 2u);
    // An item without a message has command 0, so 0 cannot tell such an item from one whose
    // message has the code 0.
    EXPECT_EQ(c->Command(), 0u);
    EXPECT_EQ(c->Shortcut(), 'C');
    EXPECT_EQ(a->Menu(), &menu);

    // Not in radio mode, marks are independent.
    a->SetMarked(true);
    b->SetMarked(true);
    EXPECT_TRUE(a->IsMarked());
    // With two marks set, the search returns the first in menu order.
    EXPECT_EQ(menu.FindMarked(), a);

    menu.SetRadioMode(true);  // the first mark stays, the others go
    EXPECT_TRUE(a->IsMarked());
    EXPECT_FALSE(b->IsMarked());
    c->SetMarked(true);
    EXPECT_FALSE(a->IsMarked());
    EXPECT_EQ(menu.FindMarked(), c);
    EXPECT_EQ(menu.MarkedIndex(), 2);
    // Radio mode allows at most one mark but does not force one: clearing it leaves none.
    c->SetMarked(false);
    EXPECT_EQ(menu.FindMarked(), nullptr);
}

TEST(MenuTest, LabelFromMarkedAlsoSetsRadioModeAndTheFieldShowsTheMark)
{
    auto* menu = new Menu("MessageTypeMenu");
    const char* labels[] = {"ZYL_GET_PROPERTY", "ZYL_SET_PROPERTY", "ZYL_COUNT_PROPERTIES"};
    for (const char* label : labels)
        menu->AddItem(new MenuItem(label, new Message(kGetProperty)));
    menu->ItemAt(0)->SetMarked(true);
    menu->ItemAt(2)->SetMarked(true);  // not radio yet: two marks
    MenuField field(Rect(15, 5, 215, 20), "MenuField", "Message Type:", menu);
    EXPECT_EQ(field.Menu(), menu);
    // The field falls back to the menu's name as long as its text does not come from the mark,
    // even though items 0 and 2 are marked.
    EXPECT_EQ(field.FieldText(), "MessageTypeMenu") << "no label from the mark yet";
    // Radio mode comes on with this and reduces the two marks to the first, so the field's text
    // becomes the label of item 0.
    menu->SetLabelFromMarked(true);
    EXPECT_TRUE(menu->IsRadioMode());
    EXPECT_TRUE(menu->IsLabelFromMarked());
    EXPECT_EQ(field.FieldText(), "ZYL_GET_PROPERTY");
    EXPECT_FALSE(menu->ItemAt(2)->IsMarked());
    field.SetDivider(75);
    EXPECT_EQ(field.Divider(), 75);

    PopUpMenu popup("PopUp");
    EXPECT_TRUE(popup.IsRadioMode());
    EXPECT_TRUE(popup.IsLabelFromMarked());
    popup.SetFont(kPlainFont, kFontAll);
    EXPECT_EQ(popup.GetFont(), kPlainFont);
    // A pop-up menu starts in radio mode unless its arguments turn it off.
    PopUpMenu plain("plain", false, false);
    EXPECT_FALSE(plain.IsRadioMode());
}

TEST_F(ControlsTest, ChoosingAMenuItemMarksItAndDeliversItsMessage)
{
    RecorderLooper rowTarget;
    auto* window = new TestWindow(Rect(0, 0, 300, 100), "Menus");
    auto* popup = new PopUpMenu("PopUp");
    popup->AddItem(new MenuItem("ZYL_DIRECT_SPECIFIER", new Message(kDirectSpecifier)));
    popup->AddItem(new MenuItem("ZYL_INDEX_SPECIFIER", new Message(kIndexSpecifier)));
    popup->AddItem(new MenuItem("ZYL_NAME_SPECIFIER", new Message(kNameSpecifier)));
    // Marked before Show, so the display's first state already has the text and the index of item
    // 0.
    popup->ItemAt(0)->SetMarked(true);
    popup->SetTargetForItems(rowTarget.Target());
    auto* field = new MenuField(Rect(125, 0, 255, 15), "MenuField", "", popup);
    field->SetDivider(0);
    window->AddChild(field);
    window->Show();

    ViewState state;
    ASSERT_TRUE(Display()->GetView(window->Token(), field->Token(), &state));
    EXPECT_EQ(state.kind, ViewKind::kMenuField);
    EXPECT_EQ(state.text, "ZYL_DIRECT_SPECIFIER");
    EXPECT_EQ(state.marked, 0);
    ASSERT_EQ(state.menuItems.size(), 3u);
    EXPECT_EQ(state.menuItems[2], "ZYL_NAME_SPECIFIER");

    ASSERT_EQ(input::ChooseMenuItem(field, 2), kOk);
    ASSERT_TRUE(rowTarget.Target()->WaitFor(1));
    EXPECT_EQ(rowTarget.Target()->Entries()[0].msg.what, kNameSpecifier);
    EXPECT_TRUE(rowTarget.Target()->Entries()[0].inLoopThread);
    ASSERT_TRUE(RunIn(window, [&] {
        EXPECT_EQ(popup->FindMarked(), popup->ItemAt(2));
        EXPECT_FALSE(popup->ItemAt(0)->IsMarked());
        EXPECT_EQ(field->FieldText(), "ZYL_NAME_SPECIFIER");
        // Three items take indexes 0 to 2; a direct call with 7 reports the error, while posted
        // input with a bad index is dropped without one.
        EXPECT_EQ(field->Choose(7), kErrBadIndex);
    }));
    // The state is a copy, so it has to be fetched again to see the choice.
    ASSERT_TRUE(Display()->GetView(window->Token(), field->Token(), &state));
    EXPECT_EQ(state.text, "ZYL_NAME_SPECIFIER");
    EXPECT_EQ(state.marked, 2);
    ASSERT_EQ(input::ChooseMenuItem(field, 99), kOk);  // no such item: ignored
    ASSERT_TRUE(RunIn(window, [&] { EXPECT_EQ(popup->MarkedIndex(), 2); }));
}

TEST_F(ControlsTest, MenuItemsWithoutATargetGoToTheFieldsWindow)
{
    class Catcher : public TestWindow {
    public:
        using TestWindow::TestWindow;
        void MessageReceived(Message* msg) override
        {
            // A bare message counts, as the menu item sends it; one with specifiers goes on to the
            // base class.
            if (msg->what == kSetProperty && !msg->HasSpecifiers())
                ++fCaught;
            else
                TestWindow::MessageReceived(msg);
        }
        int fCaught = 0;
    };
    auto* window = new Catcher(Rect(0, 0, 10, 10), "Catcher");
    auto* menu = new Menu("m");
    menu->AddItem(new MenuItem("get", new Message(kGetProperty)));
    menu->AddItem(new MenuItem("set", new Message(kSetProperty)));
    menu->SetLabelFromMarked(true);
    auto* field = new MenuField(Rect(0, 0, 10, 10), "f", "", menu);
    window->AddChild(field);
    window->Show();
    ASSERT_EQ(input::ChooseMenuItem(field, 1), kOk);
    // The first round lets the choice be handled, which posts the item's message to this window;
    // the second runs behind that message.
    ASSERT_TRUE(RunIn(window, [] {}));
    ASSERT_TRUE(RunIn(window, [&] {
        EXPECT_EQ(window->fCaught, 1);
        EXPECT_STREQ(menu->FindMarked()->Label(), "set");
    }));
}

TEST_F(ControlsTest, TypingReachesTheTextControlAsAMessage)
{
    RecorderLooper target;
    auto* window = new TestWindow(Rect(0, 0, 400, 40), "Typing");
    auto* plain = new TextControl(Rect(0, 2, 120, 20), "Text2", "", "", nullptr);
    auto* invoking = new TextControl(Rect(260, 2, 380, 20), "Text1", "Value", "start",
                                     new Message(FourCC("chgd")));
    invoking->SetTarget(target.Target());
    plain->SetDivider(0);
    window->AddChild(plain);
    window->AddChild(invoking);
    EXPECT_STREQ(invoking->Text(), "start");
    window->Show();
    ASSERT_EQ(input::TypeText(plain, "Title"), kOk);
    // Typing replaces the text as a whole, so start becomes 12 and not start12, and the two
    // characters together send one message, which the last check counts on.
    ASSERT_EQ(input::TypeText(invoking, "12"), kOk);
    ASSERT_TRUE(target.Target()->WaitFor(1));
    ASSERT_TRUE(RunIn(window, [&] {
        EXPECT_STREQ(plain->Text(), "Title");
        EXPECT_STREQ(invoking->Text(), "12");
        invoking->SetEnabled(false);
    }));
    ViewState state;
    ASSERT_TRUE(Display()->GetView(window->Token(), plain->Token(), &state));
    EXPECT_EQ(state.text, "Title");
    EXPECT_EQ(state.kind, ViewKind::kTextControl);
    ASSERT_EQ(input::TypeText(invoking, "ignored"), kOk);  // disabled
    ASSERT_TRUE(RunIn(window, [&] { EXPECT_STREQ(invoking->Text(), "12"); }));
    EXPECT_EQ(target.Target()->Entries().size(), 1u);
}

struct EditCase {
    // Turned into the test's name by CaseName, so "insert at start" becomes insert_at_start; two
    // names that differ in punctuation alone would collide.
    const char* name;
    const char* start;
    int op;  // 0: insert, 1: delete
    // For an insert, the offset and the number of characters to take from the text; for a delete,
    // the start and the end, which is not included. Deleting 1 to 3 from abcdef removes bc and
    // leaves adef.
    int32_t a, b;
    // Null for the deletes, which do not read it.
    const char* text;
    const char* expected;
};

// Offsets outside the text are moved to its nearest end: -5 into ab acts as 0 and gives cab, 99
// acts as 2 and gives abc. An insert length is an upper limit that stops at the NUL, and -1 takes
// the whole string.
const EditCase kEditCases[] = {
    {"insert at start", "world", 0, 0, 6, "hello ", "hello world"},
    {"insert at end", "ab", 0, 2, 1, "c", "abc"},
    {"insert past end clamps", "ab", 0, 99, 1, "c", "abc"},
    {"negative offset clamps", "ab", 0, -5, 1, "c", "cab"},
    {"length shorter than text", "", 0, 0, 3, "abcdef", "abc"},
    {"length past the NUL stops at it", "", 0, 0, 1000, "xy", "xy"},
    {"negative length takes all", "", 0, 0, -1, "xyz", "xyz"},
    {"delete middle", "abcdef", 1, 1, 3, nullptr, "adef"},
    {"delete all", "abcdef", 1, 0, 6, nullptr, ""},
    {"delete past end clamps", "abc", 1, 1, 50, nullptr, "a"},
    {"delete reversed does nothing", "abc", 1, 2, 1, nullptr, "abc"},
};

class TextEditTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(TextEditTest, EditsClampToTheText)
{
    const EditCase& c = GetParam();
    // The view needs no window and no display here: it is edited directly in the test's thread.
    TextView view(Rect(0, 0, 100, 100), "textview", Rect(2, 2, 98, 98));
    view.SetText(c.start);
    if (c.op == 0)
        view.Insert(c.a, c.text, c.b);
    else
        view.Delete(c.a, c.b);
    EXPECT_STREQ(view.Text(), c.expected);
    EXPECT_EQ(view.TextLength(), int32_t(strlen(c.expected)));
}

INSTANTIATE_TEST_SUITE_P(Edits, TextEditTest, ::testing::ValuesIn(kEditCases), CaseName());

TEST_F(ControlsTest, AReadOnlyTextViewRefusesTyping)
{
    auto* window = new TestWindow(Rect(0, 0, 100, 100), "Transcript");
    auto* view = new TextView(Rect(0, 0, 100, 100), "textview", Rect(2, 2, 98, 98), kFollowAll);
    // The editable counterpart gets its input second, so when its text has arrived, the typing
    // into the read-only view has been handled as well.
    auto* notes = new TextView(Rect(0, 0, 100, 100), "notes", Rect(2, 2, 98, 98), kFollowAll);
    view->MakeEditable(false);
    EXPECT_FALSE(view->IsEditable());
    EXPECT_TRUE(notes->IsEditable());
    // Read-only bars typing, not code: an insert from the program still goes in.
    view->Insert("Message sent: \n");
    window->AddChild(view);
    window->AddChild(notes);
    window->Show();
    ASSERT_EQ(input::TypeText(view, "typed"), kOk);
    ASSERT_EQ(input::TypeText(notes, "typed"), kOk);
    ASSERT_TRUE(RunIn(window, [&] {
        EXPECT_STREQ(view->Text(), "Message sent: \n");
        EXPECT_STREQ(notes->Text(), "typed");
    }));
    ViewState state;
    ASSERT_TRUE(Display()->GetView(window->Token(), view->Token(), &state));
    EXPECT_FALSE(state.editable);
    EXPECT_EQ(state.text, "Message sent: \n");
    EXPECT_EQ(state.textRect, Rect(2, 2, 98, 98));
}

TEST(BoxTest, LabelAndBorder)
{
    Box box(Rect(15, 30, 415, 80), "Box", kFollowLeftTop, kWillDraw | kNavigableJump | kFrameEvents,
            kFancyBorder);
    box.SetLabel("Specifiers");
    EXPECT_STREQ(box.Label(), "Specifiers");
    EXPECT_EQ(box.Border(), kFancyBorder);
    // A null label reads back as an empty string, not as null.
    box.SetLabel(nullptr);
    EXPECT_STREQ(box.Label(), "");
}

}  // namespace
}  // namespace zyl::test
