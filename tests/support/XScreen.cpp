/*
 * Looks at and acts on an X display from a test: finds windows by title, reads geometry and
 * pointer position, raises windows and asks them to close. The title searches all end in
 * CollectTitled, which asks the server afresh on each call, so no window list is kept. Windows may
 * vanish between two requests, which is why the constructor installs an error handler that lets
 * the process go on. When no display could be opened, the methods return empty results or do
 * nothing.
 */
#include "testsupport/XScreen.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zyl::test {

namespace {

::Display* D(void* display)
{
    return static_cast<::Display*>(display);
}

// How often a window that is not there yet is looked for.
constexpr auto kPollInterval = std::chrono::milliseconds(20);

// Xlib's default handler ends the process on such an error. This one returns, and the failed call
// reports the problem through its own result; other errors are also printed.
int IgnoreGoneWindows(::Display*, XErrorEvent* error)
{
    if (error->error_code != BadWindow && error->error_code != BadDrawable)
        std::fprintf(stderr, "X error %d (request %d)\n", int(error->error_code),
                     int(error->request_code));
    return 0;
}

}  // namespace

// A null name makes Xlib use the DISPLAY variable. The error handler is process-wide and applies
// to other connections as well.
XScreen::XScreen() : fDisplay(XOpenDisplay(nullptr))
{
    XSetErrorHandler(IgnoreGoneWindows);
}

XScreen::~XScreen()
{
    if (fDisplay)
        XCloseDisplay(D(fDisplay));
}

namespace {

// A window manager puts each client window into a frame window of its own: the titled window
// is then a child (or a grandchild) of the root's child. Looks two levels down.
constexpr int kFrameDepth = 2;

// Appends the viewable windows with exactly this title. depth counts the levels still to descend:
// from the root with 2, its children, grandchildren and great-grandchildren are examined.
void CollectTitled(::Display* display, ::Window window, const std::string& title, int depth,
                   std::vector<XWindowId>* found)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        // The window may have gone since the tree was queried. One that is not viewable is skipped
        // along with its subtree.
        if (!XGetWindowAttributes(display, children[i], &attributes) ||
            attributes.map_state != IsViewable)
            continue;
        char* name = nullptr;
        bool named = false;
        if (XFetchName(display, children[i], &name) && name) {
            named = true;
            if (title == name)
                found->push_back(children[i]);
            XFree(name);
        }
        // A window with a name of its own ends the descent, whether or not the title matched; only
        // unnamed ones, such as frames, are searched further.
        if (!named && depth > 0)
            CollectTitled(display, children[i], title, depth - 1, found);
    }
    if (children)
        XFree(children);
}

}  // namespace

std::vector<XWindowId> XScreen::Titled(const std::string& title) const
{
    std::vector<XWindowId> found;
    if (!fDisplay)
        return found;
    ::Display* display = D(fDisplay);
    CollectTitled(display, DefaultRootWindow(display), title, kFrameDepth, &found);
    return found;
}

std::optional<XWindowId> XScreen::FindTitled(const std::string& title) const
{
    const std::vector<XWindowId> all = Titled(title);
    if (all.empty())
        return std::nullopt;
    // With several matches this is the first in the search, which follows XQueryTree's
    // bottom-to-top stacking order among siblings.
    return all.front();
}

std::optional<XWindowId> XScreen::WaitForTitled(const std::string& title, Deadline deadline) const
{
    for (;;) {
        // Looks before testing the deadline, so even an expired one allows a single try.
        if (auto window = FindTitled(title))
            return window;
        if (deadline.Expired())
            return std::nullopt;
        std::this_thread::sleep_for(kPollInterval);
    }
}

std::optional<ScreenRect> XScreen::Geometry(XWindowId window) const
{
    if (!fDisplay)
        return std::nullopt;
    ::Display* display = D(fDisplay);
    XWindowAttributes attributes;
    ::Window child;
    ScreenRect rect;
    // The attributes give a position relative to the parent, which may be a frame. Translating the
    // window's own (0, 0) gives its place on the root instead.
    if (!XGetWindowAttributes(display, window, &attributes) ||
        !XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &rect.x, &rect.y,
                               &child))
        return std::nullopt;
    rect.width = attributes.width;
    rect.height = attributes.height;
    return rect;
}

std::optional<std::pair<int, int>> XScreen::Pointer() const
{
    if (!fDisplay)
        return std::nullopt;
    ::Display* display = D(fDisplay);
    ::Window root = 0, child = 0;
    int x = 0, y = 0, inX = 0, inY = 0;
    unsigned mask = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &inX, &inY,
                       &mask))
        return std::nullopt;
    // The root coordinates are returned. The second pair is relative to the queried window, here
    // the root itself.
    return std::make_pair(x, y);
}

void XScreen::Raise(XWindowId window) const
{
    if (!fDisplay)
        return;
    XRaiseWindow(D(fDisplay), window);
    // Requests are buffered; XSync sends them and waits until the server has processed them.
    XSync(D(fDisplay), False);
}

bool XScreen::RequestClose(XWindowId window) const
{
    if (!fDisplay)
        return false;
    ::Display* display = D(fDisplay);
    Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Atom* supported = nullptr;
    int count = 0;
    bool accepts = false;
    if (XGetWMProtocols(display, window, &supported, &count)) {
        // The message is sent only if the window lists WM_DELETE_WINDOW among its protocols;
        // otherwise the caller gets false.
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
    // Format 32 means the data is passed as longs: first the protocol atom, then a timestamp.
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    // True means that the request was sent; the client decides whether and when to close.
    return true;
}

}  // namespace zyl::test
