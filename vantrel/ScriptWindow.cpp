#include "ScriptWindow.h"

#include "ScriptView.h"
#include "messaging/Application.h"

namespace {

// How long the closing window waits for room in the application's queue, and only when that
// queue is full: losing the quit request would leave the program running with no window.
constexpr int64_t kQuitPostTimeoutUs = 1000000;

}  // namespace

ScriptWindow::ScriptWindow(zyl::Rect frame)
    : zyl::Window(frame, "Vantrel", zyl::kTitledWindow, zyl::kNotZoomable, zyl::kCurrentWorkspace)
{
    ScriptView* list = new ScriptView(Bounds(), "ScriptView");
    AddChild(list);
    // The crawl's result is the list itself; its status is always 0.
    (void)list->FillList();
}

bool ScriptWindow::QuitRequested()
{
    zyl::Application* app = zyl::Application::Current();
    if (app != nullptr && app->PostMessage(zyl::kQuitRequested) == zyl::kErrWouldBlock)
        app->PostMessageWait(zyl::Message(zyl::kQuitRequested), nullptr, kQuitPostTimeoutUs);
    return true;
}
