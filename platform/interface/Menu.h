// A menu: a named list of items, shown by a menu field. It owns its items. In radio mode at
// most one item is marked, and choosing an item marks it alone; with label-from-marked (which
// also sets radio mode) the menu field shows the marked item's label.
#pragma once

#include <string>
#include <vector>

#include "interface/InterfaceDefs.h"

namespace zyl {

class Handler;
class MenuField;
class MenuItem;

class Menu {
public:
    explicit Menu(const char* name, MenuLayout layout = kItemsInColumn);
    // Deletes the items.
    virtual ~Menu();
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

    const char* Name() const { return fName.c_str(); }
    MenuLayout Layout() const { return fLayout; }

    // Appends `item` (owned from then on); false for nullptr or an item of another menu.
    bool AddItem(MenuItem* item);
    bool AddItem(MenuItem* item, int32_t index);
    // Takes the item out; the caller owns it. nullptr for a bad index.
    MenuItem* RemoveItem(int32_t index);
    int32_t CountItems() const { return int32_t(fItems.size()); }
    MenuItem* ItemAt(int32_t index) const;
    int32_t IndexOf(const MenuItem* item) const;
    // The first marked item, or nullptr.
    MenuItem* FindMarked() const;
    int32_t MarkedIndex() const;
    // The first item with this label, or nullptr.
    MenuItem* FindItem(const char* label) const;

    void SetRadioMode(bool on);
    bool IsRadioMode() const { return fRadioMode; }
    void SetLabelFromMarked(bool on);
    bool IsLabelFromMarked() const { return fLabelFromMarked; }
    // Sets the target of every item now in the menu.
    void SetTargetForItems(Handler* target);
    // Accepted and kept; the menu is drawn in the system font.
    void SetFont(const Font& font, uint32_t properties = kFontAll);
    Font GetFont() const { return fFont; }

    // The field that shows this menu, or nullptr.
    MenuField* Field() const { return fField; }

private:
    friend class MenuField;
    friend class MenuItem;
    void ItemChanged();
    void ItemMarked(MenuItem* item);

    std::string fName;
    MenuLayout fLayout;
    std::vector<MenuItem*> fItems;
    bool fRadioMode = false;
    bool fLabelFromMarked = false;
    Font fFont = kPlainFont;
    MenuField* fField = nullptr;
};

}  // namespace zyl
