// The sample application on a real X server: its windows stand at their frames, and clicks,
// typing, menu choices and list actions made with xdotool reach its model, as the protocol
// shows from outside. Each test runs its own demo in a private runtime directory, keeps a
// screenshot under the artifacts directory and ends the demo with '_QRQ', which must leave it
// exiting 0 with nothing from a sanitizer on its standard error.
#include <gtest/gtest.h>

#include <cmath>

#include "DemoProcess.h"
#include "GuiEnv.h"
#include "messaging/Codes.h"
#include "messaging/Message.h"
#include "testsupport/Apps.h"
#include "testsupport/Files.h"
#include "testsupport/TempRuntimeDir.h"

namespace zyl::test {
namespace {

// Rows of the outline list as the FLTK backend draws them (12-pixel text): the first row's
// centre is this far below the list's top, and rows follow at this pitch.
constexpr float kFirstRowCentre = 11;
constexpr float kRowPitch = 16;

class DemoGui : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(HaveXDisplay());
        ASSERT_TRUE(fRuntime.Ok()) << fRuntime.Error();
        ASSERT_TRUE(fDemo.Start({{"LSAN_OPTIONS", GuiLeakOptions()}}));
        ASSERT_TRUE(RunGuiEnv({"find", kMainTitle, "20"}));
        ASSERT_TRUE(RunGuiEnv({"find", kNotesTitle, "20"}));
    }

    void TearDown() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        EXPECT_TRUE(Screenshot(std::string("toolkit-") + info->name()));
        if (fDemo.Child().Running()) {
            EXPECT_TRUE(fDemo.Quit());
        }
        const std::string errors = fDemo.Child().Stderr();
        EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
        EXPECT_TRUE(WaitForAppCount(0, kSettleTimeout));
    }

    // Clicks the middle of a view, or the point (dx, dy) into it.
    ::testing::AssertionResult ClickView(const std::string& window, const std::string& path,
                                         int clicks = 1, float dx = -1, float dy = -1)
    {
        std::optional<Rect> r = fDemo.ViewInWindow(window, path);
        if (!r)
            return ::testing::AssertionFailure() << "no frame for " << path;
        float x = dx >= 0 ? r->left + dx : (r->left + r->right) / 2;
        float y = dy >= 0 ? r->top + dy : (r->top + r->bottom) / 2;
        return ClickIn(window, x, y, clicks);
    }

    // The row of the notes list that shows the list's `row`-th visible entry.
    ::testing::AssertionResult ClickListRow(int row, int clicks = 1)
    {
        return ClickView(kNotesTitle, "Notes/NoteList", clicks, 60,
                         kFirstRowCentre + kRowPitch * float(row));
    }

    bool LogHas(const std::string& text) { return LogCount(text) > 0; }

    // How often `text` stands in the demo's log.
    int LogCount(const std::string& text)
    {
        std::optional<std::string> log = fDemo.GetString("Text", kMainTitle, "Main/scroller/Log");
        int count = 0;
        for (size_t at = log ? log->find(text) : std::string::npos; at != std::string::npos;
             at = log->find(text, at + text.size()))
            ++count;
        return count;
    }

    TempRuntimeDir fRuntime;  // first in, last out: the demo lives inside it
    DemoProcess fDemo;
};

TEST_F(DemoGui, WindowsStandAtTheirFramesWithDistinctTitles)
{
    EXPECT_EQ(fDemo.GetString("Title", kMainTitle), kMainTitle);
    EXPECT_EQ(fDemo.GetString("Title", kNotesTitle), kNotesTitle);
    struct Expected {
        const char* title;
        Rect frame;
    };
    const Expected windows[] = {
        {kMainTitle, Rect(40, 40, 440, 360)},
        {kNotesTitle, Rect(460, 40, 720, 360)},
    };
    for (const Expected& expected : windows) {
        SCOPED_TRACE(expected.title);
        std::optional<Rect> model = fDemo.GetRect("Frame", expected.title);
        ASSERT_TRUE(model);
        EXPECT_EQ(*model, expected.frame);
        Rect screen;
        ASSERT_TRUE(WindowGeometry(expected.title, &screen));
        EXPECT_EQ(screen, *model) << "client area on screen";
    }
}

