#include "messaging/ScriptSuite.h"

#include "messaging/Handler.h"
#include "messaging/ScriptingText.h"

namespace zyl {

void ReplyScriptResult(Message* msg, const std::string& value)
{
    Message reply(kReply);
    (void)reply.AddString(kResultField, value);
    (void)msg->SendReply(reply);
}

void ReplyScriptResult(Message* msg, int32_t value)
{
    Message reply(kReply);
    (void)reply.AddInt32(kResultField, value);
    (void)msg->SendReply(reply);
}

}  // namespace zyl

namespace zyl::internal {

bool KindListed(const uint32_t (&kinds)[PropertyEntry::kMaxSlots], int32_t kind)
{
    for (uint32_t listed : kinds) {
        if (listed == 0)
            break;
        if (listed == uint32_t(kind))
            return true;
    }
    return false;
}

void RefuseRequest(Message* msg, status_t error, const std::string& text)
{
    if (!msg->IsSourceWaiting())
        return;
    Message reply(kMessageNotUnderstood);
    // Fixed names cannot fail; a sender gone meanwhile cannot be told.
    (void)reply.AddInt32(kErrorField, error);
    (void)reply.AddString(kMessageField, text);
    (void)msg->SendReply(reply);
}

void RefuseKind(Message* msg, const Handler& handler, const char* property, int32_t kind)
{
    RefuseRequest(msg, kErrBadScriptSyntax, UnsupportedKindText(&handler, property, kind));
}

bool CurrentRequest(Message* msg, ScriptRequest* request)
{
    const char* property = nullptr;
    if (msg->GetCurrentSpecifier(&request->index, nullptr, &request->kind, &property) != kOk)
        return false;
    request->msg = msg;
    request->property = property ? property : "";
    return true;
}

std::string FlattenSuite(const std::vector<PropertyEntry>& entries)
{
    std::string flat;
    PropertyInfo(entries).Flatten(&flat);
    return flat;
}

status_t AddFlatSuite(Message* data, const char* suite, const std::string& flat)
{
    const status_t status = data->AddString(kSuitesField, suite);
    if (status != kOk)
        return status;
    return data->AddData(kInfoField, kPropertyInfoType, flat.data(), flat.size());
}

}  // namespace zyl::internal
