// A few looks at an X server from outside, for GUI tests: find a top-level window by title,
// read where its client area is, and ask it to close as a window manager's close button does.
// X's own headers stay in XScreen.cpp (their macros clash with the test framework's).
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "testsupport/Deadline.h"

namespace zyl::browsertest {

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

    // The first viewable top-level window whose WM_NAME is exactly `title`.
    std::optional<XWindowId> FindTitled(const std::string& title) const;
    // The same, polled until the deadline.
    std::optional<XWindowId> WaitForTitled(const std::string& title, zyl::test::Deadline deadline) const;
    // The client area on the screen.
    ScreenRect Geometry(XWindowId window) const;
    // Where the pointer is on the screen (x, y), if it can be read.
    std::optional<std::pair<int, int>> Pointer() const;
    // Sends WM_DELETE_WINDOW through WM_PROTOCOLS; false if the window does not take it.
    bool RequestClose(XWindowId window) const;

private:
    void* fDisplay;
};

}  // namespace zyl::browsertest