TEST_F(DemoGui, NestedViewIsPaintedAtItsFrame)
{
    // The swatch is a child of the window's top view: its window frame is its frame plus its
    // parent's origin, and the screen shows its colour there and the panel grey just outside.
    std::optional<Rect> window = fDemo.GetRect("Frame", kMainTitle);
    std::optional<Rect> swatch = fDemo.ViewInWindow(kMainTitle, "Main/Swatch");
    ASSERT_TRUE(window && swatch);
    const int left = int(window->left + swatch->left), top = int(window->top + swatch->top);
    const int right = int(window->left + swatch->right), bottom = int(window->top + swatch->bottom);
    struct Probe {
        int x, y;
        Rgb expected;
    };
    const Probe probes[] = {
        {left, top, {220, 40, 40}},              // first pixel inside
        {right - 1, bottom - 1, {220, 40, 40}},  // last pixel inside
        {left - 1, top, {216, 216, 216}},        // just left of it
        {right, bottom - 1, {216, 216, 216}},    // just right of it
    };
    for (const Probe& probe : probes) {
        SCOPED_TRACE(::testing::Message() << "pixel " << probe.x << "," << probe.y);
        Rgb seen;
        ASSERT_TRUE(ScreenPixel(probe.x, probe.y, &seen));
        EXPECT_EQ(seen.red, probe.expected.red);
        EXPECT_EQ(seen.green, probe.expected.green);
        EXPECT_EQ(seen.blue, probe.expected.blue);
    }
}

TEST_F(DemoGui, ButtonClicksReachTheModelAndDisabledButtonsIgnoreThem)
{
    ASSERT_TRUE(ClickView(kMainTitle, "Main/Counter/Beep"));
    EXPECT_TRUE(Eventually([&] { return fDemo.AppInt32(kGetProperty, "Beeps") == 1; }, "one beep"));
    EXPECT_TRUE(Eventually(
        [&] { return fDemo.GetString("Label", kMainTitle, "Main/Counter") == "Beeps: 1"; },
        "the counter's label"));
    EXPECT_EQ(fDemo.GetBool("Enabled", kMainTitle, "Main/Counter/Louder"), false);
    // "Louder" would beep too; a click on it, then one on "Beep", must count one.
    ASSERT_TRUE(ClickView(kMainTitle, "Main/Counter/Louder"));
    ASSERT_TRUE(ClickView(kMainTitle, "Main/Counter/Beep"));
    EXPECT_TRUE(
        Eventually([&] { return fDemo.AppInt32(kGetProperty, "Beeps") >= 2; }, "a second beep"));
    EXPECT_EQ(fDemo.AppInt32(kGetProperty, "Beeps"), 2);
    ASSERT_TRUE(ClickView(kMainTitle, "Main/Counter/Reset"));
    EXPECT_TRUE(
        Eventually([&] { return fDemo.AppInt32(kGetProperty, "Beeps") == 0; }, "the reset"));
    EXPECT_TRUE(Eventually([&] { return LogHas("Beeps reset"); }, "the log line"));
}

TEST_F(DemoGui, TypingReachesTheTextControls)
{
    // The field starts at the divider (55); a click there gives it the focus.
    ASSERT_TRUE(ClickView(kMainTitle, "Main/Name", 1, 55 + 40));
    ASSERT_TRUE(TypeInto(kMainTitle, "hello world"));
    EXPECT_TRUE(Eventually(
        [&] { return fDemo.GetString("Text", kMainTitle, "Main/Name") == "hello world"; },
        "the typed text in \"Name\""));
    EXPECT_EQ(fDemo.GetString("Value", kMainTitle, "Main/Name"), "hello world");

    // The notes window: type a note and add it with the button; the application gets it.
    ASSERT_TRUE(ClickView(kNotesTitle, "Notes/NoteText"));
    ASSERT_TRUE(TypeInto(kNotesTitle, "typed note"));
    EXPECT_TRUE(Eventually(
        [&] { return fDemo.GetString("Text", kNotesTitle, "Notes/NoteText") == "typed note"; },
        "the typed text in \"NoteText\""));
    ASSERT_TRUE(ClickView(kNotesTitle, "Notes/Add"));
    EXPECT_TRUE(
        Eventually([&] { return fDemo.AppInt32(kCountProperties, "Note") == 3; }, "a third note"));
    Message get(kGetProperty);
    ASSERT_EQ(kOk, get.AddSpecifier("Note", int32_t(2)));
    Message reply;
    ASSERT_TRUE(fDemo.Send(get, &reply));
    std::string note;
    EXPECT_EQ(reply.FindString(kResultField, &note), kOk) << reply.ToString();
    EXPECT_EQ(note, "typed note");
    EXPECT_TRUE(
        Eventually([&] { return fDemo.GetString("Text", kNotesTitle, "Notes/NoteText") == ""; },
                   "the cleared text field"));
}

