// One item of a menu: a label, a message (owned), an optional shortcut and a marked state.
// Choosing it marks it (in a radio menu, alone) and delivers a copy of its message to its
// target, or to the window of the menu's field when it has none.
#pragma once

#include <string>

#include "interface/Invoker.h"

namespace zyl {

class Menu;

class MenuItem : public Invoker {
public:
    // Takes ownership of `message` (may be null).
    MenuItem(const char* label, Message* message, char shortcut = 0, uint32_t modifiers = 0);
    ~MenuItem() override;

    void SetLabel(const char* label);
    const char* Label() const { return fLabel.c_str(); }
    // In a radio menu, marking an item unmarks the others.
    void SetMarked(bool marked);
    bool IsMarked() const { return fMarked; }
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return fEnabled; }
    char Shortcut(uint32_t* modifiers = nullptr) const;
    class Menu* Menu() const { return fMenu; }

protected:
    Handler* DefaultTarget() const override;

private:
    friend class zyl::Menu;
    std::string fLabel;
    char fShortcut;
    uint32_t fModifiers;
    bool fMarked = false;
    bool fEnabled = true;
    class Menu* fMenu = nullptr;
};

}  // namespace zyl
