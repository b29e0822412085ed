// A frame outlined on screen for a moment: a thin border drawn around a rectangle over every
// window, in windows that the window manager does not manage (so they take no focus and get
// no title bar), which go by themselves. Used to show where an object of another program is.
#pragma once

#include <cstdint>

#include "messaging/Codes.h"
#include "support/Rect.h"

namespace zyl {

// How long an outline stays when no time is given: long enough to be seen, short enough not
// to stand in the way.
inline constexpr int32_t kScreenOutlineMs = 1500;
// The longest an outline may stay: it hides what it outlines.
inline constexpr int32_t kMaxScreenOutlineMs = 10000;

// Outlines `frame` (screen coordinates) for `milliseconds` (clamped to 1..kMaxScreenOutlineMs);
// a newer outline replaces an older one. kErrBadValue for an empty or invalid frame,
// kErrNoInit when no display runs. Any thread; returns at once.
[[nodiscard]] status_t ShowScreenOutline(const Rect& frame,
                                         int32_t milliseconds = kScreenOutlineMs);

}  // namespace zyl
