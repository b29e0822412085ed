// A few looks at an X server from outside, for GUI tests: the top-level windows by title, where
// a window's client area is, where the pointer is, raising a window (what a window manager does
// on a click) and the close request of a close box. X's own headers stay in XScreen.cpp (their
// macros clash with the test framework's).
//
// A window can go between listing the windows and asking about one of them: such errors are
// ignored (the call reports failure) instead of ending the test as Xlib's default handler would.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/Deadline.h"

namespace zyl::test {

// An X window id.
using XWindowId = unsigned long;

struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ScreenRect&) const = default;
};
inline void PrintTo(const ScreenRect& r, std::ostream* os)
{
    *os << "(" << r.x << ", " << r.y << ") " << r.width << " x " << r.height;
}

// A connection to the X server of $DISPLAY, closed with the object. One thread at a time.
class XScreen {
public:
    XScreen();
    ~XScreen();
    XScreen(const XScreen&) = delete;
    XScreen& operator=(const XScreen&) = delete;

    bool IsOpen() const { return fDisplay != nullptr; }

    // The viewable top-level windows whose WM_NAME is exactly `title`, bottom of the stack first
    // (inside a window manager's frames too).
    std::vector<XWindowId> Titled(const std::string& title) const;
    // The first of them.
    std::optional<XWindowId> FindTitled(const std::string& title) const;
    // The same, polled until the deadline.
    std::optional<XWindowId> WaitForTitled(const std::string& title, Deadline deadline) const;
    // The client area on the screen, unless the window has gone.
    std::optional<ScreenRect> Geometry(XWindowId window) const;
    // Where the pointer is on the screen (x, y).
    std::optional<std::pair<int, int>> Pointer() const;
    // Puts the window on top of the others.
    void Raise(XWindowId window) const;
    // Sends WM_DELETE_WINDOW through WM_PROTOCOLS; false if the window does not take it.
    bool RequestClose(XWindowId window) const;

private:
    void* fDisplay;
};

}  // namespace zyl::test
