/*
 * Picks the key's base name, then prefixes the held modifiers in the fixed order Ctrl, Alt, Shift;
 * an empty string means no name.
 */
#include "FltkShortcuts.h"

#include <FL/Enumerations.H>

namespace zyl::fltk {

std::string ShortcutName(int key, int state)
{
    std::string base;
    const bool function = key >= FL_F + 1 && key <= FL_F + 12;
    if (function)
        base = "F" + std::to_string(key - FL_F);
    else if ((key >= 'a' && key <= 'z') || (key >= '0' && key <= '9'))
        base = std::string(1, char(key >= 'a' ? key - 'a' + 'A' : key));
    else if (key == FL_Enter || key == FL_KP_Enter)
        base = "Enter";
    else
        return std::string();
    const bool ctrl = (state & FL_CTRL) != 0;
    const bool alt = (state & FL_ALT) != 0;
    // Shift alone does not count here: Shift with Enter gives plain "Enter" and Shift with a
    // letter gives nothing, but F1 becomes "Shift+F1".
    if (!function && !ctrl && !alt)
        return base == "Enter" ? base : std::string();
    std::string name;
    if (ctrl)
        name += "Ctrl+";
    if (alt)
        name += "Alt+";
    if (state & FL_SHIFT)
        name += "Shift+";
    return name + base;
}

}  // namespace zyl::fltk
