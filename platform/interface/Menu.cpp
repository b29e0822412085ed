/*
 * Keeps an ordered vector of owned items and, in radio mode, leaves at most one of them marked.
 * Items call back here when their label, mark or enabled state is set: ItemMarked first clears
 * competing marks, then ItemChanged tells the field showing the menu, if there is one, to redraw.
 * Adding sets an item's back pointer and removing clears it, so that pointer shows whether a menu
 * already owns the item.
 */
#include "interface/Menu.h"

#include <algorithm>
#include <cstring>

#include "interface/MenuField.h"
#include "interface/MenuItem.h"

namespace zyl {

Menu::Menu(const char* name, MenuLayout layout) : fName(name ? name : ""), fLayout(layout) {}

Menu::~Menu()
{
    for (MenuItem* item : fItems) {
        // Cleared before the delete: ~MenuItem would otherwise call RemoveItem and erase from
        // fItems while this loop walks it.
        item->fMenu = nullptr;
        delete item;
    }
}

bool Menu::AddItem(MenuItem* item)
{
    return AddItem(item, CountItems());
}

bool Menu::AddItem(MenuItem* item, int32_t index)
{
    // An index equal to CountItems() is valid and appends. On false the caller still owns the
    // item.
    if (!item || item->fMenu || index < 0 || index > CountItems())
        return false;
    fItems.insert(fItems.begin() + index, item);
    item->fMenu = this;
    if (fRadioMode && item->fMarked)
        ItemMarked(item);
    ItemChanged();
    return true;
}

MenuItem* Menu::RemoveItem(int32_t index)
{
    if (index < 0 || index >= CountItems())
        return nullptr;
    MenuItem* item = fItems[size_t(index)];
    fItems.erase(fItems.begin() + index);
    item->fMenu = nullptr;
    ItemChanged();
    return item;
}

MenuItem* Menu::ItemAt(int32_t index) const
{
    if (index < 0 || index >= CountItems())
        return nullptr;
    return fItems[size_t(index)];
}

int32_t Menu::IndexOf(const MenuItem* item) const
{
    auto it = std::find(fItems.begin(), fItems.end(), item);
    return it == fItems.end() ? -1 : int32_t(it - fItems.begin());
}

MenuItem* Menu::FindMarked() const
{
    for (MenuItem* item : fItems) {
        if (item->fMarked)
            return item;
    }
    return nullptr;
}

int32_t Menu::MarkedIndex() const
{
    // With no mark this looks up nullptr, which AddItem never lets into the list, so the result is
    // -1.
    return IndexOf(FindMarked());
}

MenuItem* Menu::FindItem(const char* label) const
{
    if (!label)
        return nullptr;
    for (MenuItem* item : fItems) {
        if (item->fLabel == label)
            return item;
    }
    return nullptr;
}

void Menu::SetRadioMode(bool on)
{
    // If several items are marked when radio mode goes on, the first in list order keeps its mark.
    fRadioMode = on;
    if (!on)
        fLabelFromMarked = false;  // a label from several marks would mean nothing
    else if (MenuItem* marked = FindMarked())
        ItemMarked(marked);
    ItemChanged();
}

void Menu::SetLabelFromMarked(bool on)
{
    fLabelFromMarked = on;
    if (on)
        SetRadioMode(true);
    ItemChanged();
}

void Menu::SetTargetForItems(Handler* target)
{
    for (MenuItem* item : fItems)
        item->SetTarget(target);
}

void Menu::SetFont(const Font& font, uint32_t /*properties*/)
{
    fFont = font;
}

void Menu::ItemChanged()
{
    if (fField)
        fField->MenuChanged();
}

void Menu::ItemMarked(MenuItem* item)
{
    if (!fRadioMode)
        return;
    // Writes fMarked directly, since SetMarked would notify the field for each item; callers send
    // one ItemChanged afterwards.
    for (MenuItem* other : fItems) {
        if (other != item)
            other->fMarked = false;
    }
}

}  // namespace zyl
