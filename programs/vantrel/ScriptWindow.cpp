#include "ScriptWindow.h"

#include "InspectorLauncher.h"
#include "ScriptView.h"
#include "interface/Display.h"
#include "messaging/Application.h"
#include "messaging/Message.h"

namespace zyl::vantrel {

namespace {

// The key that opens the Inspector on the selected entry.
constexpr const char* kInspectKey = "Ctrl+I";

// How long closing the window waits for room in a full application queue.
constexpr int64_t kQuitPostWaitUs = 2'000'000;

}  // namespace

ScriptWindow::ScriptWindow(zyl::Rect frame)
    : zyl::Window(frame, "Vantrel", zyl::kTitledWindow, zyl::kNotZoomable, zyl::kCurrentWorkspace)
{
    SetShortcuts({kInspectKey});
    ScriptView* list = new ScriptView(Bounds(), "ScriptView");
    AddChild(list);
    // The crawl's result is the list itself; its status is always 0.
    (void)list->FillList();
}

bool ScriptWindow::QuitRequested()
{
    zyl::Application* app = zyl::Application::Current();
    if (app == nullptr)
        return true;
    // The browser's process ends with its window. A busy application gets time to make room
    // for the request; should it still have none, the window stays open so that the quit is
    // not lost and can be asked for again. kErrGone: the application is quitting already.
    const zyl::status_t status =
        app->PostMessageWait(zyl::Message(zyl::kQuitRequested), nullptr, kQuitPostWaitUs);
    return status != zyl::kErrTimedOut;
}

void ScriptWindow::DispatchMessage(zyl::Message* msg, zyl::Handler* target)
{
    int32_t type = 0;
    std::string key;
    if (msg->what == zyl::kInputMsg && msg->FindInt32("type", &type) == zyl::kOk &&
        type == zyl::InputEvent::kShortcut && msg->FindString("text", &key) == zyl::kOk) {
        auto* list = dynamic_cast<ScriptView*>(FindView("ScriptView"));
        if (key == kInspectKey && list != nullptr) {
            const std::vector<std::string> args = InspectorArguments(list);
            // Nothing selected opens nothing; a failure to start it leaves the browser as it is.
            if (!args.empty())
                (void)LaunchInspector(args);
        }
        return;
    }
    zyl::Window::DispatchMessage(msg, target);
}

}  // namespace zyl::vantrel
