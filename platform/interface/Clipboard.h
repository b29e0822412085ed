// The desktop's clipboard, as far as a program writes to it: a text put there can be pasted
// into any other program (a terminal, an editor). It goes through the running display, so a
// program without a screen (the headless display) keeps it only for its tests to read.
#pragma once

#include <string>

#include "messaging/Codes.h"

namespace zyl {

// Puts `text` on the clipboard and the primary selection. kErrNoInit when no display runs
// (no window has been made yet). Any thread; returns at once.
[[nodiscard]] status_t SetClipboardText(const std::string& text);

}  // namespace zyl
