#include "FltkX11.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

namespace zyl::fltk {

bool OpenXDisplay()
{
    ::Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    fl_open_display(display);
    return true;
}

void CloseXDisplay()
{
    if (fl_display != nullptr)
        fl_close_display();
}

void MoveWindowExactly(Fl_Window* window, int x, int y)
{
    ::Window xid = fl_xid(window);
    if (xid == 0)
        return;
    XMoveWindow(fl_display, xid, x, y);
}

void FlushX()
{
    if (fl_display != nullptr)
        XFlush(fl_display);
}

}  // namespace zyl::fltk
