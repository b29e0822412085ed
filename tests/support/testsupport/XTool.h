// Command-line tools that act on the X screen as a user would (xdotool: the pointer, the
// keyboard, the focus) or take a screenshot, run by GUI tests as child processes with a
// deadline.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/Deadline.h"

namespace zyl::test {

// A program found in $PATH, or "".
std::string FindTool(const std::string& name);

// Runs `tool args...` until it ends, before `deadline`; fails, with the tool's output, when it
// does not start, fails or runs over (then it is stopped).
::testing::AssertionResult RunTool(const std::string& tool, const std::vector<std::string>& args,
                                   Deadline deadline);

// The window manager the GUI tests run under ($ZYL_GUI_WM, set by scripts/gui-test-env.sh
// with-wm), or "bare".
std::string WindowManagerMode();

// Saves the screen as <artifacts>/<name>.png with scripts/gui-test-env.sh, before `deadline`:
// <artifacts> is $ZYL_ARTIFACTS, else `defaultDir`.
::testing::AssertionResult SaveScreenshot(const std::string& name, const std::string& defaultDir,
                                          Deadline deadline);

}  // namespace zyl::test
