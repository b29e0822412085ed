#include "messaging/Handler.h"

#include <atomic>
#include <cstring>
#include <string>

#include "messaging/Application.h"
#include "messaging/Looper.h"
#include "messaging/LooperInternal.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"
#include "messaging/PropertyInfo.h"
#include "messaging/ScriptSuite.h"
#include "messaging/ScriptingText.h"
#include "messaging/Transport.h"

namespace zyl {

namespace {

// Tokens start at 1 (0 names the application object on the wire) and are never reused.
std::atomic<uint64_t> gNextToken{1};

void ReplySuites(Handler& handler, const ScriptRequest& request)
{
    Message reply(kReply);
    // A handler's suites are fixed tables of its own: they fit in any reply.
    (void)handler.GetSupportedSuites(&reply);
    // A sender that no longer waits cannot be told anything.
    (void)request.msg->SendReply(reply);
}

const ScriptSuite<Handler>& HandlerSuite()
{
    static const ScriptSuite<Handler> suite(
        "suite/vnd.Zyl-handler",
        {
            {.name = kMessengerProperty,
             .usage = "Returns a messenger aimed at this object.",
             .types = {kMessengerType},
             .get = Handler::AnswerMessenger},
            {.name = "Suites",
             .kinds = {},
             .usage = "Returns the suite names (\"suites\") and their property info (\"info\").",
             .suites = ReplySuites},
        });
    return suite;
}

}  // namespace

Handler::Handler(const char* name) : fToken(gNextToken.fetch_add(1)), fName(name ? name : "")
{
    internal::HandlerTable::Get().Add(this);
}

Handler::~Handler()
{
    Looper* looper = fLooper.load();
    if (looper && looper != this)
        looper->RemoveHandler(this);
    internal::HandlerTable::Get().Remove(this);
}

std::string Handler::Name() const
{
    std::lock_guard<std::mutex> guard(fNameLock);
    return fName;
}

void Handler::SetName(const char* name)
{
    std::lock_guard<std::mutex> guard(fNameLock);
    fName = name ? name : "";
}

Handler* Handler::ResolveSpecifier(Message* msg, int32_t index, Message* specifier, int32_t what,
                                   const char* property)
{
    if (msg->what == kGetSupportedSuites)
        return this;
    Handler* next = nullptr;
    if (HandlerSuite().Resolve(*this, msg, index, specifier, what, property, &next))
        return next;
    ReplyNotUnderstood(msg, kErrBadScriptSyntax, UnsupportedText(msg->what, property, what));
    return nullptr;
}

void Handler::MessageReceived(Message* msg)
{
    if (msg->what == kGetSupportedSuites) {
        ReplySuites(*this, ScriptRequest{msg});
        return;
    }
    if (HandlerSuite().Answer(*this, msg))
        return;
    if (Handler* next = NextHandler()) {
        next->MessageReceived(msg);
        return;
    }
    if (!msg->IsSourceWaiting())
        return;
    int32_t index = 0;
    int32_t kind = 0;
    const char* property = nullptr;
    if (msg->GetCurrentSpecifier(&index, nullptr, &kind, &property) == kOk)
        ReplyNotUnderstood(msg, kErrBadScriptSyntax, UnsupportedText(msg->what, property, kind));
    else
        ReplyNotUnderstood(msg, kErrBadScriptSyntax, internal::NotUnderstoodText(this, msg->what));
}

void Handler::AnswerMessenger(Handler& handler, const ScriptRequest& request)
{
    Message reply(kReply);
    // A fixed name cannot fail; a sender gone meanwhile cannot be told.
    (void)reply.AddMessenger(kResultField,
                             Messenger(::getpid(), internal::OwnStartTime(), handler.Token()));
    (void)request.msg->SendReply(reply);
}

std::string Handler::Describe() const
{
    return internal::DefaultDescription(this);
}

status_t Handler::GetSupportedSuites(Message* data)
{
    return HandlerSuite().AddTo(data);
}

std::string Handler::UnsupportedText(uint32_t command, const char* property, int32_t kind)
{
    Message suites;
    (void)GetSupportedSuites(&suites);  // as in MessageReceived, they always fit
    bool known = false;
    bool kindTaken = false;
    const void* data = nullptr;
    ssize_t size = 0;
    for (int32_t i = 0; suites.FindData(kInfoField, kPropertyInfoType, i, &data, &size) == kOk;
         ++i) {
        PropertyInfo info;
        if (info.Unflatten(kPropertyInfoType, data, size_t(size)) != kOk)
            continue;
        for (int32_t p = 0; p < info.CountProperties(); ++p) {
            const PropertyEntry& entry = info.Properties()[p];
            if (!property || entry.name != property)
                continue;
            known = true;
            // No kind listed: the entry takes every kind.
            bool takes = entry.specifiers[0] == 0;
            for (int k = 0; k < PropertyEntry::kMaxSlots && entry.specifiers[k] != 0; ++k)
                takes = takes || entry.specifiers[k] == uint32_t(kind);
            kindTaken = kindTaken || takes;
        }
    }
    if (!known)
        return internal::UnsupportedPropertyText(this, property, kind);
    if (!kindTaken)
        return internal::UnsupportedKindText(this, property, kind);
    return internal::UnsupportedCommandText(this, command, property, kind);
}

void Handler::ReplyNotUnderstood(Message* msg, status_t error, const std::string& text)
{
    internal::RefuseRequest(msg, error, text);
}

bool FindLeftOverSpecifier(const Message& msg, const Handler& answerer, std::string* why)
{
    // Checked on every request that resolves: the specifiers are built into messages, and
    // the answerer described, only for a refusal.
    int32_t index = 0;
    if (msg.GetCurrentSpecifier(&index) != kOk || index == 0)
        return false;
    Message answered;
    Message leftOver;
    // The current one was just read; below one at index > 0 there is always another.
    (void)msg.GetCurrentSpecifier(&index, &answered);
    (void)msg.FindMessage(kSpecifiersField, index - 1, &leftOver);
    *why = internal::LeftOverText(answerer.Describe(), answered, leftOver);
    return true;
}

void TakeSpecifiersBelow(Message* msg)
{
    int32_t index = 0;
    while (msg->GetCurrentSpecifier(&index) == kOk && index > 0)
        // There is a specifier to pop while the index is above 0.
        (void)msg->PopSpecifier();
}

}  // namespace zyl
