// Input as the display gives it, synthesised from code: each helper posts exactly the message
// a backend posts for that user action (Display.h), so tests drive windows without a screen.
// Any thread; nothing waits for the window to handle the input (send it a synchronous request
// afterwards to know that it has: its queue is handled in order).
#pragma once

#include <string>

#include "messaging/Codes.h"
#include "support/Rect.h"

namespace zyl {

class ColumnListView;
class ListView;
class MenuField;
class SplitView;
class View;
class Window;

namespace input {

[[nodiscard]] status_t Click(const View* button);
[[nodiscard]] status_t TypeText(const View* control, const std::string& text);
[[nodiscard]] status_t ChooseMenuItem(const MenuField* field, int32_t index);
[[nodiscard]] status_t SelectItem(const ListView* list, int32_t index);
[[nodiscard]] status_t InvokeItem(const ListView* list, int32_t index);
[[nodiscard]] status_t ExpandItem(const ListView* list, int32_t index, bool expanded);
[[nodiscard]] status_t Focus(const View* view);
// Tab (or, with `backward`, Shift+Tab) in the window.
[[nodiscard]] status_t Navigate(const Window* window, bool backward = false);
// Printable text typed into a view that does not edit it (type-ahead in a list).
[[nodiscard]] status_t TypeKeys(const View* view, const std::string& text);
// The divider of `split` dragged so that its first pane is `extent` pixels wide (high when the
// panes are stacked).
[[nodiscard]] status_t MoveDivider(const SplitView* split, int32_t extent);
// The cell editor open on item `index` of `list` closed by Enter with `text` (`commit` true)
// or by Escape (false).
[[nodiscard]] status_t EditCell(const ColumnListView* list, int32_t index, const std::string& text,
                                bool commit);
[[nodiscard]] status_t CloseWindow(const Window* window);
[[nodiscard]] status_t MoveResizeWindow(const Window* window, Rect frame);

}  // namespace input
}  // namespace zyl
