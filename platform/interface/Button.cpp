/*
 * Turns a click into an Invoke of the button's message, refused while disabled, and marks the
 * control's display state as a button.
 */
#include "interface/Button.h"

#include "interface/Display.h"

namespace zyl {

Button::Button(Rect frame, const char* name, const char* label, Message* message,
               uint32_t resizingMode, uint32_t flags)
    : Control(frame, name, label, message, resizingMode, flags)
{
}

Button::~Button() = default;

status_t Button::Click()
{
    if (!IsEnabled())
        return kErrNotAllowed;
    return Invoke();
}

void Button::FillDisplayState(ViewState* state) const
{
    Control::FillDisplayState(state);
    state->kind = ViewKind::kButton;
}

}  // namespace zyl
