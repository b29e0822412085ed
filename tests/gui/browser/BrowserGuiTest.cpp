// The browser on a real X display (Xvfb in the test command): the sample application and the
// browser start on the FLTK display; the window titled "Vantrel" shows at (100, 80) with a
// content area of 160 by 200 and lists the sample application, collapsed; a double-click on its
// entry opens a Send window; closing the browser ends the program with status 0. Screenshots go
// to $ZYL_ARTIFACTS (default: the build's artifacts directory).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

namespace zyl::browsertest {
namespace {

using zyl::test::ChildProcess;
using zyl::test::Deadline;
using zyl::test::TempRuntimeDir;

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
    name.AddSpecifier("Name");
    if (Ask(app, name, &reply) != kOk || reply.FindString(kResultField, &text) != kOk)
        return entries;
    entries.push_back(App(text));
    Message windows(kCountProperties);
    windows.AddSpecifier("Window");
    if (Ask(app, windows, &reply) != kOk || reply.FindInt32(kResultField, &count) != kOk)
        return entries;
    for (int32_t w = 0, wn = count; w < wn; ++w) {
        Message title(kGetProperty);
        title.AddSpecifier("Title");
        title.AddSpecifier("Window", w);
        if (Ask(app, title, &reply) != kOk)
            continue;
        if (reply.FindString(kResultField, &text) == kOk)
            entries.push_back(Win(text));
        Message views(kCountProperties);
        views.AddSpecifier("View");
        views.AddSpecifier("Window", w);
        if (Ask(app, views, &reply) != kOk || reply.FindInt32(kResultField, &count) != kOk)
            continue;
        for (int32_t v = 0, vn = count; v < vn; ++v) {
            Message view(kGetProperty);
            view.AddSpecifier("InternalName");
            view.AddSpecifier("View", v);
            view.AddSpecifier("Window", w);
            if (Ask(app, view, &reply) != kOk || reply.FindString(kResultField, &text) != kOk)
                break;
            entries.push_back(View(text));
        }
    }
    return entries;
}

// A connection to the X server of $DISPLAY, closed with the object.
class XDisplay {
public:
    XDisplay() : fDisplay(XOpenDisplay(nullptr)) {}
    ~XDisplay()
    {
        if (fDisplay)
            XCloseDisplay(fDisplay);
    }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;
    ::Display* Get() const { return fDisplay; }

    // The first viewable top-level window with exactly this title (WM_NAME).
    std::optional<::Window> FindTitled(const std::string& title) const
    {
        ::Window root = DefaultRootWindow(fDisplay), parent = 0, *children = nullptr;
        unsigned count = 0;
        std::optional<::Window> found;
        if (!XQueryTree(fDisplay, root, &root, &parent, &children, &count))
            return found;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(fDisplay, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            char* name = nullptr;
            if (XFetchName(fDisplay, children[i], &name) && name) {
                if (title == name)
                    found = children[i];
                XFree(name);
            }
        }
        if (children)
            XFree(children);
        return found;
    }

