// The FLTK backend on its own, in this process: batches made by hand go straight to
// Display::Apply, and the screen is read back with xwininfo and pixel probes. No application
// runs here, so input the backend posts finds no window and is dropped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DemoProcess.h"
#include "GuiEnv.h"
#include "interface/Display.h"
#include "testsupport/Files.h"

// This binary draws with FLTK in process; see lsan.supp beside it.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace zyl::test {
namespace {

constexpr const char* kTitle = "Backend Test";
constexpr uint64_t kWindow = 1;
constexpr uint64_t kOuter = 2;
constexpr uint64_t kInner = 3;
const Rect kFrame(100, 120, 300, 260);
constexpr Color kRed{220, 40, 40, 255};
constexpr Color kBlue{40, 70, 220, 255};

// The threads of this process before a test starts any. A thread is started and joined first,
// so that a sanitizer's own background thread (started with the first thread) is counted.
int BaselineThreads()
{
    std::thread([] {}).join();
    return CountThreads();
}

// The threads of this process settle once a stopped thread has been reaped.
::testing::AssertionResult ThreadsBackTo(int count)
{
    return Eventually([&] { return CountThreads() == count; },
                      "the thread count to return to " + std::to_string(count));
}

ViewState Plain(uint64_t id, uint64_t parent, Rect frame, Rect windowFrame, Color color)
{
    ViewState view;
    view.id = id;
    view.parent = parent;
    view.kind = ViewKind::kPlain;
    view.frame = frame;
    view.windowFrame = windowFrame;
    view.flags = kWillDraw;
    view.viewColor = color;
    return view;
}

DisplayBatch CreateBatch()
{
    DisplayBatch batch;
    batch.window = kWindow;
    batch.create = true;
    batch.hasState = true;
    batch.state.frame = kFrame;
    batch.state.title = kTitle;
    batch.state.flags = kNotZoomable | kNotResizable;
    // The outer view at (10, 10) in the window; the inner one at (20, 20) in the outer view,
    // so at (30, 30) in the window.
    batch.views.push_back(Plain(kOuter, 0, Rect(10, 10, 110, 110), Rect(10, 10, 110, 110), kRed));
    batch.views.push_back(Plain(kInner, kOuter, Rect(20, 20, 40, 40), Rect(30, 30, 50, 50), kBlue));
    return batch;
}

bool PixelIs(int x, int y, Color color)
{
    Rgb seen;
    return ScreenPixel(x, y, &seen) && seen.red == color.red && seen.green == color.green &&
           seen.blue == color.blue;
}

// The open sockets of this process (the X connection is one).
int CountSockets()
{
    int sockets = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code linkError;
        std::filesystem::path target = std::filesystem::read_symlink(entry.path(), linkError);
        if (!linkError && target.string().rfind("socket:", 0) == 0)
            ++sockets;
    }
    return sockets;
}

// FLTK opens the display once per process; ctest runs each test in a process of its own.
bool gDisplayOpened = false;

class FltkDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(HaveXDisplay());
        if (gDisplayOpened)
            GTEST_SKIP() << "FLTK opens the display once per process: run this test on its own";
        gDisplayOpened = true;
    }
};

TEST(FltkDisplayNoServer, CreateFailsCleanlyWithoutADisplay)
{
    const char* saved = std::getenv("DISPLAY");
    std::optional<std::string> display = saved ? std::optional<std::string>(saved) : std::nullopt;
    unsetenv("DISPLAY");
    const int threads = BaselineThreads();
    std::unique_ptr<Display> created;
    const status_t status = CreateFltkDisplay(&created);
    if (display)
        setenv("DISPLAY", display->c_str(), 1);
    EXPECT_EQ(status, kErrNoDisplay);
    EXPECT_EQ(created, nullptr);
    EXPECT_TRUE(ThreadsBackTo(threads));
}

TEST_F(FltkDisplayTest, StartAndStopLeaveNoThreadOrConnection)
{
    const int threads = BaselineThreads();
    const int sockets = CountSockets();
    const int fds = CountOpenFds();
    std::unique_ptr<Display> display;
    ASSERT_EQ(CreateFltkDisplay(&display), kOk);
    ASSERT_NE(display, nullptr);
    EXPECT_STREQ(display->Name(), "fltk");
    EXPECT_EQ(CountThreads(), threads + 1) << "one display thread";
    EXPECT_EQ(CountSockets(), sockets + 1) << "one X connection";
    std::unique_ptr<Display> second;
    EXPECT_EQ(CreateFltkDisplay(&second), kErrNotAllowed) << "FLTK's state is process-wide";
    display->Apply(CreateBatch());
    ASSERT_TRUE(RunGuiEnv({"find", kTitle, "20"}));
    display->Stop();
    display->Stop();                // a second stop does nothing
    display->Apply(CreateBatch());  // ignored once stopped
    display.reset();
    EXPECT_TRUE(ThreadsBackTo(threads));
    EXPECT_EQ(CountSockets(), sockets) << "the X connection is closed";
    // FLTK keeps its wake-up pipe (two descriptors) for the life of the process once its
    // lock has been taken; nothing else stays.
    EXPECT_LE(CountOpenFds(), fds + 2);
    EXPECT_TRUE(Eventually([&] { return !RunGuiEnv({"find", kTitle, "0"}); }, "the window gone"));
    EXPECT_EQ(CreateFltkDisplay(&second), kErrNotAllowed) << "FLTK cannot reopen the display";
}

