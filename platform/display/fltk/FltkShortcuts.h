// The names of shortcut keys, as windows list them in WindowState::shortcuts.
//
// Threading: display thread only (reads FLTK's current event).
#pragma once

#include <string>

namespace zyl::fltk {

// The name of a key pressed with the given FLTK event state: "F1".."F12" (with "Ctrl+",
// "Alt+", "Shift+" before it as held), "Ctrl+F", "Ctrl+Shift+C", "Alt+P", "Enter",
// "Ctrl+Enter". A letter or digit without Ctrl or Alt, and any other key, has no name: it is
// typing.
std::string ShortcutName(int key, int state);

}  // namespace zyl::fltk