    std::optional<::Window> WaitForTitled(const std::string& title, Deadline deadline) const
    {
        for (;;) {
            if (auto w = FindTitled(title))
                return w;
            if (deadline.Expired())
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // The client area on the screen: x, y, width, height.
    std::vector<int> Geometry(::Window window) const
    {
        XWindowAttributes attributes;
        int x = 0, y = 0;
        ::Window child;
        XGetWindowAttributes(fDisplay, window, &attributes);
        XTranslateCoordinates(fDisplay, window, DefaultRootWindow(fDisplay), 0, 0, &x, &y, &child);
        return {x, y, attributes.width, attributes.height};
    }

    // What a window manager's close button does: WM_DELETE_WINDOW through WM_PROTOCOLS.
    bool RequestClose(::Window window) const
    {
        Atom protocols = XInternAtom(fDisplay, "WM_PROTOCOLS", False);
        Atom deleteWindow = XInternAtom(fDisplay, "WM_DELETE_WINDOW", False);
        Atom* supported = nullptr;
        int count = 0;
        bool accepts = false;
        if (XGetWMProtocols(fDisplay, window, &supported, &count)) {
            for (int i = 0; i < count; ++i)
                accepts = accepts || supported[i] == deleteWindow;
            XFree(supported);
        }
        if (!accepts)
            return false;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(deleteWindow);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(fDisplay, window, False, NoEventMask, &event);
        XFlush(fDisplay);
        return true;
    }

private:
    ::Display* fDisplay;
};

std::string Artifacts()
{
    const char* dir = std::getenv("ZYL_ARTIFACTS");
    return dir && *dir ? dir : BROWSER_GUI_DEFAULT_ARTIFACTS;
}

// Saves the whole screen as NAME.png among the artifacts; false when no picture could be taken.
bool Screenshot(const std::string& name)
{
    const std::string dir = Artifacts();
    const std::string command = "mkdir -p '" + dir + "' && import -window root '" + dir + "/" + name + ".png'";
    return std::system(command.c_str()) == 0;
}

// Double-clicks at (x, y) of the window's client area, as a user does.
bool DoubleClick(::Window window, int x, int y)
{
    const std::string command = "xdotool mousemove --sync --window " + std::to_string(window) + " " +
                                std::to_string(x) + " " + std::to_string(y) + " click --repeat 2 --delay 60 1";
    return std::system(command.c_str()) == 0;
}

TEST(BrowserGui, StartsOverTheSampleApplicationAndEndsWithStatusZero)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display (the test command runs this under xvfb-run)";
    TempRuntimeDir dir;
    ASSERT_TRUE(dir.Ok()) << dir.Error();
    XDisplay x;
    ASSERT_NE(x.Get(), nullptr) << "cannot open the X display";

    // Anything but "headless" is the FLTK display.
    const zyl::test::EnvList onScreen = {{"ZYL_DISPLAY", "fltk"}};
    ChildProcess demo;
    ASSERT_TRUE(demo.Start(zyl::test::BinaryPath("vantrel-demo"), {}, onScreen));
    ASSERT_TRUE(zyl::test::WaitForApp(demo.Pid(), kStartLimit)) << demo.DescribeOutput();
    ASSERT_TRUE(WaitUntilAnswering(demo.Pid(), kStartLimit)) << demo.DescribeOutput();
    const std::vector<Entry> expected = CrawlOne(demo.Pid());
    ASSERT_GE(expected.size(), 3u) << "the sample application should show windows and views";

    ChildProcess browser;
    ASSERT_TRUE(browser.Start(zyl::test::BinaryPath("vantrel"), {}, onScreen));
    auto window = x.WaitForTitled("Vantrel", kWindowLimit);
    ASSERT_TRUE(window.has_value()) << "no window titled \"Vantrel\"\n" << browser.DescribeOutput();
    ASSERT_TRUE(WaitUntilAnswering(browser.Pid(), kStartLimit));

    EXPECT_EQ(x.Geometry(*window), (std::vector<int>{100, 80, 160, 200}));
    std::vector<Entry> entries;
    ASSERT_TRUE(ReadEntries(browser.Pid(), &entries));
    EXPECT_EQ(entries, expected);
    EXPECT_TRUE(Screenshot("browser-start"));

    // The first row is the sample application's entry.
    ASSERT_TRUE(DoubleClick(*window, 40, 8));
    auto send = x.WaitForTitled("Send", kWindowLimit);
    EXPECT_TRUE(send.has_value()) << "no Send window after a double-click on the first entry\n"
                                  << browser.DescribeOutput();
    EXPECT_TRUE(Screenshot("browser-send"));

    // Closing the browser ends the program, Send window or not.
    ASSERT_TRUE(x.RequestClose(*window)) << "the browser window does not take WM_DELETE_WINDOW";
    auto status = browser.WaitExit(kWindowLimit);
    ASSERT_TRUE(status.has_value()) << "still running after its window closed\n" << browser.DescribeOutput();
    EXPECT_TRUE(status->Ok()) << status->Describe() << "\n" << browser.DescribeOutput();
    EXPECT_FALSE(x.FindTitled("Vantrel").has_value());
    EXPECT_FALSE(x.FindTitled("Send").has_value());
    EXPECT_TRUE(demo.Running()) << "the sample application should outlive the browser";
    demo.Stop(kStartLimit);
}

}  // namespace
}  // namespace zyl::browsertest
