// sendpanel-probe: Send windows of the real SendPanel module in a scriptable application, with a
// driver thread that acts as the user would, for the integration tests. The windows are opened
// as the browser opens them (the target application, found by name, is asked for a messenger
// to itself or to one of its windows); every action then goes through the toolkit's synthesised
// input, in the window's own thread.
//
// Usage: sendpanel-probe ACTION...
//   open APP                 opens a Send window aimed at the application named APP
//   open-window APP TITLE    ... aimed at that application's window TITLE
//   add W | remove W         clicks Add or Remove of Send window W (0 = the first opened)
//   property W ROW TEXT      types TEXT into the property field of row ROW (0 = the top row)
//   value W ROW TEXT         types TEXT into the value field of that row
//   kind W ROW INDEX         chooses item INDEX of that row's kind pop-up
//   command W INDEX          chooses item INDEX of the command menu
//   send W                   clicks Send and waits until the window has handled it
//   click-send W             clicks Send without waiting
//   sync W                   waits until window W has handled everything posted to it
//   close W                  closes window W and waits until it has gone
//   await PATH               waits (at most kAwaitLimit) until the file PATH exists
// Prints "probe: ready" first, then "probe: ACTION W... done" (or "probe: ACTION failed: REASON")
// after each action, flushed at once. After the last action it asks the application to quit,
// which closes every window left; the exit status is 0 when every action succeeded.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "SendPanel.h"
#include "interface/Button.h"
#include "interface/Input.h"
#include "interface/MenuField.h"
#include "interface/TextControl.h"
#include "messaging/AppRegistry.h"
#include "messaging/Application.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"

