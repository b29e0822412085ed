// The FLTK widget of a column list (ViewKind::kColumnList): headings, then one row per shown
// item with its cells in the columns, the first cell indented by the item's outline level
// behind an expander. Drawn by the widget itself rather than by FLTK's tree, so that a list of
// thousands of items is drawn row by row as it scrolls and rebuilt without a widget per item.
//
// Keys: Up, Down, Page Up, Page Down, Home and End move the selection among the shown items;
// Right expands the selected item (or goes to its first sub-item), Left collapses it (or goes
// to its super-item); Enter invokes; printable keys are the list's type-ahead. A click selects,
// a click on the expander expands or collapses, a double-click invokes; the wheel scrolls.
//
// Threading: display thread only.
#pragma once

#include <memory>

#include "FltkViews.h"

namespace zyl::fltk {

std::unique_ptr<ViewRecord> MakeColumnRecord(FltkWindow* window, const ViewState& state);

}  // namespace zyl::fltk
