#include "ScriptView.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/types.h>

#include "Crawl.h"
#include "RequestTimeout.h"
#include "SendPanel.h"
#include "interface/ListItem.h"
#include "messaging/AppRegistry.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"

namespace zyl::vantrel {

using zyl::AppRegistry;
using zyl::ListItem;
using zyl::Message;
using zyl::Messenger;
using zyl::status_t;
using zyl::StringItem;

namespace {

// One synchronous request with both time-outs of kRequestTimeoutUs: an application that
// answers nothing costs two seconds. `reply` is replaced by the answer on success.
status_t Ask(const Messenger& target, const Message& request, Message* reply)
{
    return target.SendMessage(request, reply, kRequestTimeoutUs, kRequestTimeoutUs);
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
    // Requests to different applications overlap, and the first are asked while the registry
    // is still being read; the entries come in registry order all the same, each
    // application's in the order it was asked. An unreadable registry lists nothing.
    for (const CrawlEntry& entry : CrawlRegisteredApplications(AppRegistry(), kMaxAppsAskedAtOnce))
        Append(this, entry.text.c_str(), entry.level);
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

}  // namespace zyl::vantrel