TEST_F(FltkDisplayTest, WindowAndNestedViewsStandAtTheirFrames)
{
    std::unique_ptr<Display> display;
    ASSERT_EQ(CreateFltkDisplay(&display), kOk);
    display->Apply(CreateBatch());
    ASSERT_TRUE(RunGuiEnv({"find", kTitle, "20"}));
    Rect screen;
    ASSERT_TRUE(WindowGeometry(kTitle, &screen));
    EXPECT_EQ(screen, kFrame);

    const int x = int(kFrame.left), y = int(kFrame.top);
    struct Probe {
        int dx, dy;
        Color color;
    };
    const Probe probes[] = {
        {10, 10, kRed},  {109, 109, kRed},  // the outer view's corners
        {30, 30, kBlue}, {49, 49, kBlue},   // the inner view's corners
        {29, 30, kRed},  {50, 49, kRed},    // just outside the inner view
    };
    for (const Probe& probe : probes) {
        SCOPED_TRACE(::testing::Message() << "window pixel " << probe.dx << "," << probe.dy);
        EXPECT_TRUE(Eventually([&] { return PixelIs(x + probe.dx, y + probe.dy, probe.color); },
                               "the expected colour"));
    }

    // The outer view moves by (5, 0): both views are sent again, the inner one with its new
    // window frame; then the inner one is destroyed.
    DisplayBatch move;
    move.window = kWindow;
    move.views.push_back(Plain(kOuter, 0, Rect(15, 10, 115, 110), Rect(15, 10, 115, 110), kRed));
    move.views.push_back(Plain(kInner, kOuter, Rect(20, 20, 40, 40), Rect(35, 30, 55, 50), kBlue));
    display->Apply(std::move(move));
    EXPECT_TRUE(
        Eventually([&] { return PixelIs(x + 35, y + 30, kBlue) && PixelIs(x + 34, y + 30, kRed); },
                   "the inner view moved with its parent"));
    DisplayBatch destroy;
    destroy.window = kWindow;
    destroy.destroyed.push_back(kInner);
    display->Apply(std::move(destroy));
    EXPECT_TRUE(Eventually([&] { return PixelIs(x + 40, y + 40, kRed); }, "the inner view gone"));

    // Resized from code although the user may not resize it.
    DisplayBatch grow;
    grow.window = kWindow;
    grow.hasState = true;
    grow.state = CreateBatch().state;
    grow.state.frame = Rect(100, 120, 300, 290);
    display->Apply(std::move(grow));
    EXPECT_TRUE(Eventually(
        [&] { return WindowGeometry(kTitle, &screen) && screen == Rect(100, 120, 300, 290); },
        "the window 30 higher"));
    display->Stop();
}

TEST_F(FltkDisplayTest,
       WindowAtTheScreensCornerIsNotMovedBareAndKeepsItsTitleOnScreenUnderAWindowManager)
{
    // Without a window manager FLTK moves a bordered window shown near the top edge down so
    // that a title bar would fit; the backend puts it back. A window manager (the test command
    // runs the GUI tests under openbox too, with ZYL_GUI_WM set) frames the window instead and
    // keeps its title bar on the screen: the client area then stands below the title.
    const char* wm = std::getenv("ZYL_GUI_WM");
    const bool managed = wm != nullptr && *wm != '\0';
    std::unique_ptr<Display> display;
    ASSERT_EQ(CreateFltkDisplay(&display), kOk);
    DisplayBatch create = CreateBatch();
    create.state.frame = Rect(0, 0, 200, 140);
    display->Apply(std::move(create));
    ASSERT_TRUE(RunGuiEnv({"find", kTitle, "20"}));
    Rect screen;
    if (!managed) {
        EXPECT_TRUE(Eventually(
            [&] { return WindowGeometry(kTitle, &screen) && screen == Rect(0, 0, 200, 140); },
            "the window at (0, 0)"));
        EXPECT_EQ(screen, Rect(0, 0, 200, 140));
    } else {
        EXPECT_TRUE(Eventually([&] { return WindowGeometry(kTitle, &screen) && screen.top > 0; },
                               "the client area below a title bar on the screen"));
        EXPECT_GE(screen.left, 0);
        EXPECT_EQ(screen.Width(), 200);
        EXPECT_EQ(screen.Height(), 140);
    }
    display->Stop();
}

