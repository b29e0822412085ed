// The order in which keyboard navigation (Tab) visits sibling views, shared by the model and
// the display backends, so that the screen can move the focus at once and the model agrees.
#pragma once

#include <cstddef>
#include <vector>

#include "support/Rect.h"

namespace zyl {

// Reading order of sibling frames: line by line from the top, left to right within a line.
// A view whose top is above the bottom of a line's first view stands on that line (a row's
// 15-high menu field beside its 18-high text fields, 2 lower). Returns the indexes of
// `frames` in that order; equal places keep their order.
std::vector<size_t> ReadingOrder(const std::vector<Rect>& frames);

}  // namespace zyl
