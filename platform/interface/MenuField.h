// A menu field: a label and, from the divider on, a field that pops up its menu (owned). The
// field shows the marked item's label when the menu takes its label from the marked item,
// else the menu's name.
//
// Scripting suite "suite/vnd.Zyl-menu-field": "Marked" (PGET: the marked item's label; PSET
// with a label: chooses that item as the user would), "MenuItem" (PCNT; PGET by index: an
// item's label), plus the control suite ("Label", "Value" = the marked index, "Enabled").
#pragma once

#include "interface/Control.h"
#include "messaging/ScriptSuite.h"

namespace zyl {

class Menu;

class MenuField : public Scripted<MenuField, Control> {
public:
    // Takes ownership of `menu`.
    MenuField(Rect frame, const char* name, const char* label, class Menu* menu,
              uint32_t resizingMode = kFollowLeftTop, uint32_t flags = kWillDraw | kNavigable);
    ~MenuField() override;

    class Menu* Menu() const { return fMenu; }
    // The x (in the field's coordinates) where the menu part starts.
    void SetDivider(float divider);
    float Divider() const { return fDivider; }
    // What the field shows: the marked label or the menu's name.
    std::string FieldText() const;

    // What the user's choice of item `index` does: marks it (radio) and delivers its message.
    // kErrBadIndex for no such item, kErrNotAllowed when the field or the item is disabled.
    [[nodiscard]] status_t Choose(int32_t index);

protected:
    void FillDisplayState(ViewState* state) const override;

private:
    // The menu-field suite: the table its scripting methods read.
    static const ScriptSuite<MenuField>& Suite();
    friend class Scripted<MenuField, Control>;

    friend class zyl::Menu;
    void MenuChanged();

    class Menu* fMenu;
    float fDivider;
};

}  // namespace zyl
