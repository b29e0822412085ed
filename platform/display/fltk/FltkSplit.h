// The FLTK widgets of a split view (ViewKind::kSplitView): a group that holds the two panes
// and, in the gap between them, the divider. Dragging the divider with the left button, or the
// arrow keys while it has the focus (Left and Right side by side, Up and Down when stacked;
// SplitView::kKeyStep pixels a press, one with Shift; Home and End to either end), posts the
// first pane's new extent (InputEvent::kDivider); the panes move when the model sends them.
// Over the divider the pointer shows a resizing cursor.
//
// Threading: display thread only.
#pragma once

#include <memory>

#include "FltkViews.h"

namespace zyl::fltk {

std::unique_ptr<ViewRecord> MakeSplitRecord(FltkWindow* window, const ViewState& state);

}  // namespace zyl::fltk
