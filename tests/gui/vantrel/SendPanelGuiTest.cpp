// The Send window on a real X display (Xvfb in the test command), used as a person uses it: the
// sample application and the browser run on the FLTK display; xdotool double-clicks entries,
// clicks buttons, types and picks from menus; the transcript is read from outside through the
// scripting protocol and compared with the dumps of the message and of the answer that the
// sample application gives this test to the same message. Windows are closed the way a window
// manager's close box does it (WM_DELETE_WINDOW). Screenshots go to $ZYL_ARTIFACTS (default:
// the build's artifacts directory).
#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "PropDump.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"
#include "testsupport/TestSupport.h"
#include "testsupport/XScreen.h"
#include "testsupport/XTool.h"

#include <unistd.h>

namespace {

using namespace zyl::vantrel;

using namespace std::chrono_literals;
using zyl::Message;
using zyl::Messenger;
using zyl::Rect;
using zyl::test::ChildProcess;
using zyl::test::Deadline;
using zyl::test::Eventually;
using zyl::test::FindTool;
using zyl::test::XScreen;
using zyl::test::XWindowId;

// Time-outs of the requests this test sends (delivery and reply each).
constexpr int64_t kRequestUs = 2000000;
// How long a program may take to start, a window to appear or go, or a change made on the
// screen to reach the model: generous for a loaded machine.
constexpr auto kSettle = 20s;
// Rows of the browser's outline list as the FLTK display draws them (12-pixel text): the first
// row's centre is this far below the list's top, rows follow at this pitch, and the expander
// box of a level-0 row stands this far from the list's left edge.
constexpr int kFirstRowCentre = 11;
constexpr int kRowPitch = 16;
constexpr int kRowTextX = 60;
constexpr int kExpanderX = 22;
// How much further right each outline level's expander stands.
constexpr int kIndent = 17;

// The browser's windows by index, as the application lists them.
constexpr int32_t kBrowserWindow = 0;

std::string SentPart(const Message& msg)
{
    return "Message sent: \n" + DumpMessage(msg, kDumpWhatAsCommand, 0) + "\n\n";
}

std::string ReplyPart(const Message& reply)
{
    return "Reply received: \n" + DumpMessage(reply, kDumpWhatAsCommand, 0) + "\n\n";
}

// One step of a path of views below a window: a child by name or by index.
using Step = std::variant<std::string, int32_t>;
using Path = std::vector<Step>;

class SendPanelGui : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        ASSERT_TRUE(display != nullptr && *display != '\0')
            << "DISPLAY is not set: the GUI tests run on an X server (xvfb-run -a ctest -L gui)";
        ASSERT_TRUE(fScreen.IsOpen()) << "cannot open the X display " << display;
        fXdotool = FindTool("xdotool");
        ASSERT_FALSE(fXdotool.empty()) << "xdotool is not installed";
        ASSERT_TRUE(fRuntime.Ok()) << fRuntime.Error();

        ASSERT_TRUE(fDemo.Start(zyl::test::BinaryPath("vantrel-demo"), {}, {}, fRuntime.Path()));
        ASSERT_TRUE(zyl::test::WaitForApp(fDemo.Pid(), kSettle));
        ASSERT_TRUE(Eventually([&] { return WindowCount(fDemo.Pid()) == 2; },
                               "the sample application's two windows"));
        // On the screen too, before the browser's: a window mapped later stands on top.
        for (const char* title : {"Vantrel Demo", "Demo Notes"})
            ASSERT_TRUE(Eventually([&] { return !fScreen.Titled(title).empty(); },
                                   std::string("the window \"") + title + "\" on the screen"));