namespace {

using namespace zyl::vantrel;

// Longest wait for a file of `await`: longer than any test step, short enough to end a
// forgotten probe.
constexpr auto kAwaitLimit = std::chrono::seconds(60);
// Longest wait for a window to handle what was posted to it: a send blocks it for two seconds
// at most, so this is far beyond anything that works.
constexpr int64_t kWindowLimitUs = 30000000;
// Both time-outs of the requests that find the target, as the browser uses them.
constexpr int64_t kRequestTimeoutUs = 1000000;

// Waits until `window` is no longer among the application's windows: it has closed.
bool WaitWindowGone(const zyl::Looper* window)
{
    zyl::Application* app = zyl::Application::Current();
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(kWindowLimitUs);
    for (;;) {
        bool present = false;
        for (const zyl::Looper* w : app->Windows())
            present = present || w == window;
        if (!present)
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Say(const std::string& line)
{
    std::printf("probe: %s\n", line.c_str());
    std::fflush(stdout);
}

class Driver {
public:
    explicit Driver(std::vector<std::string> actions) : fActions(std::move(actions)) {}

    // Performs every action; true when all succeeded.
    bool Run();

private:
    bool Perform(const std::string& action, size_t* i);
    bool Arg(size_t* i, std::string* out)
    {
        if (*i + 1 >= fActions.size())
            return false;
        *out = fActions[++*i];
        return true;
    }
    SendPanel* PanelAt(const std::string& text, std::string* error);
    bool Open(const std::string& app, const std::string* title, std::string* error);
    bool Sync(SendPanel* panel, std::string* error);
    // Finds a control of row `row` (or of the window when row < 0) under the window's lock.
    template <class T>
    T* Control(SendPanel* panel, int row, const char* name, std::string* error);

    std::vector<std::string> fActions;
    std::vector<SendPanel*> fPanels;  // in open order; null once closed
};

bool Driver::Run()
{
    bool ok = true;
    for (size_t i = 0; i < fActions.size(); ++i) {
        if (!Perform(fActions[i], &i))
            ok = false;
    }
    return ok;
}

SendPanel* Driver::PanelAt(const std::string& text, std::string* error)
{
    char* end = nullptr;
    const long index = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || index < 0 || size_t(index) >= fPanels.size() ||
        fPanels[size_t(index)] == nullptr) {
        *error = "no open Send window " + text;
        return nullptr;
    }
    return fPanels[size_t(index)];
}

bool Driver::Open(const std::string& appName, const std::string* title, std::string* error)
{
    zyl::Message request(zyl::kGetProperty);
    // Specifiers with fixed or short names cannot fail.
    (void)request.AddSpecifier("Messenger");
    if (title != nullptr)
        (void)request.AddSpecifier("Window", title->c_str());
    std::vector<pid_t> apps;
    if (zyl::AppRegistry().GetAppList(&apps) != zyl::kOk) {
        *error = "cannot read the registry";
        return false;
    }
    zyl::Message reply;
    for (pid_t pid : apps) {
        if (pid == getpid())
            continue;
        zyl::Messenger app(pid);
        zyl::Message nameRequest(zyl::kGetProperty);
        // As above.
        (void)nameRequest.AddSpecifier("Name");
        std::string name;
        if (app.SendMessage(nameRequest, &reply, kRequestTimeoutUs, kRequestTimeoutUs) !=
                zyl::kOk ||
            reply.FindString(zyl::kResultField, &name) != zyl::kOk || name != appName)
            continue;
        auto target = std::make_unique<zyl::Messenger>();
        if (app.SendMessage(request, &reply, kRequestTimeoutUs, kRequestTimeoutUs) != zyl::kOk ||
            reply.FindMessenger(zyl::kResultField, target.get()) != zyl::kOk)
            continue;
        SendPanel* panel = new SendPanel(target.release());
        panel->Show();
        fPanels.push_back(panel);
        return Sync(panel, error);
    }
    *error = "no application \"" + appName + "\" gave a messenger";
    return false;
}

bool Driver::Sync(SendPanel* panel, std::string* error)
{
    zyl::Message request(zyl::kGetProperty);
    // As above.
    (void)request.AddSpecifier("Title");
    zyl::Message reply;
    // Two round trips: a click or a choice becomes a message that the window posts to its own
    // queue, behind a request that was already waiting there.
    for (int round = 0; round < 2; ++round) {
        const zyl::status_t status =
            zyl::Messenger(panel).SendMessage(request, &reply, kWindowLimitUs, kWindowLimitUs);
        if (status != zyl::kOk) {
            *error = std::string("the window did not answer: ") + zyl::StatusText(status);
            return false;
        }
    }
    return true;
}

template <class T>
T* Driver::Control(SendPanel* panel, int row, const char* name, std::string* error)
{
    T* control = nullptr;
    panel->Lock();
    SendView* view = dynamic_cast<SendView*>(panel->FindView("SendView"));
    if (view != nullptr && row < 0) {
        control = dynamic_cast<T*>(panel->FindView(name));
    } else if (view != nullptr && size_t(row) < view->Rows().size()) {
        control = dynamic_cast<T*>(view->Rows()[size_t(row)]->FindView(name));
    }
    panel->Unlock();
    if (control == nullptr)
        *error = std::string("no ") + name + (row >= 0 ? " in row " + std::to_string(row) : "");
    return control;
}

bool Driver::Perform(const std::string& action, size_t* i)
{
    std::string error;
    std::string said = action;
    bool ok = false;
    std::string a, b, c;
    if (action == "open" && Arg(i, &a)) {
        said += " " + a;
        ok = Open(a, nullptr, &error);
    } else if (action == "open-window" && Arg(i, &a) && Arg(i, &b)) {
        said += " " + a + " " + b;
        ok = Open(a, &b, &error);
    } else if ((action == "add" || action == "remove" || action == "send" ||
                action == "click-send" || action == "sync" || action == "close") &&
               Arg(i, &a)) {
        said += " " + a;
        if (SendPanel* panel = PanelAt(a, &error)) {
            zyl::status_t status = zyl::kOk;
            if (action == "close") {
                status = zyl::input::CloseWindow(panel);
                fPanels[size_t(std::atoi(a.c_str()))] = nullptr;
                if (status == zyl::kOk) {
                    ok = WaitWindowGone(panel);
                    if (!ok)
                        error = "the window did not close";
                }
            } else if (action == "sync") {
                ok = Sync(panel, &error);
            } else {
                const char* name = action == "add" ? "add" : action == "remove" ? "remove" : "send";
                if (auto* button = Control<zyl::Button>(panel, -1, name, &error)) {
                    status = zyl::input::Click(button);
                    ok = status == zyl::kOk && (action == "click-send" || Sync(panel, &error));
                }
            }
            if (status != zyl::kOk)
                error = zyl::StatusText(status);
        }
    } else if ((action == "property" || action == "value") && Arg(i, &a) && Arg(i, &b) &&
               Arg(i, &c)) {
        said += " " + a + " " + b;
        if (SendPanel* panel = PanelAt(a, &error)) {
            const char* name = action == "property" ? "Text2" : "Text1";
            if (auto* field =
                    Control<zyl::TextControl>(panel, std::atoi(b.c_str()), name, &error)) {
                const zyl::status_t status = zyl::input::TypeText(field, c);
                ok = status == zyl::kOk && Sync(panel, &error);
                if (status != zyl::kOk)
                    error = zyl::StatusText(status);
            }
        }
    } else if (action == "kind" && Arg(i, &a) && Arg(i, &b) && Arg(i, &c)) {
        said += " " + a + " " + b + " " + c;
        if (SendPanel* panel = PanelAt(a, &error)) {
            if (auto* field =
                    Control<zyl::MenuField>(panel, std::atoi(b.c_str()), "MenuField", &error)) {
                const zyl::status_t status =
                    zyl::input::ChooseMenuItem(field, std::atoi(c.c_str()));
                ok = status == zyl::kOk && Sync(panel, &error);
                if (status != zyl::kOk)
                    error = zyl::StatusText(status);
            }
        }
    } else if (action == "command" && Arg(i, &a) && Arg(i, &b)) {
        said += " " + a + " " + b;
        if (SendPanel* panel = PanelAt(a, &error)) {
            // The command menu's field is the content view's own "MenuField".
            zyl::MenuField* field = nullptr;
            panel->Lock();
            if (zyl::View* view = panel->FindView("SendView"))
                field = dynamic_cast<zyl::MenuField*>(view->ChildAt(1));
            panel->Unlock();
            if (field == nullptr) {
                error = "no command menu";
            } else {
                const zyl::status_t status =
                    zyl::input::ChooseMenuItem(field, std::atoi(b.c_str()));
                ok = status == zyl::kOk && Sync(panel, &error);
                if (status != zyl::kOk)
                    error = zyl::StatusText(status);
            }
        }
    } else if (action == "await" && Arg(i, &a)) {
        said += " " + a;
        const auto end = std::chrono::steady_clock::now() + kAwaitLimit;
        while (access(a.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ok = access(a.c_str(), F_OK) == 0;
        if (!ok)
            error = "time-out";
    } else {
        error = "unknown or incomplete action";
    }
    Say(said + (ok ? " done" : " failed: " + error));
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    bool ok = false;
    {
        zyl::Application app("application/x-vnd.Zyl-Tarn.SendPanelProbe");
        if (app.InitCheck() != zyl::kOk) {
            Say("the platform did not start");
            return 1;
        }
        Driver driver(std::vector<std::string>(argv + 1, argv + argc));
        Say("ready");
        std::thread thread([&] {
            ok = driver.Run();
            (void)app.PostMessage(zyl::kQuitRequested);
        });
        (void)app.Run();
        thread.join();
    }
    return ok ? 0 : 1;
}
