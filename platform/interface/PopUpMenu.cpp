/*
 * Applies the menu's modes at construction; labelFromMarked turns radio mode on even when
 * radioMode is false.
 */
#include "interface/PopUpMenu.h"

namespace zyl {

PopUpMenu::PopUpMenu(const char* name, bool radioMode, bool labelFromMarked, MenuLayout layout)
    : Menu(name, layout)
{
    SetRadioMode(radioMode);
    if (labelFromMarked)
        SetLabelFromMarked(true);
}

PopUpMenu::~PopUpMenu() = default;

}  // namespace zyl