        ASSERT_TRUE(fBrowser.Start(zyl::test::BinaryPath("vantrel"), {}, {}, fRuntime.Path()));
        ASSERT_TRUE(zyl::test::WaitForApp(fBrowser.Pid(), kSettle));
        ASSERT_TRUE(Eventually([&] { return fScreen.Titled("Vantrel").size() == 1; },
                               "the browser window on the screen"));
        ASSERT_TRUE(
            Eventually([&] { return WindowCount(fBrowser.Pid()) == 1; }, "the browser answering"));
        fBrowserWindow = fScreen.Titled("Vantrel").front();
    }

    void TearDown() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        Screenshot(std::string("sendpanel-") + info->name() + "-end");
        if (fBrowser.Started())
            fBrowser.Stop(5s);
        if (fDemo.Started()) {
            // A demo that misses it is stopped below.
            (void)Messenger(fDemo.Pid()).SendMessage(Message(zyl::kQuitRequested), kRequestUs);
            if (!fDemo.WaitExit(kSettle))
                fDemo.Stop(5s);
        }
    }

    // --- The protocol, from outside ---

    static Message Request(uint32_t what, const std::string& property, int32_t window,
                           const Path& path)
    {
        Message request(what);
        EXPECT_EQ(zyl::kOk, request.AddSpecifier(property.c_str()));
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            if (const auto* name = std::get_if<std::string>(&*it))
                EXPECT_EQ(zyl::kOk, request.AddSpecifier("View", name->c_str()));
            else
                EXPECT_EQ(zyl::kOk, request.AddSpecifier("View", std::get<int32_t>(*it)));
        }
        EXPECT_EQ(zyl::kOk, request.AddSpecifier("Window", window));
        return request;
    }

    static std::optional<Message> Ask(pid_t pid, const Message& request)
    {
        Message reply;
        if (Messenger(pid).SendMessage(request, &reply, kRequestUs, kRequestUs) != zyl::kOk)
            return std::nullopt;
        return reply;
    }

    static int32_t WindowCount(pid_t pid)
    {
        Message request(zyl::kCountProperties);
        EXPECT_EQ(zyl::kOk, request.AddSpecifier("Window"));
        int32_t count = -1;
        if (auto reply = Ask(pid, request)) {
            EXPECT_EQ(zyl::kOk, reply->FindInt32(zyl::kResultField, &count));
        }
        return count;
    }

    std::optional<std::string> BrowserString(const std::string& property, int32_t window,
                                             const Path& path) const
    {
        std::string text;
        auto reply = Ask(fBrowser.Pid(), Request(zyl::kGetProperty, property, window, path));
        if (!reply || reply->FindString(zyl::kResultField, &text) != zyl::kOk)
            return std::nullopt;
        return text;
    }

    int32_t ChildCount(int32_t window, const Path& path) const
    {
        int32_t count = -1;
        if (auto reply =
                Ask(fBrowser.Pid(), Request(zyl::kCountProperties, "View", window, path))) {
            EXPECT_EQ(zyl::kOk, reply->FindInt32(zyl::kResultField, &count));
        }
        return count;
    }

    // A view's frame in its window's content coordinates: the frames along the path added up.
    std::optional<Rect> FrameInWindow(int32_t window, const Path& path) const
    {
        Rect total;
        for (size_t n = 1; n <= path.size(); ++n) {
            Path prefix(path.begin(), path.begin() + long(n));
            auto reply = Ask(fBrowser.Pid(), Request(zyl::kGetProperty, "Frame", window, prefix));
            Rect frame;
            if (!reply || reply->FindRect(zyl::kResultField, &frame) != zyl::kOk)
                return std::nullopt;
            if (n == 1)
                total = frame;
            else
                total = frame.OffsetByCopy(total.left, total.top);
        }
        return total;
    }

    std::string Transcript(int32_t window) const
    {
        return BrowserString("Text", window, {"SendView", "scroller", "textview"})
            .value_or("<none>");
    }

    // --- The screen, as a user acts on it ---

    ::testing::AssertionResult Tool(const std::vector<std::string>& args)
    {
        return zyl::test::RunTool(fXdotool, args, kSettle);
    }

    // Clicks (or double-clicks) the point (x, y) of the X window's client area.
    // The client area's top-left corner on the screen.
    std::optional<std::pair<int, int>> Origin(XWindowId window) const
    {
        std::optional<zyl::test::ScreenRect> area = fScreen.Geometry(window);
        if (!area)
            return std::nullopt;
        return std::make_pair(area->x, area->y);
    }

    ::testing::AssertionResult ClickAt(XWindowId window, float x, float y, int clicks = 1)
    {
        auto origin = Origin(window);
        if (!origin)
            return ::testing::AssertionFailure() << "the window has gone from the screen";
        // --sync waits until the pointer has arrived, but for a motion that never comes (about
        // 15 s) when the pointer is there already.
        const std::pair<int, int> target(origin->first + int(x), origin->second + int(y));
        std::vector<std::string> args = {"mousemove"};
        if (fScreen.Pointer() != target)
            args.push_back("--sync");
        args.insert(args.end(),
                    {std::to_string(target.first), std::to_string(target.second), "click"});
        if (clicks > 1)
            args.insert(args.end(), {"--repeat", std::to_string(clicks), "--delay", "80"});
        args.push_back("1");
        return Tool(args);
    }

    // Clicks the middle of a view of the Send window `window` shown as the X window `xwindow`.
    ::testing::AssertionResult ClickView(XWindowId xwindow, int32_t window, const Path& path)
    {
        std::optional<Rect> frame = FrameInWindow(window, path);
        if (!frame)
            return ::testing::AssertionFailure() << "no frame for the view";
        return ClickAt(xwindow, (frame->left + frame->right) / 2, (frame->top + frame->bottom) / 2);
    }

    ::testing::AssertionResult Type(XWindowId xwindow, const std::string& text)
    {
        // Without a window manager the keyboard focus is given explicitly, as gui-test-env does.
        if (!Tool({"windowfocus", "--sync", std::to_string(xwindow)})) {
            auto focused = Tool({"windowfocus", std::to_string(xwindow)});
            if (!focused)
                return focused;
        }
        return Tool({"type", "--delay", "20", "--", text});
    }

    // Double-clicks row `row` of the browser's list (counting the rows shown).
    ::testing::AssertionResult DoubleClickBrowserRow(int row)
    {
        fScreen.Raise(fBrowserWindow);
        std::optional<Rect> list = FrameInWindow(kBrowserWindow, {int32_t(0)});
        if (!list)
            return ::testing::AssertionFailure() << "no list in the browser";
        return ClickAt(fBrowserWindow, list->left + kRowTextX,
                       list->top + float(kFirstRowCentre + kRowPitch * row), 2);
    }

    // Double-clicks row `row` of the browser's list and waits for the Send window it opens, in
    // the browser and on the screen; returns its X window.
    ::testing::AssertionResult OpenFromBrowserRow(int row, XWindowId* out)
    {
        const int32_t countBefore = WindowCount(fBrowser.Pid());
        const std::vector<XWindowId> before = fScreen.Titled("Send");
        auto clicked = DoubleClickBrowserRow(row);
        if (!clicked)
            return clicked;
        auto opened = Eventually([&] { return WindowCount(fBrowser.Pid()) == countBefore + 1; },
                                 "a new Send window in the browser");
        if (!opened)
            return opened;
        std::optional<XWindowId> found;
        auto shown = Eventually(
            [&] {
                for (XWindowId w : fScreen.Titled("Send")) {
                    if (std::find(before.begin(), before.end(), w) == before.end())
                        found = w;
                }
                return found.has_value();
            },
            "the new Send window on the screen");
        if (shown)
            *out = *found;
        return shown;
    }

    // Clicks Add and waits until the row is there.
    ::testing::AssertionResult AddRow(XWindowId xwindow, int32_t window)
    {
        const int32_t before = ChildCount(window, {"SendView", "Box"});
        auto clicked = ClickView(xwindow, window, {"SendView", "Box", "add"});
        if (!clicked)
            return clicked;
        return Eventually(
            [&] {
                return ChildCount(window, {"SendView", "Box"}) == before + 1;
            },
            "the new row");
    }

    // Clicks a text field of row `row` (box child 2 + row), types `text` and waits for it.
    ::testing::AssertionResult TypeIntoRow(XWindowId xwindow, int32_t window, int row,
                                           const char* field, const std::string& text)
    {
        const Path path = {"SendView", "Box", int32_t(2 + row), field};
        auto clicked = ClickView(xwindow, window, path);
        if (!clicked)
            return clicked;
        auto typed = Type(xwindow, text);
        if (!typed)
            return typed;
        return Eventually([&] { return BrowserString("Text", window, path) == text; },
                          "the text \"" + text + "\" in the field");
    }

    // Clicks Send and waits for the new exchange; the text before must differ from it.
    ::testing::AssertionResult ClickSendAndAwaitReply(XWindowId xwindow, int32_t window)
    {
        const std::string before = Transcript(window);
        auto clicked = ClickView(xwindow, window, {"SendView", "send"});
        if (!clicked)
            return clicked;
        return Eventually(
            [&] {
                const std::string text = Transcript(window);
                return text != before && text.find("Reply received: \n") != std::string::npos;
            },
            "the reply in the transcript");
    }

    // Presses keys (xdotool names) in the X window, which first gets the input focus.
    // `window` (the browser's index of it) answers once it has handled them; -1: no wait.
    ::testing::AssertionResult Keys(XWindowId xwindow, int32_t window,
                                    const std::vector<std::string>& keys)
    {
        if (!Tool({"windowfocus", "--sync", std::to_string(xwindow)})) {
            auto focused = Tool({"windowfocus", std::to_string(xwindow)});
            if (!focused)
                return focused;
        }
        std::vector<std::string> args = {"key", "--delay", "100"};
        args.insert(args.end(), keys.begin(), keys.end());
        auto pressed = Tool(args);
        if (!pressed)
            return pressed;
        // The window handles its queue in order: once it answers, the keys are handled too.
        if (window >= 0 && !BrowserString("Title", window, {}))
            return ::testing::AssertionFailure() << "the window does not answer";
        return ::testing::AssertionSuccess();
    }

    // The window manager's view of a window: xprop's lines for its size and function hints.
    std::string Hints(XWindowId xwindow)
    {
        ChildProcess xprop;
        if (!xprop.Start(FindTool("xprop"),
                         {"-id", std::to_string(xwindow), "WM_NORMAL_HINTS", "_MOTIF_WM_HINTS"}))
            return "";
        auto status = xprop.WaitExit(kSettle);
        if (!status || !status->Ok()) {
            xprop.Stop(2s);
            return "";
        }
        return xprop.Stdout();
    }

    // A Send window's frame as its scripting reports it and as the screen shows it agree.
    ::testing::AssertionResult FrameAgrees(XWindowId xwindow, int32_t window, const Rect& expected)
    {
        return Eventually(
            [&] {
                auto area = fScreen.Geometry(xwindow);
                auto reply = Ask(fBrowser.Pid(), Request(zyl::kGetProperty, "Frame", window, {}));
                Rect frame;
                return area && reply && reply->FindRect(zyl::kResultField, &frame) == zyl::kOk &&
                       frame == expected &&
                       Rect(float(area->x), float(area->y), float(area->x + area->width),
                            float(area->y + area->height)) == expected;
            },
            "the frame (scripting and screen) at the expected place");
    }

    // The colours ("#RRGGBB") of the pixels in a part of the X window's client area (all of it
    // when `part` is empty), with how many pixels have each; empty when it cannot be read.
    std::map<std::string, int> Colours(XWindowId xwindow, Rect part = Rect())
    {
        std::map<std::string, int> colours;
        auto area = fScreen.Geometry(xwindow);
        if (!area)
            return colours;
        if (!part.IsValid() || part.Width() <= 0)
            part = Rect(0, 0, float(area->width), float(area->height));
        ChildProcess import;
        const std::string crop = std::to_string(int(part.Width())) + "x" +
                                 std::to_string(int(part.Height())) + "+" +
                                 std::to_string(area->x + int(part.left)) + "+" +
                                 std::to_string(area->y + int(part.top));
        if (!import.Start(FindTool("import"),
                          {"-window", "root", "-crop", crop, "-depth", "8", "txt:-"}))
            return colours;
        auto status = import.WaitExit(kSettle);
        if (!status || !status->Ok()) {
            import.Stop(2s);
            return colours;
        }
        // Lines like "3,0: (255,255,255)  #FFFFFF  srgb(255,255,255)" after one "#" header.
        const std::string out = import.Stdout();
        for (size_t at = out.find("  #"); at != std::string::npos; at = out.find("  #", at + 3)) {
            if (at + 10 <= out.size())
                ++colours[out.substr(at + 2, 7)];
        }
        return colours;
    }

    int CountColour(XWindowId xwindow, const std::string& hex)
    {
        auto colours = Colours(xwindow);
        auto it = colours.find(hex);
        return colours.empty() ? -1 : it == colours.end() ? 0 : it->second;
    }

    int32_t BrowserSelection()
    {
        int32_t selection = -2;
        if (auto reply = Ask(fBrowser.Pid(),
                             Request(zyl::kGetProperty, "Selection", kBrowserWindow, {int32_t(0)})))
            (void)reply->FindInt32(zyl::kResultField, &selection);
        return selection;
    }

    std::string Mode() const { return zyl::test::WindowManagerMode(); }

    void Screenshot(const std::string& name)
    {
        EXPECT_TRUE(zyl::test::SaveScreenshot(name, SENDPANEL_GUI_DEFAULT_ARTIFACTS, kSettle));
    }

    // Closes the browser as its close box does and waits for a clean end of the program.
    void CloseBrowserAndExpectCleanEnd()
    {
        fScreen.RequestClose(fBrowserWindow);
        auto status = fBrowser.WaitExit(kSettle);
        ASSERT_TRUE(status.has_value()) << "the browser did not end\n" << fBrowser.DescribeOutput();
        EXPECT_TRUE(status->Ok()) << status->Describe() << "\n" << fBrowser.DescribeOutput();
        EXPECT_TRUE(Eventually([&] { return fScreen.Titled("Send").empty(); },
                               "the Send windows to go with the browser"));
    }

    XScreen fScreen;
    std::string fXdotool;
    zyl::test::TempRuntimeDir fRuntime;
    ChildProcess fDemo;
    ChildProcess fBrowser;
    XWindowId fBrowserWindow = 0;
};

