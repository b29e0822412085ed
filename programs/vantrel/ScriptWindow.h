// The browser window: a titled window holding one outline list of the running applications,
// their windows and their views. Built (and the list filled) by the thread that constructs
// it; from its first Show on it runs in its own thread.
#pragma once

#include "interface/Window.h"
#include "support/Rect.h"

namespace zyl::vantrel {

class ScriptWindow : public zyl::Window {
public:
    // Creates the list over the whole content area and crawls the running applications into
    // it; returns when every request has been answered or has failed. Does not show itself.
    explicit ScriptWindow(zyl::Rect frame);

    // Closing the browser ends the program: posts the quit request to the application object
    // (without waiting for it) and lets the window close.
    bool QuitRequested() override;

    // Ctrl+I opens the Inspector on the selected entry.
    void DispatchMessage(zyl::Message* msg, zyl::Handler* target) override;
};

}  // namespace zyl::vantrel
