/*
 * Validates the frame, limits the time and passes the outline to the current display.
 */
#include "interface/ScreenOutline.h"

#include <algorithm>

#include "interface/Display.h"

namespace zyl {

status_t ShowScreenOutline(const Rect& frame, int32_t milliseconds)
{
    if (!frame.IsValid() || frame.Width() < 1 || frame.Height() < 1)
        return kErrBadValue;
    std::shared_ptr<Display> display = CurrentDisplay();
    if (!display)
        return kErrNoInit;
    // A time of 0 or less becomes 1, and 20000 becomes 10000.
    display->ShowOverlay(frame, std::clamp(milliseconds, int32_t(1), kMaxScreenOutlineMs));
    return kOk;
}

}  // namespace zyl