TEST_F(SendPanelGui, UserAsksForTheFirstWindowsTitleThenAWindowEntrysTitle)
{
    // The sample application is the only entry: double-click it.
    XWindowId send = 0;
    ASSERT_TRUE(OpenFromBrowserRow(0, &send));
    const int32_t panel = 1;
    EXPECT_EQ(Transcript(panel), "");

    // Two rows: "Window", index, 0 on top and "Title" below it.
    ASSERT_TRUE(AddRow(send, panel));
    ASSERT_TRUE(AddRow(send, panel));
    ASSERT_TRUE(TypeIntoRow(send, panel, 0, "Text2", "Window"));
    ASSERT_TRUE(ClickView(send, panel, {"SendView", "Box", int32_t(2), "MenuField"}));
    ASSERT_TRUE(Tool({"key", "--delay", "50", "Down", "Down", "Return"}));
    ASSERT_TRUE(Eventually(
        [&] {
            return BrowserString("Marked", panel, {"SendView", "Box", int32_t(2), "MenuField"}) ==
                   "ZYL_INDEX_SPECIFIER";
        },
        "the index kind in the first row"));
    ASSERT_TRUE(TypeIntoRow(send, panel, 0, "Text1", "0"));
    ASSERT_TRUE(TypeIntoRow(send, panel, 1, "Text2", "Title"));
    ASSERT_TRUE(ClickSendAndAwaitReply(send, panel));

    Message sent(zyl::kGetProperty);
    ASSERT_EQ(zyl::kOk, sent.AddSpecifier("Title"));
    ASSERT_EQ(zyl::kOk, sent.AddSpecifier("Window", 0));
    std::optional<Message> answer = Ask(fDemo.Pid(), sent);
    ASSERT_TRUE(answer.has_value());
    std::string title;
    ASSERT_EQ(answer->FindString(zyl::kResultField, &title), zyl::kOk) << answer->ToString();
    EXPECT_EQ(title, "Vantrel Demo");
    EXPECT_EQ(Transcript(panel), SentPart(sent) + ReplyPart(*answer));
    Screenshot("sendpanel-first-window-title");

    // Expand the application's entry and double-click its first window's entry.
    fScreen.Raise(fBrowserWindow);
    std::optional<Rect> list = FrameInWindow(kBrowserWindow, {int32_t(0)});
    ASSERT_TRUE(list.has_value());
    ASSERT_TRUE(ClickAt(fBrowserWindow, list->left + kExpanderX, list->top + kFirstRowCentre));
    XWindowId second = 0;
    ASSERT_TRUE(OpenFromBrowserRow(1, &second));
    const int32_t windowPanel = 2;

    ASSERT_TRUE(AddRow(second, windowPanel));
    ASSERT_TRUE(TypeIntoRow(second, windowPanel, 0, "Text2", "Title"));
    ASSERT_TRUE(ClickSendAndAwaitReply(second, windowPanel));

    // The same request through a messenger to that window, as the Send window has one.
    Message messengerRequest(zyl::kGetProperty);
    ASSERT_EQ(zyl::kOk, messengerRequest.AddSpecifier("Messenger"));
    ASSERT_EQ(zyl::kOk, messengerRequest.AddSpecifier("Window", "Vantrel Demo"));
    std::optional<Message> messengerReply = Ask(fDemo.Pid(), messengerRequest);
    ASSERT_TRUE(messengerReply.has_value());
    Messenger window;
    ASSERT_EQ(messengerReply->FindMessenger(zyl::kResultField, &window), zyl::kOk);
    Message direct(zyl::kGetProperty);
    ASSERT_EQ(zyl::kOk, direct.AddSpecifier("Title"));
    Message windowAnswer;
    ASSERT_EQ(window.SendMessage(direct, &windowAnswer, kRequestUs, kRequestUs), zyl::kOk);
    ASSERT_EQ(windowAnswer.FindString(zyl::kResultField, &title), zyl::kOk);
    EXPECT_EQ(title, "Vantrel Demo");
    EXPECT_EQ(Transcript(windowPanel), SentPart(direct) + ReplyPart(windowAnswer));
    // The first Send window still shows its own exchange.
    EXPECT_EQ(Transcript(panel), SentPart(sent) + ReplyPart(*answer));
    Screenshot("sendpanel-window-entry-title");

    CloseBrowserAndExpectCleanEnd();
}

