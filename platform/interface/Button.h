// A push button. A click (input from the display, or Click() from code) delivers a copy of
// its message to its target in the target's thread; a disabled button ignores clicks. Its
// "Value" is 0.
#pragma once

#include "interface/Control.h"

namespace zyl {

class Button : public Control {
public:
    // Takes ownership of `message` (may be null).
    Button(Rect frame, const char* name, const char* label, Message* message,
           uint32_t resizingMode = kFollowLeftTop, uint32_t flags = kWillDraw | kNavigable);
    ~Button() override;

    // What a click does: Invoke() when enabled; kErrNotAllowed when disabled.
    [[nodiscard]] status_t Click();

protected:
    void FillDisplayState(ViewState* state) const override;
};

}  // namespace zyl
