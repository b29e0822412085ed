// A pop-up menu: a menu made for a menu field, in radio mode with label-from-marked by default.
#pragma once

#include "interface/Menu.h"

namespace zyl {

class PopUpMenu : public Menu {
public:
    explicit PopUpMenu(const char* name, bool radioMode = true, bool labelFromMarked = true,
                       MenuLayout layout = kItemsInColumn);
    ~PopUpMenu() override;
};

}  // namespace zyl