TEST_F(DemoGui, MenuFieldChoiceMarksTheItemAndPaintsTheSwatch)
{
    EXPECT_EQ(fDemo.GetString("Marked", kMainTitle, "Main/Colour"), "Red");
    ASSERT_TRUE(ClickView(kMainTitle, "Main/Colour", 1, 55 + 40));
    ASSERT_TRUE(KeysInto(kMainTitle, {"Down", "Down", "Return"}));
    EXPECT_TRUE(
        Eventually([&] { return fDemo.GetString("Marked", kMainTitle, "Main/Colour") == "Green"; },
                   "\"Green\" marked"));
    EXPECT_TRUE(Eventually([&] { return LogHas("Colour: Green"); }, "the log line"));
    std::optional<Rect> window = fDemo.GetRect("Frame", kMainTitle);
    std::optional<Rect> swatch = fDemo.ViewInWindow(kMainTitle, "Main/Swatch");
    ASSERT_TRUE(window && swatch);
    EXPECT_TRUE(Eventually(
        [&] {
            Rgb seen;
            return ScreenPixel(int(window->left + (swatch->left + swatch->right) / 2),
                               int(window->top + (swatch->top + swatch->bottom) / 2), &seen) &&
                   seen.red == 40 && seen.green == 170 && seen.blue == 60;
        },
        "a green swatch on screen"));
}

TEST_F(DemoGui, OutlineListSelectsByClickAndKeysInvokesAndExpands)
{
    // Visible rows: "Notes", its two notes, "Colours" (collapsed).
    ASSERT_TRUE(ClickListRow(1));
    EXPECT_TRUE(
        Eventually([&] { return fDemo.GetInt32("Selection", kNotesTitle, "Notes/NoteList") == 1; },
                   "entry 1 selected by a click"));
    ASSERT_TRUE(KeysInto(kNotesTitle, {"Down"}));
    EXPECT_TRUE(
        Eventually([&] { return fDemo.GetInt32("Selection", kNotesTitle, "Notes/NoteList") == 2; },
                   "entry 2 selected with Down"));
    ASSERT_TRUE(KeysInto(kNotesTitle, {"Return"}));
    EXPECT_TRUE(Eventually([&] { return LogHas("Opened: Double-click a note"); },
                           "Enter invoking entry 2"));

    ASSERT_TRUE(ClickListRow(1, 2));
    EXPECT_TRUE(Eventually([&] { return LogHas("Opened: Welcome to the demo"); },
                           "a double-click invoking entry 1"));
    EXPECT_EQ(fDemo.GetInt32("Selection", kNotesTitle, "Notes/NoteList"), 1);
    // A single click at once on the same entry only selects: it is not the third click of a
    // double-click. Input is handled in order, so once Enter on entry 2 has been logged, an
    // invocation by the click would have been logged before it.
    ASSERT_TRUE(ClickListRow(1));
    ASSERT_TRUE(KeysInto(kNotesTitle, {"Down", "Return"}));
    EXPECT_TRUE(Eventually([&] { return LogCount("Opened: Double-click a note") == 2; },
                           "Enter invoking entry 2"));
    EXPECT_EQ(LogCount("Opened: Welcome to the demo"), 1)
        << "the single click invoked the entry again";

    // "Colours" is entry 3; its colours show once it is expanded.
    const Message item =
        DemoProcess::ItemRequest(kGetProperty, "Expanded", 3, kNotesTitle, "Notes/NoteList");
    auto isExpanded = [&] {
        Message reply;
        bool value = false;
        return fDemo.Send(item, &reply) && reply.FindBool(kResultField, &value) == kOk && value;
    };
    EXPECT_FALSE(isExpanded());
    ASSERT_TRUE(ClickListRow(3));
    EXPECT_TRUE(
        Eventually([&] { return fDemo.GetInt32("Selection", kNotesTitle, "Notes/NoteList") == 3; },
                   "entry 3 selected"));
    ASSERT_TRUE(KeysInto(kNotesTitle, {"Right"}));
    EXPECT_TRUE(Eventually(isExpanded, "entry 3 expanded with Right"));
}