TEST_F(SendPanelGui, TwoSendWindowsOnOneEntryWorkAndCloseApart)
{
    XWindowId first = 0;
    ASSERT_TRUE(OpenFromBrowserRow(0, &first));
    XWindowId second = 0;
    ASSERT_TRUE(OpenFromBrowserRow(0, &second));
    EXPECT_NE(first, second);
    auto firstOrigin = Origin(first);
    auto secondOrigin = Origin(second);
    ASSERT_TRUE(firstOrigin && secondOrigin);
    EXPECT_EQ(*firstOrigin, std::make_pair(120, 100)) << "a Send window opens at (120, 100)";
    EXPECT_EQ(*secondOrigin, *firstOrigin) << "the second opens exactly on the first";

    // The second (on top) asks for the application's name.
    ASSERT_TRUE(AddRow(second, 2));
    ASSERT_TRUE(TypeIntoRow(second, 2, 0, "Text2", "Name"));
    ASSERT_TRUE(ClickSendAndAwaitReply(second, 2));
    Message name(zyl::kGetProperty);
    ASSERT_EQ(zyl::kOk, name.AddSpecifier("Name"));
    std::optional<Message> nameAnswer = Ask(fDemo.Pid(), name);
    ASSERT_TRUE(nameAnswer.has_value());
    const std::string secondText = SentPart(name) + ReplyPart(*nameAnswer);
    EXPECT_EQ(Transcript(2), secondText);
    EXPECT_EQ(Transcript(1), "") << "the first window was changed by the second";

    // The first, brought forward, sends its message without rows.
    fScreen.Raise(first);
    ASSERT_TRUE(ClickSendAndAwaitReply(first, 1));
    const Message bare(zyl::kGetProperty);
    std::optional<Message> bareAnswer = Ask(fDemo.Pid(), bare);
    ASSERT_TRUE(bareAnswer.has_value());
    const std::string firstText = SentPart(bare) + ReplyPart(*bareAnswer);
    EXPECT_EQ(Transcript(1), firstText);
    EXPECT_EQ(Transcript(2), secondText);
    Screenshot("sendpanel-two-windows");

    // Closing the second leaves the first and the browser open, and the first still works.
    fScreen.RequestClose(second);
    ASSERT_TRUE(Eventually([&] { return WindowCount(fBrowser.Pid()) == 2; },
                           "the browser to have two windows left"));
    ASSERT_TRUE(Eventually([&] { return fScreen.Titled("Send").size() == 1; },
                           "one Send window left on the screen"));
    EXPECT_EQ(fScreen.Titled("Send").front(), first);
    EXPECT_EQ(fScreen.Titled("Vantrel").size(), 1u);
    EXPECT_EQ(Transcript(1), firstText);
    ASSERT_TRUE(AddRow(first, 1));
    ASSERT_TRUE(TypeIntoRow(first, 1, 0, "Text2", "Name"));
    ASSERT_TRUE(ClickSendAndAwaitReply(first, 1));
    EXPECT_EQ(Transcript(1), secondText);

    CloseBrowserAndExpectCleanEnd();
}

