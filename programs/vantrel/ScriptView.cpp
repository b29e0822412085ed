#include "ScriptView.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/types.h>

#include "RequestTimeout.h"
#include "SendPanel.h"
#include "interface/ListItem.h"
#include "messaging/AppRegistry.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"

using zyl::AppRegistry;
using zyl::ListItem;
using zyl::Message;
using zyl::Messenger;
using zyl::status_t;
using zyl::StringItem;

namespace {

// Outline levels of the entries.
constexpr uint32_t kAppLevel = 0;
constexpr uint32_t kWindowLevel = 1;
constexpr uint32_t kViewLevel = 2;

// One synchronous request with both time-outs of kRequestTimeoutUs: an application that
// answers nothing costs two seconds, and the crawl then moves on. `reply` is replaced by the
// answer on success.
status_t Ask(const Messenger& target, const Message& request, Message* reply)
{
    return target.SendMessage(request, reply, kRequestTimeoutUs, kRequestTimeoutUs);
}

// A request whose answer is a string "result": false when the send fails or the reply holds
// none (of that type); `text` then points into `reply`.
bool AskForString(const Messenger& target, const Message& request, Message* reply,
                  const char** text)
{
    return Ask(target, request, reply) == zyl::kOk &&
           reply->FindString(zyl::kResultField, 0, text) == zyl::kOk;
}

// The same for a 32-bit integer "result", a count.
bool AskForCount(const Messenger& target, const Message& request, Message* reply, int32_t* count)
{
    return Ask(target, request, reply) == zyl::kOk &&
           reply->FindInt32(zyl::kResultField, 0, count) == zyl::kOk;
}

// Entries start collapsed, so that at first only the applications show.
void Append(ScriptView* list, const char* text, uint32_t level)
{
    list->AddItem(new StringItem(text, level, false));
}

}  // namespace

ScriptView::ScriptView(zyl::Rect frame, const char* name)
    : zyl::OutlineListView(frame, name, zyl::kSingleSelectionList, zyl::kFollowAll,
                           zyl::kWillDraw | zyl::kNavigable | zyl::kFrameEvents)
{
    SetInvocationMessage(new Message(zyl::kInvokeMsg));
}

status_t ScriptView::FillList()
{
    std::vector<pid_t> apps;
    // An unreadable registry is the same as no application running.
    if (AppRegistry().GetAppList(&apps) != zyl::kOk)
        apps.clear();

    // One reply message receives every answer in turn.
    Message reply;
    for (pid_t pid : apps) {
        Messenger app(pid);
        const char* text = nullptr;

        Message nameRequest(zyl::kGetProperty);
        // Specifiers with fixed or crawled (short) names cannot fail.
        (void)nameRequest.AddSpecifier("Name");
        if (!AskForString(app, nameRequest, &reply, &text))
            continue;
        Append(this, text, kAppLevel);

        int32_t windows = 0;
        Message windowCount(zyl::kCountProperties);
        (void)windowCount.AddSpecifier("Window");
        if (!AskForCount(app, windowCount, &reply, &windows))
            continue;

        for (int32_t w = 0; w < windows; ++w) {
            // Specifiers go innermost first: the property, then the containers outwards.
            Message titleRequest(zyl::kGetProperty);
            (void)titleRequest.AddSpecifier("Title");
            (void)titleRequest.AddSpecifier("Window", w);
            if (Ask(app, titleRequest, &reply) != zyl::kOk)
                continue;
            // A window without a title entry still gets its views listed.
            if (reply.FindString(zyl::kResultField, 0, &text) == zyl::kOk)
                Append(this, text, kWindowLevel);

            int32_t views = 0;
            Message viewCount(zyl::kCountProperties);
            (void)viewCount.AddSpecifier("View");
            (void)viewCount.AddSpecifier("Window", w);
            if (!AskForCount(app, viewCount, &reply, &views))
                continue;

            for (int32_t v = 0; v < views; ++v) {
                Message viewName(zyl::kGetProperty);
                (void)viewName.AddSpecifier("InternalName");
                (void)viewName.AddSpecifier("View", v);
                (void)viewName.AddSpecifier("Window", w);
                if (!AskForString(app, viewName, &reply, &text))
                    break;
                Append(this, text, kViewLevel);
            }
        }
    }
    return zyl::kOk;
}

status_t ScriptView::Invoke(Message* msg)
{
    // The result holder goes to the Send window that is opened, or is released on return.
    auto target = std::make_unique<Messenger>();
    Message request(zyl::kGetProperty);
    // As above.
    (void)request.AddSpecifier("Messenger");
    std::vector<pid_t> apps;
    Message reply;

    // The entry chain names the object: a view inside a window inside an application.
    const ListItem* entry = ItemAt(CurrentSelection());
    if (entry != nullptr && entry->OutlineLevel() == kViewLevel) {
        (void)request.AddSpecifier("View", entry->Text());
        entry = Superitem(entry);
    }
    if (entry != nullptr && entry->OutlineLevel() == kWindowLevel) {
        (void)request.AddSpecifier("Window", entry->Text());
        entry = Superitem(entry);
    }

    if (entry != nullptr && entry->OutlineLevel() == kAppLevel) {
        const char* appName = entry->Text();
        // The running applications are looked up afresh: the crawl's process ids may be stale.
        if (AppRegistry().GetAppList(&apps) != zyl::kOk)
            apps.clear();
        for (pid_t pid : apps) {
            Messenger app(pid);
            Message nameRequest(zyl::kGetProperty);
            (void)nameRequest.AddSpecifier("Name");
            if (Ask(app, nameRequest, &reply) != zyl::kOk)
                continue;
            reply.PrintToStream();
            const char* name = nullptr;
            if (reply.FindString(zyl::kResultField, 0, &name) != zyl::kOk)
                continue;
            if (std::strcmp(name, appName) != 0)
                continue;

            std::printf("string compare\n");
            request.PrintToStream();
            if (Ask(app, request, &reply) != zyl::kOk)
                continue;
            reply.PrintToStream();
            if (reply.FindMessenger(zyl::kResultField, 0, target.get()) != zyl::kOk)
                continue;

            // The Send window owns the messenger from here on and releases it when it closes.
            SendPanel* panel = new SendPanel(target.release());
            panel->Show();
            std::fflush(stdout);
            return zyl::kOk;
        }
    }

    std::fflush(stdout);
    return zyl::OutlineListView::Invoke(msg);
}
