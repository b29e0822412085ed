// The X server side of the GUI tests: scripts/gui-test-env.sh run as a child process with a
// deadline (find a window by title, read its client area, click, type, read a pixel, take a
// screenshot). Each call fails with the script's own message.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Rect.h"
#include "testsupport/Deadline.h"

namespace zyl::test {

// False (with the reason) when no X display is set: the GUI tests need one.
::testing::AssertionResult HaveXDisplay();

// Runs `scripts/gui-test-env.sh args...`; on success *out holds its standard output.
::testing::AssertionResult RunGuiEnv(const std::vector<std::string>& args,
                                     std::string* out = nullptr,
                                     Deadline deadline = std::chrono::seconds(20));

// The client area of the visible window titled `title`, in screen pixels.
::testing::AssertionResult WindowGeometry(const std::string& title, Rect* frame);
// Clicks (once, or `clicks` times quickly) at (x, y) of the window's client area.
::testing::AssertionResult ClickIn(const std::string& title, float x, float y, int clicks = 1);
::testing::AssertionResult TypeInto(const std::string& title, const std::string& text);
::testing::AssertionResult KeysInto(const std::string& title, const std::vector<std::string>& keys);

// Asks the window to close as a window manager does when its close box is clicked (a
// WM_DELETE_WINDOW client message).
::testing::AssertionResult CloseBox(const std::string& title);

// Asks the window manager to zoom (maximise) the window, as a pager or a double-click on the
// title would (_NET_WM_STATE). Without a window manager nothing happens.
::testing::AssertionResult RequestZoom(const std::string& title);
// True while a window manager runs (ZYL_GUI_WM is set by scripts/gui-test-env.sh with-wm).
bool UnderWindowManager();

struct Rgb {
    int red = 0, green = 0, blue = 0;
};
::testing::AssertionResult ScreenPixel(int x, int y, Rgb* rgb);

// LSAN_OPTIONS for a child that draws with FLTK: the caller's options with tests/gui/display's
// suppressions (fontconfig's caches) added. Only an AddressSanitizer build reads it.
std::string GuiLeakOptions();

// Saves the screen as <artifacts>/<name>.png: $ZYL_ARTIFACTS, else <build>/artifacts.
::testing::AssertionResult Screenshot(const std::string& name, std::string* path = nullptr);
std::string ArtifactsDir();

}  // namespace zyl::test
