/*
 * Drives the X server for the GUI tests, mostly by running a script as a child process and parsing
 * what it prints. Window lookup, geometry, pixels, clicks, typing and screenshots go through
 * RunGuiEnv, which turns a failed start, a timeout or a bad exit into a failed assertion that the
 * callers pass on. Close and zoom requests instead ask the script for the window's id and then
 * send an X client message over a short-lived connection of their own. Nothing is kept between
 * calls except what the environment variables say.
 */
#include "GuiEnv.h"

#include <cstdlib>
#include <functional>
#include <sstream>

#include "testsupport/ChildProcess.h"

// Xlib last: its macros (None, Status, Bool) would clash with the headers above.
#include <X11/Xlib.h>

namespace zyl::test {

::testing::AssertionResult HaveXDisplay()
{
    const char* display = std::getenv("DISPLAY");
    // An empty DISPLAY counts as unset, so the test fails here with a hint on how to run it.
    if (display == nullptr || *display == '\0')
        return ::testing::AssertionFailure()
               << "DISPLAY is not set: the GUI tests run on an X server (xvfb-run -a ctest -L gui)";
    return ::testing::AssertionSuccess();
}

std::string GuiLeakOptions()
{
    const char* options = std::getenv("LSAN_OPTIONS");
    std::string merged = options != nullptr ? options : "";
    // Options are separated by colons: "verbosity=1" becomes "verbosity=1:suppressions=...", while
    // an unset variable gives the suppressions alone, with no leading colon.
    if (!merged.empty())
        merged += ":";
    return merged + "suppressions=" ZYL_LSAN_SUPPRESSIONS;
}

std::string ArtifactsDir()
{
    const char* dir = std::getenv("ZYL_ARTIFACTS");
    return dir != nullptr && *dir != '\0' ? std::string(dir) : std::string(ZYL_DEFAULT_ARTIFACTS);
}

::testing::AssertionResult RunGuiEnv(const std::vector<std::string>& args, std::string* out,
                                     Deadline deadline)
{
    // args must hold at least the script's command, since the failure messages read args.at(0).
    ChildProcess script;
    // The script gets the resolved directory, so it and this process agree on it even when the
    // variable is unset or empty.
    auto started = script.Start(ZYL_GUI_ENV_SCRIPT, args, {{"ZYL_ARTIFACTS", ArtifactsDir()}});
    if (!started)
        return started;
    std::optional<ExitStatus> status = script.WaitExit(deadline);
    // No status means the deadline passed with the script still running; it is stopped before its
    // output goes into the message.
    if (!status) {
        script.Stop(std::chrono::seconds(2));
        return ::testing::AssertionFailure()
               << "gui-test-env.sh " << args.at(0) << " did not finish in time\n"
               << script.DescribeOutput();
    }
    if (!status->Ok())
        return ::testing::AssertionFailure() << "gui-test-env.sh " << args.at(0) << " failed ("
                                             << status->Describe() << "): " << script.Stderr();
    // Written only on success, so a caller's string stays as it was after a failure.
    if (out != nullptr)
        *out = script.Stdout();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult WindowGeometry(const std::string& title, Rect* frame)
{
    std::string out;
    auto ran = RunGuiEnv({"geometry", title}, &out);
    if (!ran)
        return ran;
    std::istringstream in(out);
    int x = 0, y = 0, w = 0, h = 0;
    // The script prints position and size, while Rect takes edges: "100 120 200 140" becomes
    // Rect(100, 120, 300, 260). On unreadable output *frame is left alone.
    if (!(in >> x >> y >> w >> h))
        return ::testing::AssertionFailure() << "unreadable geometry: \"" << out << "\"";
    *frame = Rect(float(x), float(y), float(x + w), float(y + h));
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ClickIn(const std::string& title, float x, float y, int clicks)
{
    // The casts drop the fraction, so 12.7 clicks at pixel 12.
    return RunGuiEnv(
        {"click", title, std::to_string(int(x)), std::to_string(int(y)), std::to_string(clicks)});
}

::testing::AssertionResult TypeInto(const std::string& title, const std::string& text)
{
    return RunGuiEnv({"type", title, text});
}

::testing::AssertionResult KeysInto(const std::string& title, const std::vector<std::string>& keys)
{
    std::vector<std::string> args{"key", title};
    // Each key stays an argument of its own after the title, unlike TypeInto, which passes its
    // whole text as one.
    args.insert(args.end(), keys.begin(), keys.end());
    return RunGuiEnv(args);
}

namespace {

// Sends a 32-bit client message of `type` about the visible window titled `title`, with the
// data `fill` writes: to the window itself, or for its window manager to the root window.
::testing::AssertionResult SendClientMessage(const std::string& title, const char* type,
                                             bool toManager,
                                             const std::function<void(::Display*, long*)>& fill)
{
    std::string out;
    auto found = RunGuiEnv({"find", title}, &out);
    if (!found)
        return found;
    const unsigned long id = std::strtoul(out.c_str(), nullptr, 10);
    // strtoul gives 0 when the output does not start with a number, and 0 is no valid window id.
    if (id == 0)
        return ::testing::AssertionFailure() << "no window id in \"" << out << "\"";
    ::Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return ::testing::AssertionFailure() << "cannot open the X display";
    // Zeroed first, so the data slots that fill leaves alone go out as 0.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = ::Window(id);
    event.xclient.message_type = XInternAtom(display, type, False);
    event.xclient.format = 32;
    fill(display, event.xclient.data.l);
    // A window manager listens on the root window through the substructure masks. With an empty
    // mask the event goes to the client that created the window, whatever events it selected.
    const int sent = toManager
                         ? XSendEvent(display, DefaultRootWindow(display), False,
                                      SubstructureRedirectMask | SubstructureNotifyMask, &event)
                         : XSendEvent(display, ::Window(id), False, NoEventMask, &event);
    // Flushes the request and waits until the server has processed it, before the connection
    // closes.
    XSync(display, False);
    XCloseDisplay(display);
    // Zero means only that the event could not be encoded; success does not show that the receiver
    // acted, so tests must wait for the effect.
    if (sent == 0)
        return ::testing::AssertionFailure() << "XSendEvent failed";
    return ::testing::AssertionSuccess();
}

}  // namespace

::testing::AssertionResult CloseBox(const std::string& title)
{
    return SendClientMessage(title, "WM_PROTOCOLS", false, [](::Display* display, long* data) {
        data[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
        data[1] = CurrentTime;
    });
}

bool UnderWindowManager()
{
    const char* wm = std::getenv("ZYL_GUI_WM");
    return wm != nullptr && *wm != '\0';
}

::testing::AssertionResult RequestZoom(const std::string& title)
{
    return SendClientMessage(title, "_NET_WM_STATE", true, [](::Display* display, long* data) {
        // Adding, unlike toggling, leaves a window that is already zoomed as it is. Both
        // directions travel in one message.
        data[0] = 1;  // add
        data[1] = long(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
        data[2] = long(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
        data[3] = 2;  // from a pager: the user's own wish
    });
}

::testing::AssertionResult ScreenPixel(int x, int y, Rgb* rgb)
{
    std::string out;
    auto ran = RunGuiEnv({"pixel", std::to_string(x), std::to_string(y)}, &out);
    if (!ran)
        return ran;
    std::istringstream in(out);
    if (!(in >> rgb->red >> rgb->green >> rgb->blue))
        return ::testing::AssertionFailure() << "unreadable pixel: \"" << out << "\"";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Screenshot(const std::string& name, std::string* path)
{
    std::string out;
    auto ran = RunGuiEnv({"screenshot", name}, &out);
    // Keeps the first line without its newline; if there is no newline, find gives npos and the
    // whole output is taken.
    if (ran && path != nullptr)
        *path = out.substr(0, out.find('\n'));
    return ran;
}

}  // namespace zyl::test
