// A private runtime directory, the headless display and an application object for each test,
// and a window that runs code in its own thread on request, so tests read and change the
// model only where the toolkit allows it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "display/headless/HeadlessDisplay.h"
#include "interface/Window.h"
#include "messaging/Application.h"
#include "testsupport/TestSupport.h"

namespace zyl::test {

// A window whose thread runs a function posted to it (RunIn) and answers nothing else of its own.
class TestWindow : public Window {
public:
    TestWindow(Rect frame, const char* title, uint32_t flags = kNotZoomable | kNotResizable)
        : Window(frame, title, kTitledWindow, flags)
    {
    }
    void MessageReceived(Message* msg) override;
};

// Runs `fn` in the window's thread (the window must be shown) and waits for it and for the
// batch of what it changed, up to `timeout`. Fails if the function did not run in time.
::testing::AssertionResult RunIn(Window* window, const std::function<void()>& fn,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(5));

class ToolkitTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The headless display of this test, started by the first window.
    HeadlessDisplay* Display() const;

    std::unique_ptr<TempRuntimeDir> fRuntime;
    std::unique_ptr<Application> fApp;
    int fThreadsBefore = 0;
};

}  // namespace zyl::test
