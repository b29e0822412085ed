/*
 * Keeps an item's state and tells the owning list when its look changes; an item in no list
 * changes silently.
 */
#include "interface/ListItem.h"

#include "interface/ListView.h"

namespace zyl {

ListItem::ListItem(uint32_t outlineLevel, bool expanded) : fLevel(outlineLevel), fExpanded(expanded)
{
}

ListItem::~ListItem()
{
    // An item deleted while in a list leaves it first.
    if (fOwner)
        fOwner->RemoveItem(fOwner->IndexOf(this));
}

void ListItem::SetExpanded(bool expanded)
{
    // An unchanged state returns early, sparing the list a needless redraw.
    if (fExpanded == expanded)
        return;
    fExpanded = expanded;
    Changed();
}

void ListItem::Changed()
{
    if (fOwner)
        fOwner->ItemChanged();
}

StringItem::StringItem(const char* text, uint32_t outlineLevel, bool expanded)
    : ListItem(outlineLevel, expanded), fText(text ? text : "")
{
}

StringItem::~StringItem() = default;

void StringItem::SetText(const char* text)
{
    // Null is stored as empty text, since a std::string cannot be assigned from a null pointer.
    fText = text ? text : "";
    Changed();
}

}  // namespace zyl
