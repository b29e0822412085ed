/*
 * Wraps the message builder for one fixed question, an object's messenger, and reads the answer
 * from the reply's result field.
 */
#include "MessengerRequest.h"

#include "messaging/Codes.h"

namespace zyl::vantrel {

zyl::Message MessengerRequest(const std::vector<SpecifierRow>& rows, std::string* badRowLine)
{
    std::vector<SpecifierRow> all = rows;
    // The builder starts from the last row, so this one is added first.
    all.push_back({"Messenger", zyl::kDirectSpecifier, ""});
    zyl::Message request;
    BuildScriptingMessage(&request, zyl::kGetProperty, all, badRowLine);
    return request;
}

bool MessengerFromReply(const zyl::Message& reply, zyl::Messenger* messenger)
{
    return reply.FindMessenger(zyl::kResultField, 0, messenger) == zyl::kOk;
}

}  // namespace zyl::vantrel