TEST_F(DemoGui, ScriptedChangesShowOnScreen)
{
    // A scripted change of the model reaches the screen: a window retitled through the
    // protocol is found by its new title, at the same frame.
    Message retitle = DemoProcess::Request(kSetProperty, "Title", kNotesTitle);
    ASSERT_EQ(kOk, retitle.AddString(kDataField, "Renamed Notes"));
    Message reply;
    ASSERT_TRUE(fDemo.Send(retitle, &reply));
    ASSERT_TRUE(RunGuiEnv({"find", "Renamed Notes", "20"}));
    Rect screen;
    ASSERT_TRUE(WindowGeometry("Renamed Notes", &screen));
    EXPECT_EQ(screen, Rect(460, 40, 720, 360));
}

TEST_F(DemoGui, UserMoveAndResizeReachTheModelAndTheViewsFollow)
{
    // As a window manager would on the user's behalf: the main window (resizable by the user)
    // is moved to (80, 90) and made 500 by 400.
    ASSERT_TRUE(RunGuiEnv({"move-resize", kMainTitle, "80", "90", "500", "400"}));
    EXPECT_TRUE(
        Eventually([&] { return fDemo.GetRect("Frame", kMainTitle) == Rect(80, 90, 580, 490); },
                   "the model's new frame"));
    // The top view follows all sides; the log's scroll view follows them too.
    EXPECT_TRUE(Eventually(
        [&] { return fDemo.GetRect("Frame", kMainTitle, "Main") == Rect(0, 0, 500, 400); },
        "the top view grown with the window"));
    // On screen the grown top view fills the new area with its grey, up to the last pixel.
    EXPECT_TRUE(Eventually(
        [&] {
            Rgb seen;
            return ScreenPixel(80 + 499, 90 + 399, &seen) && seen.red == 216 && seen.green == 216 &&
                   seen.blue == 216;
        },
        "the panel grey in the window's last pixel"));
    Rect screen;
    ASSERT_TRUE(WindowGeometry(kMainTitle, &screen));
    EXPECT_EQ(screen, Rect(80, 90, 580, 490));
}

TEST_F(DemoGui, CloseBoxClosesOneWindowAndTheMainOneEndsTheApplication)
{
    // Escape does not close a window. A click that follows it in the notes window is handled
    // after it, so once the click has had its effect the Escape has had its chance.
    ASSERT_TRUE(KeysInto(kNotesTitle, {"Escape"}));
    ASSERT_TRUE(ClickView(kNotesTitle, "Notes/Add"));
    EXPECT_TRUE(Eventually([&] { return fDemo.AppInt32(kCountProperties, "Note") == 3; },
                           "the click's note"));
    EXPECT_EQ(fDemo.AppInt32(kCountProperties, "Window"), 2);

    ASSERT_TRUE(CloseBox(kNotesTitle));
    EXPECT_TRUE(Eventually([&] { return fDemo.AppInt32(kCountProperties, "Window") == 1; },
                           "the notes window closed"));
    EXPECT_TRUE(Eventually(
        [&] {
            return !RunGuiEnv({"find", kNotesTitle, "0"});
        },
        "it leaving the screen"));
    EXPECT_EQ(fDemo.GetString("Title", kMainTitle), kMainTitle) << "the main window stays";

    ASSERT_TRUE(CloseBox(kMainTitle));
    std::optional<ExitStatus> status = fDemo.Child().WaitExit(Deadline(kStartTimeout));
    ASSERT_TRUE(status) << "the application ends with its main window";
    EXPECT_TRUE(status->Ok()) << status->Describe();
}

}  // namespace
}  // namespace zyl::test
