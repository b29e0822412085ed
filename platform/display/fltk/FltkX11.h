// The few calls of the FLTK backend that need Xlib itself. They live behind this header so
// that the X11 headers (which define macros such as None, Status and Bool, and the type names
// Window and Display) are seen by one source file only.
//
// Threading: every function runs in the display thread.
#pragma once

class Fl_Window;

namespace zyl::fltk {

// Opens the X display named by $DISPLAY and hands it to FLTK. False when it cannot be opened;
// FLTK is then left untouched (it would otherwise end the process itself).
bool OpenXDisplay();
// Closes FLTK's connection to the X server.
void CloseXDisplay();
// Puts the client area of a shown window at (x, y) on the screen. Without a window manager
// FLTK moves a bordered window on show() so that its title would stay on screen; this undoes
// that.
void MoveWindowExactly(Fl_Window* window, int x, int y);
// Sends what Xlib has buffered to the server.
void FlushX();

}  // namespace zyl::fltk
