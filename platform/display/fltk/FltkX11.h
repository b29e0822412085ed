// The few calls of the FLTK backend that need Xlib itself. They live behind this header so
// that the X11 headers (which define macros such as None, Status and Bool, and the type names
// Window and Display) are seen by one source file only.
//
// Threading: every function runs in the display thread.
#pragma once

#include <cstdint>

class Fl_Window;

namespace zyl::fltk {

// Opens the X display named by $DISPLAY and hands it to FLTK. False when it cannot be opened;
// FLTK is then left untouched (it would otherwise end the process itself).
bool OpenXDisplay();
// Closes FLTK's connection to the X server.
void CloseXDisplay();
// True while a window manager runs on the screen (someone redirects the root window's
// configure and map requests). Without one, FLTK's own placement has to be undone.
bool WindowManagerRunning();
// Puts the client area of a shown window at (x, y) on the screen. Without a window manager
// FLTK moves a bordered window on show() so that its title would stay on screen; this undoes
// that. Under a window manager the position hints place the window instead.
void MoveWindowExactly(Fl_Window* window, int x, int y);
// Writes the hints a window manager reads for a shown window: the functions it offers
// (_MOTIF_WM_HINTS: resize and zoom only where `flags` (WindowFlags) allow them) and, in
// WM_NORMAL_HINTS, the position (x, y) as both user- and program-given, so that the window
// manager puts the client area exactly there. FLTK writes these properties itself whenever
// its size range changes; this is called after it.
void WriteWindowHints(Fl_Window* window, uint32_t flags, bool border, int x, int y);
// For the X event FLTK is handling: true if it tells that a window manager has zoomed
// (maximised) `window`, which a window of the toolkit that is not zoomable refuses with
// UnzoomWindow. Some window managers (openbox among them) offer zooming whatever
// _MOTIF_WM_HINTS say.
bool WindowZoomedByManager(Fl_Window* window);
// Asks the window manager to take the zoom back (_NET_WM_STATE, as a pager would).
void UnzoomWindow(Fl_Window* window);
// Sends what Xlib has buffered to the server.
void FlushX();

}  // namespace zyl::fltk
