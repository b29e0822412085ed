/*
 * Works on the X connection FLTK shares as fl_display: opens and closes it, detects a window
 * manager, places windows and exchanges hints and zoom state with the manager. OpenXDisplay has to
 * succeed before a window can be handled; the functions that take a window do nothing when fl_xid
 * gives no X window for it. WindowZoomedByManager reads the X event FLTK is handling at that
 * moment, so it belongs inside event dispatch, with UnzoomWindow as the answer when it returns
 * true.
 */
#include "FltkX11.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "interface/InterfaceDefs.h"

namespace zyl::fltk {

namespace {

// The Motif window-manager hints: which fields are set, and the functions offered. The
// functions are listed one by one (no "all except" bit), which every window manager reads alike.
constexpr long kMwmHintsFunctions = 1L << 0;
constexpr long kMwmHintsDecorations = 1L << 1;
constexpr long kMwmFuncResize = 1L << 1;
constexpr long kMwmFuncMove = 1L << 2;
constexpr long kMwmFuncMinimize = 1L << 3;
constexpr long kMwmFuncMaximize = 1L << 4;
constexpr long kMwmFuncClose = 1L << 5;
constexpr long kMwmDecorAll = 1L << 0;
constexpr int kMwmHintsLength = 5;  // flags, functions, decorations, input mode, status

}  // namespace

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

bool WindowManagerRunning()
{
    if (fl_display == nullptr)
        return false;
    XWindowAttributes root;
    if (!XGetWindowAttributes(fl_display, RootWindow(fl_display, fl_screen), &root))
        return false;
    // all_event_masks joins what all clients have selected on the root window. X lets one client
    // at a time select SubstructureRedirect there, and that client is the window manager.
    return (root.all_event_masks & SubstructureRedirectMask) != 0;
}

void MoveWindowExactly(Fl_Window* window, int x, int y)
{
    ::Window xid = fl_xid(window);
    if (xid == 0)
        return;
    XMoveWindow(fl_display, xid, x, y);
}

void WriteWindowHints(Fl_Window* window, uint32_t flags, bool border, int x, int y)
{
    ::Window xid = fl_xid(window);
    if (xid == 0)
        return;
    // Starts from the functions offered by default and then adds or removes bits. With no flags
    // set the result is 4 + 8 + 32 + 2 + 16 = 62; with kNotResizable and kNotZoomable it stays at
    // 44.
    long functions = kMwmFuncMove | kMwmFuncMinimize | kMwmFuncClose;
    if ((flags & kNotResizable) == 0)
        functions |= kMwmFuncResize;
    if ((flags & kNotZoomable) == 0)
        functions |= kMwmFuncMaximize;
    if (flags & kNotMovable)
        functions &= ~kMwmFuncMove;
    if (flags & kNotMinimizable)
        functions &= ~kMwmFuncMinimize;
    if (flags & kNotClosable)
        functions &= ~kMwmFuncClose;
    // Xlib takes format 32 property data as an array of C long, even where long has 64 bits, so a
    // fixed 32-bit type would be misread here.
    long motif[kMwmHintsLength] = {kMwmHintsFunctions | kMwmHintsDecorations, functions,
                                   border ? kMwmDecorAll : 0, 0, 0};
    Atom motifAtom = XInternAtom(fl_display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(fl_display, xid, motifAtom, motifAtom, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(motif), kMwmHintsLength);

    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr)
        return;
    // The existing hints are read first so that the size limits already in the property survive;
    // only the position and gravity fields change.
    long supplied = 0;
    // Without a readable property no old field counts as set, and just the three flags below are
    // written.
    if (!XGetWMNormalHints(fl_display, xid, hints, &supplied))
        hints->flags = 0;
    hints->flags |= USPosition | PPosition | PWinGravity;
    hints->x = x;
    hints->y = y;
    // The position names the client area, not the window manager's frame around it.
    hints->win_gravity = StaticGravity;
    XSetWMNormalHints(fl_display, xid, hints);
    XFree(hints);
}

namespace {

// _NET_WM_STATE's client message actions and the zoom states.
constexpr long kNetWmStateRemove = 0;
constexpr long kSourceApplication = 1;

Atom AtomNamed(const char* name)
{
    return XInternAtom(fl_display, name, False);
}

}  // namespace

bool WindowZoomedByManager(Fl_Window* window)
{
    if (fl_xevent == nullptr || fl_xevent->type != PropertyNotify)
        return false;
    ::Window xid = fl_xid(window);
    // A deleted property means that no state is left, so there is nothing to read.
    if (xid == 0 || fl_xevent->xproperty.window != xid ||
        fl_xevent->xproperty.atom != AtomNamed("_NET_WM_STATE") ||
        fl_xevent->xproperty.state == PropertyDelete)
        return false;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(fl_display, xid, AtomNamed("_NET_WM_STATE"), 0, 64, False, XA_ATOM,
                           &type, &format, &count, &after, &data) != Success ||
        data == nullptr)
        return false;
    const Atom vertical = AtomNamed("_NET_WM_STATE_MAXIMIZED_VERT");
    const Atom horizontal = AtomNamed("_NET_WM_STATE_MAXIMIZED_HORZ");
    bool zoomed = false;
    // A property of another type still returns Success, but without items, hence this check.
    // Format 32 items arrive as C longs, the same width as Atom, which makes the cast valid.
    if (type == XA_ATOM && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i)
            zoomed = zoomed || atoms[i] == vertical || atoms[i] == horizontal;
    }
    // Xlib allocated the buffer, even for an empty list, and the caller has to release it.
    XFree(data);
    return zoomed;
}

void UnzoomWindow(Fl_Window* window)
{
    ::Window xid = fl_xid(window);
    if (xid == 0)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    event.xclient.message_type = AtomNamed("_NET_WM_STATE");
    event.xclient.format = 32;
    // One message can name two states, so both directions are removed in a single request.
    event.xclient.data.l[0] = kNetWmStateRemove;
    event.xclient.data.l[1] = long(AtomNamed("_NET_WM_STATE_MAXIMIZED_VERT"));
    event.xclient.data.l[2] = long(AtomNamed("_NET_WM_STATE_MAXIMIZED_HORZ"));
    event.xclient.data.l[3] = kSourceApplication;
    // The request goes to the root window, where the window manager listens with these masks. The
    // state changes only once the manager acts on it.
    XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(fl_display);
}

void FlushX()
{
    if (fl_display != nullptr)
        XFlush(fl_display);
}

}  // namespace zyl::fltk