TEST_F(SendPanelGui, BrowserKeepsTheKeyboardSelectionInViewAndTakesTypeAhead)
{
    // FLTK's selection colour, in which the selected entry is drawn.
    const std::string kSelected = "#000080";
    // Two and a half rows high (the smallest the window may be made is 60 by 40), with the
    // sample application expanded: its entry and its two windows' entries.
    ASSERT_TRUE(Tool({"windowsize", std::to_string(fBrowserWindow), "160", "40"}));
    ASSERT_TRUE(Eventually(
        [&] {
            auto area = fScreen.Geometry(fBrowserWindow);
            return area && area->height == 40;
        },
        "the browser 40 high"));
    std::optional<Rect> list = FrameInWindow(kBrowserWindow, {int32_t(0)});
    ASSERT_TRUE(list.has_value());
    ASSERT_TRUE(ClickAt(fBrowserWindow, list->left + kRowTextX, list->top + kFirstRowCentre));
    ASSERT_TRUE(Eventually([&] { return BrowserSelection() == 0; }, "the first entry selected"));
    ASSERT_TRUE(ClickAt(fBrowserWindow, list->left + kExpanderX, list->top + kFirstRowCentre));
    // And "Vantrel Demo" expanded (its expander one indentation further right): four rows.
    ASSERT_TRUE(ClickAt(fBrowserWindow, list->left + kExpanderX + kIndent,
                        list->top + kFirstRowCentre + kRowPitch));
    ASSERT_TRUE(Eventually(
        [&] {
            Message expanded(zyl::kGetProperty);
            (void)expanded.AddSpecifier("Expanded");
            (void)expanded.AddSpecifier("Item", int32_t(1));
            (void)expanded.AddSpecifier("View", int32_t(0));
            (void)expanded.AddSpecifier("Window", kBrowserWindow);
            bool open = false;
            auto reply = Ask(fBrowser.Pid(), expanded);
            return reply && reply->FindBool(zyl::kResultField, &open) == zyl::kOk && open;
        },
        "\"Vantrel Demo\" expanded"));
    // End selects the last shown entry, "Demo Notes" (index 3), on the fourth row, wholly
    // below the two and a half rows shown: the list scrolls to it.
    ASSERT_TRUE(Keys(fBrowserWindow, kBrowserWindow, {"End"}));
    ASSERT_TRUE(
        Eventually([&] { return BrowserSelection() == 3; }, "the last shown entry selected"))
        << "selection " << BrowserSelection();
    EXPECT_TRUE(Eventually([&] { return CountColour(fBrowserWindow, kSelected) > 100; },
                           "the selected entry in view"));
    // The list overflows now, and still has no scroll bar: its right edge shows only the
    // list's white and the selection.
    auto area = fScreen.Geometry(fBrowserWindow);
    ASSERT_TRUE(area.has_value());
    const std::map<std::string, int> edge = Colours(
        fBrowserWindow, Rect(float(area->width - 14), 0, float(area->width), float(area->height)));
    ASSERT_FALSE(edge.empty());
    for (const auto& [colour, count] : edge)
        EXPECT_TRUE(colour == "#FFFFFF" || colour == kSelected)
            << count << " pixels of " << colour << " at the list's right edge";
    // Type-ahead: "v" goes on from the selection to the next entry beginning with it, round
    // to the top; "v" again to the one after.
    ASSERT_TRUE(Keys(fBrowserWindow, kBrowserWindow, {"v"}));
    ASSERT_TRUE(
        Eventually([&] { return BrowserSelection() == 0; }, "\"vantrel-demo\" by type-ahead"));
    ASSERT_TRUE(Keys(fBrowserWindow, kBrowserWindow, {"v"}));
    ASSERT_TRUE(
        Eventually([&] { return BrowserSelection() == 1; }, "\"Vantrel Demo\" by type-ahead"));
    EXPECT_TRUE(Eventually([&] { return CountColour(fBrowserWindow, kSelected) > 100; },
                           "the entry chosen by type-ahead in view"));
    Screenshot("browser-type-ahead-" + Mode());
    CloseBrowserAndExpectCleanEnd();
}

