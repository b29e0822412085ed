// The browser on a real X display (Xvfb in the test command): the sample application and the
// browser start on the FLTK display; the window titled "Vantrel" shows at (100, 80) with a
// content area of 160 by 200 and lists the sample application, collapsed; a double-click on its
// entry opens a Send window; closing the browser ends the program with status 0. Screenshots go
// to $ZYL_ARTIFACTS (default: the build's artifacts directory).
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "BrowserTestSupport.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"
#include "testsupport/TestSupport.h"
#include "testsupport/XScreen.h"

namespace zyl::browsertest {
namespace {

using zyl::test::ChildProcess;
using zyl::test::Deadline;
using zyl::test::ScreenRect;
using zyl::test::TempRuntimeDir;
using zyl::test::XScreen;
using zyl::test::XWindowId;

// How long a window may take to appear on the screen or go from it.
constexpr auto kWindowLimit = std::chrono::seconds(15);

// The crawl's five requests, sent from here to one application: what the browser should list
// for it. An independent reading of the same protocol, used as the expectation.
std::vector<Entry> CrawlOne(pid_t pid)
{
    std::vector<Entry> entries;
    Messenger app(pid);
    Message reply;
    std::string text;
    int32_t count = 0;
    Message name(kGetProperty);
    EXPECT_EQ(kOk, name.AddSpecifier("Name"));
    if (Ask(app, name, &reply) != kOk || reply.FindString(kResultField, &text) != kOk)
        return entries;
    entries.push_back(App(text));
    Message windows(kCountProperties);
    EXPECT_EQ(kOk, windows.AddSpecifier("Window"));
    if (Ask(app, windows, &reply) != kOk || reply.FindInt32(kResultField, &count) != kOk)
        return entries;
    for (int32_t w = 0, wn = count; w < wn; ++w) {
        Message title(kGetProperty);
        EXPECT_EQ(kOk, title.AddSpecifier("Title"));
        EXPECT_EQ(kOk, title.AddSpecifier("Window", w));
        if (Ask(app, title, &reply) != kOk)
            continue;
        if (reply.FindString(kResultField, &text) == kOk)
            entries.push_back(Win(text));
        Message views(kCountProperties);
        EXPECT_EQ(kOk, views.AddSpecifier("View"));
        EXPECT_EQ(kOk, views.AddSpecifier("Window", w));
        if (Ask(app, views, &reply) != kOk || reply.FindInt32(kResultField, &count) != kOk)
            continue;
        for (int32_t v = 0, vn = count; v < vn; ++v) {
            Message view(kGetProperty);
            EXPECT_EQ(kOk, view.AddSpecifier("InternalName"));
            EXPECT_EQ(kOk, view.AddSpecifier("View", v));
            EXPECT_EQ(kOk, view.AddSpecifier("Window", w));
            if (Ask(app, view, &reply) != kOk || reply.FindString(kResultField, &text) != kOk)
                break;
            entries.push_back(View(text));
        }
    }
    return entries;
}

std::string Artifacts()
{
    const char* dir = std::getenv("ZYL_ARTIFACTS");
    return dir && *dir ? dir : BROWSER_GUI_DEFAULT_ARTIFACTS;
}

// Saves the whole screen as NAME.png among the artifacts; false when no picture could be taken.
bool Screenshot(const std::string& name)
{
    const std::string dir = Artifacts();
    const std::string command =
        "mkdir -p '" + dir + "' && import -window root '" + dir + "/" + name + ".png'";
    return std::system(command.c_str()) == 0;
}

// Double-clicks at (x, y) of the window's client area, as a user does.
bool DoubleClick(const XScreen& screen, XWindowId window, int x, int y)
{
    // --sync waits until the pointer has arrived, but for a motion that never comes (about
    // 15 s) when the pointer is there already.
    const std::optional<ScreenRect> area = screen.Geometry(window);
    if (!area)
        return false;
    const bool there = screen.Pointer() == std::make_pair(area->x + x, area->y + y);
    const std::string command = std::string("xdotool mousemove ") + (there ? "" : "--sync ") +
                                "--window " + std::to_string(window) + " " + std::to_string(x) +
                                " " + std::to_string(y) + " click --repeat 2 --delay 60 1";
    return std::system(command.c_str()) == 0;
}

TEST(BrowserGui, StartsOverTheSampleApplicationAndEndsWithStatusZero)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display (the test command runs this under xvfb-run)";
    TempRuntimeDir dir;
    ASSERT_TRUE(dir.Ok()) << dir.Error();
    XScreen x;
    ASSERT_TRUE(x.IsOpen()) << "cannot open the X display";

    // Anything but "headless" is the FLTK display.
    const zyl::test::EnvList onScreen = {{"ZYL_DISPLAY", "fltk"}};
    ChildProcess demo;
    ASSERT_TRUE(demo.Start(zyl::test::BinaryPath("vantrel-demo"), {}, onScreen));
    ASSERT_TRUE(zyl::test::WaitForApp(demo.Pid(), kStartLimit)) << demo.DescribeOutput();
    ASSERT_TRUE(WaitUntilAnswering(demo.Pid(), kStartLimit)) << demo.DescribeOutput();
    // Its windows are on the screen before the browser starts: one mapped later would stand
    // on top of the browser's window and take the clicks meant for it.
    for (const char* title : {"Vantrel Demo", "Demo Notes"})
        ASSERT_TRUE(x.WaitForTitled(title, kWindowLimit).has_value())
            << "no window titled \"" << title << "\"";
    const std::vector<Entry> expected = CrawlOne(demo.Pid());
    ASSERT_GE(expected.size(), 3u) << "the sample application should show windows and views";

    ChildProcess browser;
    ASSERT_TRUE(browser.Start(zyl::test::BinaryPath("vantrel"), {}, onScreen));
    auto window = x.WaitForTitled("Vantrel", kWindowLimit);
    ASSERT_TRUE(window.has_value()) << "no window titled \"Vantrel\"\n" << browser.DescribeOutput();
    ASSERT_TRUE(WaitUntilAnswering(browser.Pid(), kStartLimit));

    EXPECT_EQ(x.Geometry(*window), (ScreenRect{100, 80, 160, 200}));
    std::vector<Entry> entries;
    ASSERT_TRUE(ReadEntries(browser.Pid(), &entries));
    EXPECT_EQ(entries, expected);
    EXPECT_TRUE(Screenshot("browser-start"));

    // The first row is the sample application's entry.
    ASSERT_TRUE(DoubleClick(x, *window, 40, 8));
    auto send = x.WaitForTitled("Send", kWindowLimit);
    EXPECT_TRUE(send.has_value()) << "no Send window after a double-click on the first entry\n"
                                  << browser.DescribeOutput();
    EXPECT_TRUE(Screenshot("browser-send"));

    // Closing the browser ends the program, Send window or not.
    ASSERT_TRUE(x.RequestClose(*window)) << "the browser window does not take WM_DELETE_WINDOW";
    auto status = browser.WaitExit(kWindowLimit);
    ASSERT_TRUE(status.has_value()) << "still running after its window closed\n"
                                    << browser.DescribeOutput();
    EXPECT_TRUE(status->Ok()) << status->Describe() << "\n" << browser.DescribeOutput();
    EXPECT_FALSE(x.FindTitled("Vantrel").has_value());
    EXPECT_FALSE(x.FindTitled("Send").has_value());
    EXPECT_TRUE(demo.Running()) << "the sample application should outlive the browser";
    demo.Stop(kStartLimit);
}

}  // namespace
}  // namespace zyl::browsertest
