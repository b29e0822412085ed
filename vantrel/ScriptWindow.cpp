#include "ScriptWindow.h"

#include "ScriptView.h"
#include "messaging/Application.h"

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
    if (zyl::Application* app = zyl::Application::Current())
        app->PostMessage(zyl::kQuitRequested);
    return true;
}
