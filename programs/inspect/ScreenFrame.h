// Where an object is on screen. A window's "Frame" is in screen coordinates and a view's in
// its parent's (for native and bridged applications alike), so a view's place on screen is
// its window's corner plus the corners of every view on the way down to it.
//
// Threading: any thread; makes synchronous requests (a worker's job).
#pragma once

#include <cstdint>
#include <vector>

#include <sys/types.h>

#include "MessageBuilder.h"
#include "support/Rect.h"

namespace zyl::vantrel {

// The frame in screen coordinates of the object of `rows` (a window or a view; an
// application has none): false when a frame on the way cannot be read or is empty.
bool ScreenFrameOf(pid_t pid, const std::vector<SpecifierRow>& rows, int64_t timeoutUs,
                   zyl::Rect* frame);

// The same from frames already read: `frames[0]` the window's, then each view's down the path.
bool CombineFrames(const std::vector<zyl::Rect>& frames, zyl::Rect* frame);

}  // namespace zyl::vantrel