TEST_F(SendPanelGui, EveryNewSendWindowOpensAtItsFrameAndGrowsWithoutMoving)
{
    // A window manager that takes in windows one after another must not leave any of them at
    // a passing position, nor may the program's answer to one move a window.
    constexpr int kWindows = 6;
    std::vector<XWindowId> opened;
    for (int n = 1; n <= kWindows; ++n) {
        XWindowId send = 0;
        ASSERT_TRUE(OpenFromBrowserRow(0, &send)) << "window " << n;
        opened.push_back(send);
        EXPECT_TRUE(FrameAgrees(send, n, Rect(120, 100, 550, 400))) << "window " << n;
    }
    // The newest is on top; its first row grows it downwards only.
    ASSERT_TRUE(AddRow(opened.back(), kWindows));
    EXPECT_TRUE(FrameAgrees(opened.back(), kWindows, Rect(120, 100, 550, 430)));
    for (int n = 1; n < kWindows; ++n)
        EXPECT_TRUE(FrameAgrees(opened[size_t(n - 1)], n, Rect(120, 100, 550, 400)))
            << "window " << n;
    CloseBrowserAndExpectCleanEnd();
}

TEST_F(SendPanelGui, HintsPlacementAndKeyboardAsOnADesktop)
{
    // The browser may be resized by the user but not zoomed; the window manager reads so.
    const std::string browserHints = Hints(fBrowserWindow);
    EXPECT_NE(browserHints.find("minimum size"), std::string::npos) << browserHints;
    EXPECT_EQ(browserHints.find("maximum size"), std::string::npos) << browserHints;
    EXPECT_NE(browserHints.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x2e,"), std::string::npos)
        << "resize, move, minimise and close, no zoom:\n"
        << browserHints;
    EXPECT_NE(browserHints.find("user specified location: 100, 80"), std::string::npos)
        << browserHints;

    XWindowId send = 0;
    ASSERT_TRUE(OpenFromBrowserRow(0, &send));
    const int32_t panel = 1;
    ASSERT_TRUE(FrameAgrees(send, panel, Rect(120, 100, 550, 400)));
    std::string hints = Hints(send);
    EXPECT_NE(hints.find("minimum size: 430 by 300"), std::string::npos) << hints;
    EXPECT_NE(hints.find("maximum size: 430 by 300"), std::string::npos) << hints;
    EXPECT_NE(hints.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x2c,"), std::string::npos)
        << "move, minimise and close only:\n"
        << hints;

    // A click puts the focus in the transcript; Tab wraps round to the command menu, then
    // reaches Add; Return presses it. The window grows by 30 without moving; its hints follow.
    ASSERT_TRUE(ClickView(send, panel, {"SendView", "scroller", "textview"}));
    ASSERT_TRUE(Keys(send, panel, {"Tab", "Tab", "Return"}));
    ASSERT_TRUE(Eventually(
        [&] {
            return ChildCount(panel, {"SendView", "Box"}) == 3;
        },
        "a row added by Return"));
    ASSERT_TRUE(FrameAgrees(send, panel, Rect(120, 100, 550, 430)));
    hints = Hints(send);
    EXPECT_NE(hints.find("maximum size: 430 by 330"), std::string::npos) << hints;

    // The new row's property field has the focus. One row: eight controls in the cycle, so
    // eight Tabs come back to the field (none of them holds the focus), and Shift+Tab goes back.
    // A field reached by Tab has its text selected, so typing replaces it, as on any desktop.
    const Path property = {"SendView", "Box", int32_t(2), "Text2"};
    ASSERT_TRUE(Type(send, "Na"));
    ASSERT_TRUE(
        Eventually([&] { return BrowserString("Text", panel, property) == "Na"; }, "\"Na\" typed"));
    ASSERT_TRUE(Keys(send, panel, std::vector<std::string>(8, "Tab")));
    ASSERT_TRUE(Type(send, "Nam"));
    ASSERT_TRUE(Eventually([&] { return BrowserString("Text", panel, property) == "Nam"; },
                           "eight Tabs back in the property field"))
        << "value field: "
        << BrowserString("Text", panel, {"SendView", "Box", int32_t(2), "Text1"}).value_or("?")
        << ", property field: " << BrowserString("Text", panel, property).value_or("?");
    ASSERT_TRUE(Keys(send, panel, {"shift+Tab", "shift+Tab", "Tab", "Tab"}));
    ASSERT_TRUE(Type(send, "Name"));
    ASSERT_TRUE(Eventually([&] { return BrowserString("Text", panel, property) == "Name"; },
                           "Shift+Tab and Tab back in the property field"));

    // Five Tabs on: kind, value, Add, Remove, Send; Return sends.
    ASSERT_TRUE(Keys(send, panel, {"Tab", "Tab", "Tab", "Tab", "Tab", "Return"}));
    ASSERT_TRUE(Eventually(
        [&] { return Transcript(panel).find("Reply received: \n") != std::string::npos; },
        "the reply after Return on Send"));
    EXPECT_EQ(ChildCount(panel, {"SendView", "Box"}), 3) << "Return pressed Add or Remove instead";
    Screenshot("sendpanel-after-send-" + Mode());
    Screenshot("browser-" + Mode());

    // By keyboard too: the command menu (Tab from Send: transcript, command menu) opens with
    // Space, with no item under the keyboard: the seventh Down reaches the last command, the
    // suites, whose nested reply shows in the transcript.
    ASSERT_TRUE(Keys(send, panel, {"Tab", "Tab", "space"}));
    ASSERT_TRUE(Tool({"key", "--delay", "100", "Down", "Down", "Down", "Down", "Down", "Down",
                      "Down", "Return"}));
    ASSERT_TRUE(Eventually(
        [&] {
            return BrowserString("Marked", panel, {"SendView", "MenuField"}) ==
                   "ZYL_GET_SUPPORTED_SUITES";
        },
        "the suites command marked from the keyboard"))
        << BrowserString("Marked", panel, {"SendView", "MenuField"}).value_or("?");
    const std::string before = Transcript(panel);
    ASSERT_TRUE(Keys(send, panel, {"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Return"}));
    ASSERT_TRUE(Eventually(
        [&] {
            const std::string text = Transcript(panel);
            return text != before && text.find("Reply received: \n") != std::string::npos;
        },
        "the suites reply"));
    Screenshot("sendpanel-suites-" + Mode());

    // Ctrl+W closes the Send window alone.
    ASSERT_TRUE(Keys(send, -1, {"ctrl+w"}));
    ASSERT_TRUE(Eventually([&] { return fScreen.Titled("Send").empty(); },
                           "the Send window closed by Ctrl+W"));
    EXPECT_EQ(WindowCount(fBrowser.Pid()), 1);

    // The browser follows a resize by the user (its list too), and Ctrl+W ends the program.
    ASSERT_TRUE(Tool({"windowsize", std::to_string(fBrowserWindow), "220", "320"}));
    ASSERT_TRUE(Eventually(
        [&] {
            auto list = FrameInWindow(kBrowserWindow, {int32_t(0)});
            auto area = fScreen.Geometry(fBrowserWindow);
            return list && area && area->width == 220 && area->height == 320 &&
                   *list == Rect(0, 0, 220, 320);
        },
        "the browser and its list at 220 by 320"));
    ASSERT_TRUE(Keys(fBrowserWindow, -1, {"ctrl+w"}));
    auto status = fBrowser.WaitExit(kSettle);
    ASSERT_TRUE(status.has_value()) << "Ctrl+W in the browser did not end the program";
    EXPECT_TRUE(status->Ok()) << status->Describe();
}

}  // namespace