TEST_F(FltkDisplayTest, AWindowManagersZoomIsTakenBackUnlessTheWindowIsZoomable)
{
    if (!UnderWindowManager())
        GTEST_SKIP()
            << "zooming is a window manager's (the test command runs this under openbox too)";
    // Two windows, alike but for the zoom flag: the window manager zooms both when asked
    // (openbox offers zooming whatever _MOTIF_WM_HINTS say), the one that is not zoomable
    // takes it back.
    std::unique_ptr<Display> display;
    ASSERT_EQ(CreateFltkDisplay(&display), kOk);
    DisplayBatch fixed = CreateBatch();
    fixed.state.flags = kNotZoomable;
    display->Apply(std::move(fixed));
    constexpr const char* kZoomable = "Zoomable Test";
    const Rect zoomableFrame(500, 120, 700, 260);
    DisplayBatch free;
    free.window = kWindow + 10;
    free.create = true;
    free.hasState = true;
    free.state.frame = zoomableFrame;
    free.state.title = kZoomable;
    display->Apply(std::move(free));
    ASSERT_TRUE(RunGuiEnv({"find", kTitle, "20"}));
    ASSERT_TRUE(RunGuiEnv({"find", kZoomable, "20"}));
    Rect screen;
    ASSERT_TRUE(
        Eventually([&] { return WindowGeometry(kZoomable, &screen) && screen == zoomableFrame; },
                   "the zoomable window at its frame"));

    // The window manager handles the requests in order: once the zoomable window is zoomed,
    // the other has been zoomed too, and must be back at its frame in the end.
    ASSERT_TRUE(RequestZoom(kTitle));
    ASSERT_TRUE(RequestZoom(kZoomable));
    EXPECT_TRUE(
        Eventually([&] { return WindowGeometry(kZoomable, &screen) && screen.Width() > 600; },
                   "the zoomable window zoomed"));
    EXPECT_TRUE(Eventually([&] { return WindowGeometry(kTitle, &screen) && screen == kFrame; },
                           "the window that is not zoomable back at its frame"));
    EXPECT_EQ(screen, kFrame);
    display->Stop();
}

TEST_F(FltkDisplayTest, HiddenWindowLeavesTheScreenAndDestroyedWindowIsGone)
{
    std::unique_ptr<Display> display;
    ASSERT_EQ(CreateFltkDisplay(&display), kOk);
    display->Apply(CreateBatch());
    ASSERT_TRUE(RunGuiEnv({"find", kTitle, "20"}));
    DisplayBatch hide;
    hide.window = kWindow;
    hide.hasState = true;
    hide.state = CreateBatch().state;
    hide.state.hidden = true;
    display->Apply(std::move(hide));
    EXPECT_TRUE(Eventually([&] { return !RunGuiEnv({"find", kTitle, "0"}); }, "the window hidden"));
    DisplayBatch show;
    show.window = kWindow;
    show.hasState = true;
    show.state = CreateBatch().state;
    display->Apply(std::move(show));
    ASSERT_TRUE(RunGuiEnv({"find", kTitle, "20"}));
    Rect screen;
    ASSERT_TRUE(WindowGeometry(kTitle, &screen));
    EXPECT_EQ(screen, kFrame) << "shown again at its frame";
    DisplayBatch destroy;
    destroy.window = kWindow;
    destroy.destroy = true;
    display->Apply(std::move(destroy));
    EXPECT_TRUE(Eventually(
        [&] {
            return !RunGuiEnv({"find", kTitle, "0"});
        },
        "the window destroyed"));
    display->Stop();
}

TEST_F(FltkDisplayTest, AFloodOfBatchesFromManyThreadsIsAppliedInOrder)
{
    // Far more batches than FLTK's awake queue holds (1024), from several window threads at
    // once; every thread's last batch wins for its own window.
    constexpr int kThreads = 4;
    constexpr int kBatches = 3000;
    std::unique_ptr<Display> display;
    ASSERT_EQ(CreateFltkDisplay(&display), kOk);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&display, t] {
            DisplayBatch create = CreateBatch();
            create.window = 100 + uint64_t(t);
            create.views.clear();
            create.state.frame = Rect(20 + 160 * float(t), 500, 170 + 160 * float(t), 560);
            display->Apply(std::move(create));
            for (int i = 0; i <= kBatches; ++i) {
                DisplayBatch retitle;
                retitle.window = 100 + uint64_t(t);
                retitle.hasState = true;
                retitle.state = CreateBatch().state;
                retitle.state.frame = Rect(20 + 160 * float(t), 500, 170 + 160 * float(t), 560);
                retitle.state.title = "flood " + std::to_string(t) + " " + std::to_string(i);
                display->Apply(std::move(retitle));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        const std::string title = "flood " + std::to_string(t) + " " + std::to_string(kBatches);
        EXPECT_TRUE(RunGuiEnv({"find", title, "30"})) << title;
    }
    display->Stop();
}

}  // namespace
}  // namespace zyl::test
