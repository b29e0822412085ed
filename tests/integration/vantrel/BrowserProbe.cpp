// browser-probe: the real browser (ScriptApplication, its window and list) with a driver
// thread that acts as the user would, for the integration tests. The crawl and the start-up
// run exactly as in `vantrel`; afterwards the driver performs the actions of the command line
// in order, each through the toolkit's synthesised input, and prints one line per action.
//
// Usage: browser-probe [ACTION]...
//   invoke N    double-clicks entry N of the list (selects it and invokes it)
//   await PATH  waits (at most kAwaitLimit) until the file PATH exists
//   close       clicks the browser window's close box
// After each action: "probe: ACTION done" (or "probe: ACTION failed: REASON"), flushed at once;
// after the last one "probe: all done".
// The list's default invocation goes to a recorder in the application, which prints
// "probe: default invocation index=N".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "ScriptApplication.h"
#include "ScriptView.h"
#include "interface/Input.h"
#include "interface/Window.h"
#include "messaging/Application.h"
#include "messaging/Handler.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"

namespace {

using namespace zyl::vantrel;

// Longest wait for a file of `await`: longer than any test step, short enough to end a
// forgotten probe.
constexpr auto kAwaitLimit = std::chrono::seconds(60);
// Longest wait for the browser window to finish an invocation: the walk may spend two seconds
// on each silent application.
constexpr int64_t kInvocationLimitUs = 60000000;

void Say(const std::string& line)
{
    std::printf("probe: %s\n", line.c_str());
    std::fflush(stdout);
}

// Receives the copies of the list's invocation message that the default invocation sends.
class InvocationRecorder : public zyl::Handler {
public:
    InvocationRecorder() : zyl::Handler("InvocationRecorder") {}
    void MessageReceived(zyl::Message* msg) override
    {
        if (msg->what != zyl::kInvokeMsg) {
            zyl::Handler::MessageReceived(msg);
            return;
        }
        int32_t index = -1;
        // None prints index=-1, which the test then reports.
        (void)msg->FindInt32("index", &index);
        Say("default invocation index=" + std::to_string(index));
    }
};

// Waits until the browser window has handled everything posted to it so far: its queue is
// handled in order, so the answer to a request posted now comes after the invocation.
bool WaitForWindow(zyl::Window* window)
{
    zyl::Message request(zyl::kGetProperty);
    // A fixed name in a fresh message cannot fail.
    (void)request.AddSpecifier("Title");
    zyl::Message reply;
    return zyl::Messenger(window).SendMessage(request, &reply, kInvocationLimitUs,
                                              kInvocationLimitUs) == zyl::kOk;
}

void Drive(const std::vector<std::string>& actions, zyl::Window* window, ScriptView* list)
{
    for (size_t i = 0; i < actions.size(); ++i) {
        const std::string& action = actions[i];
        if (action == "invoke" && i + 1 < actions.size()) {
            const std::string arg = actions[++i];
            const int index = std::atoi(arg.c_str());
            zyl::status_t status = zyl::input::InvokeItem(list, index);
            if (status != zyl::kOk || !WaitForWindow(window)) {
                Say("invoke " + arg + " failed: " + zyl::StatusText(status));
                continue;
            }
            Say("invoke " + arg + " done");
        } else if (action == "await" && i + 1 < actions.size()) {
            const std::string path = actions[++i];
            auto end = std::chrono::steady_clock::now() + kAwaitLimit;
            while (access(path.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            Say("await " + path +
                (access(path.c_str(), F_OK) == 0 ? " done" : " failed: time-out"));
        } else if (action == "close") {
            zyl::status_t status = zyl::input::CloseWindow(window);
            Say(status == zyl::kOk ? "close done"
                                   : std::string("close failed: ") + zyl::StatusText(status));
        } else {
            Say("unknown action " + action);
        }
    }
    Say("all done");
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> actions(argv + 1, argv + argc);
    std::thread driver;
    {
        ScriptApplication app;
        InvocationRecorder recorder;
        app.AddHandler(&recorder);

        zyl::Window* window =
            app.CountWindows() > 0 ? dynamic_cast<zyl::Window*>(app.WindowAt(0)) : nullptr;
        ScriptView* list =
            window ? dynamic_cast<ScriptView*>(window->FindView("ScriptView")) : nullptr;
        if (list == nullptr) {
            Say("no browser window");
            return 1;
        }
        // Nothing has invoked the list yet: the driver thread starts after this change.
        list->SetTarget(&recorder);
        Say("ready");
        driver = std::thread(Drive, actions, window, list);
        // It only refuses a loop that already runs.
        (void)app.Run();
        // The loop has ended: the driver's last action (close) has returned.
        driver.join();
        app.RemoveHandler(&recorder);
    }
    return 0;
}
