/*
 * Turns each simulated user action into one InputEvent and hands it to PostInput, whose status
 * goes back to the caller. Actions on a view pass through PostFor, which addresses the event with
 * the tokens of the view and its window; actions on a whole window set only the window token.
 * Indexes, extents and texts are passed on as given, with no range check here.
 */
#include "interface/Input.h"

#include "interface/ColumnListView.h"
#include "interface/Display.h"
#include "interface/ListView.h"
#include "interface/MenuField.h"
#include "interface/SplitView.h"
#include "interface/View.h"
#include "interface/Window.h"

namespace zyl::input {

namespace {

// Takes the event by value, so it can add the address to its own copy of what the caller filled
// in.
status_t PostFor(const View* view, InputEvent event)
{
    if (!view)
        return kErrBadValue;
    event.window = view->WindowToken();
    event.view = view->Token();
    // A window token of 0 means the view is in no window, so nothing is posted.
    if (event.window == 0)
        return kErrGone;  // not in a window
    return PostInput(event);
}

// An action on the item `index` of a menu field or a list.
status_t PostForItem(const View* view, InputEvent::Type type, int32_t index, bool flag = false)
{
    // Of the callers here only ExpandItem passes a flag; for the others it stays false.
    InputEvent event{type};
    event.index = index;
    event.flag = flag;
    return PostFor(view, event);
}

}  // namespace

status_t Click(const View* button)
{
    return PostFor(button, {InputEvent::kClick});
}

status_t TypeText(const View* control, const std::string& text)
{
    InputEvent event{InputEvent::kText};
    event.text = text;
    return PostFor(control, event);
}

status_t ChooseMenuItem(const MenuField* field, int32_t index)
{
    return PostForItem(field, InputEvent::kMenuChoice, index);
}

status_t SelectItem(const ListView* list, int32_t index)
{
    return PostForItem(list, InputEvent::kSelect, index);
}

status_t InvokeItem(const ListView* list, int32_t index)
{
    return PostForItem(list, InputEvent::kInvoke, index);
}

status_t ExpandItem(const ListView* list, int32_t index, bool expanded)
{
    return PostForItem(list, InputEvent::kExpand, index, expanded);
}

status_t Focus(const View* view)
{
    return PostFor(view, {InputEvent::kFocus});
}

status_t Navigate(const Window* window, bool backward)
{
    // The null check is repeated here because window events bypass PostFor, and Token() is called
    // on the pointer below.
    if (!window)
        return kErrBadValue;
    InputEvent event{InputEvent::kNavigate};
    event.window = window->Token();
    event.flag = backward;
    return PostInput(event);
}

status_t TypeKeys(const View* view, const std::string& text)
{
    InputEvent event{InputEvent::kKeyText};
    event.text = text;
    return PostFor(view, event);
}

status_t MoveDivider(const SplitView* split, int32_t extent)
{
    // The extent travels in the event's index field: MoveDivider(split, 120) posts a kDivider
    // event with index 120.
    return PostForItem(split, InputEvent::kDivider, extent);
}

status_t EditCell(const ColumnListView* list, int32_t index, const std::string& text, bool commit)
{
    InputEvent event{InputEvent::kCellEdit};
    event.index = index;
    event.text = text;
    // The text is sent even when `commit` is false; the flag alone tells Enter from Escape.
    event.flag = commit;
    return PostFor(list, event);
}

status_t CloseWindow(const Window* window)
{
    if (!window)
        return kErrBadValue;
    InputEvent event{InputEvent::kClose};
    event.window = window->Token();
    return PostInput(event);
}

status_t MoveResizeWindow(const Window* window, Rect frame)
{
    if (!window)
        return kErrBadValue;
    InputEvent event{InputEvent::kFrame};
    event.window = window->Token();
    event.frame = frame;
    return PostInput(event);
}

}  // namespace zyl::input
