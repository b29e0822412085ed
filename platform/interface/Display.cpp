#include "interface/Display.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include <unistd.h>

#include "interface/DisplayPrivate.h"
#include "interface/Window.h"
#include "messaging/Application.h"
#include "messaging/Message.h"

namespace zyl {

namespace {

std::mutex gDisplayLock;
std::shared_ptr<Display> gDisplay;

std::mutex gWindowsLock;
std::unordered_map<uint64_t, Window*> gWindows;

// Stops the running display; the application's cleanup calls this after its windows have gone.
void StopDisplay()
{
    std::shared_ptr<Display> display;
    {
        std::lock_guard<std::mutex> lock(gDisplayLock);
        display.swap(gDisplay);
    }
    if (display)
        display->Stop();
}

[[noreturn]] void NoDisplay()
{
    // A desktop program without a screen stops at once. The application object lives on
    // the stack of main and other threads run, so nothing is unwound: the application is
    // taken off the desktop here and the process ends.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", kNoDisplayText);
    std::fflush(stderr);
    if (Application* app = Application::Current())
        app->Withdraw();
    _exit(1);
}

}  // namespace

std::shared_ptr<Display> StartDisplay()
{
    std::lock_guard<std::mutex> lock(gDisplayLock);
    if (gDisplay)
        return gDisplay;
    std::unique_ptr<Display> display;
    if (CreateDisplay(std::getenv(kDisplayVariable), &display) != kOk || !display)
        NoDisplay();
    gDisplay = std::shared_ptr<Display>(std::move(display));
    if (Application* app = Application::Current())
        app->AddCleanup(StopDisplay);
    return gDisplay;
}

std::shared_ptr<Display> CurrentDisplay()
{
    std::lock_guard<std::mutex> lock(gDisplayLock);
    return gDisplay;
}

void RegisterWindow(Window* window)
{
    std::lock_guard<std::mutex> lock(gWindowsLock);
    gWindows[window->Token()] = window;
}

void UnregisterWindow(Window* window)
{
    std::lock_guard<std::mutex> lock(gWindowsLock);
    gWindows.erase(window->Token());
}

status_t PostInput(const InputEvent& event)
{
    Message msg(kInputMsg);
    if (event.type == InputEvent::kClose) {
        msg.what = kQuitRequested;
    } else {
        // Fixed names in a fresh message: only a text past the frame cap could fail.
        (void)msg.AddInt32("type", event.type);
        (void)msg.AddData("view", kTokenType, &event.view, sizeof event.view);
        (void)msg.AddInt32("index", event.index);
        (void)msg.AddBool("flag", event.flag);
        (void)msg.AddString("text", event.text);
        (void)msg.AddRect("frame", event.frame);
    }
    std::lock_guard<std::mutex> lock(gWindowsLock);
    auto it = gWindows.find(event.window);
    if (it == gWindows.end())
        return kErrGone;
    if (event.type == InputEvent::kClose && (it->second->Flags() & kNotClosable))
        return kErrNotAllowed;
    return it->second->PostMessage(std::move(msg), it->second);
}

bool DecodeInput(const Message& msg, InputEvent* event)
{
    int32_t type;
    const void* view;
    ssize_t size;
    if (msg.FindInt32("type", &type) != kOk || type < InputEvent::kClick ||
        type > InputEvent::kLastType)
        return false;
    if (msg.FindData("view", kTokenType, 0, &view, &size) != kOk ||
        size != ssize_t(sizeof event->view))
        return false;
    event->type = InputEvent::Type(type);
    std::memcpy(&event->view, view, sizeof event->view);
    // PostInput writes every field; a missing one leaves the event's default.
    (void)msg.FindInt32("index", &event->index);
    (void)msg.FindBool("flag", &event->flag);
    (void)msg.FindString("text", &event->text);
    (void)msg.FindRect("frame", &event->frame);
    return true;
}

}  // namespace zyl
