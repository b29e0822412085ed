/*
 * Holds one item's state and reports changes to the menu that contains it, if any. An item outside
 * a menu can be changed freely; its state then takes effect when it is added.
 */
#include "interface/MenuItem.h"

#include "interface/Menu.h"
#include "interface/MenuField.h"
#include "interface/Window.h"
#include "messaging/Message.h"

namespace zyl {

MenuItem::MenuItem(const char* label, Message* message, char shortcut, uint32_t modifiers)
    : Invoker(message), fLabel(label ? label : ""), fShortcut(shortcut), fModifiers(modifiers)
{
}

MenuItem::~MenuItem()
{
    // An item deleted while in a menu leaves it first.
    if (fMenu)
        fMenu->RemoveItem(fMenu->IndexOf(this));
}

void MenuItem::SetLabel(const char* label)
{
    fLabel = label ? label : "";
    if (fMenu)
        fMenu->ItemChanged();
}

void MenuItem::SetMarked(bool marked)
{
    // Setting the same state again causes no redraw.
    if (fMarked == marked)
        return;
    fMarked = marked;
    if (fMenu) {
        // Competing marks are cleared before ItemChanged, so the field is notified when a radio
        // menu has a single mark.
        if (marked)
            fMenu->ItemMarked(this);
        fMenu->ItemChanged();
    }
}

void MenuItem::SetEnabled(bool enabled)
{
    fEnabled = enabled;
    if (fMenu)
        fMenu->ItemChanged();
}

char MenuItem::Shortcut(uint32_t* modifiers) const
{
    if (modifiers)
        *modifiers = fModifiers;
    return fShortcut;
}

Handler* MenuItem::DefaultTarget() const
{
    // The window is looked up at each call, so it follows the item into another menu; without a
    // menu or a field there is no default target.
    if (fMenu && fMenu->Field())
        return fMenu->Field()->Window();
    return nullptr;
}

}  // namespace zyl
