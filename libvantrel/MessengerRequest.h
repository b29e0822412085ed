// The request for the messenger of an object inside an application, as the browser builds it
// for an entry, and the messenger in its answer. Free of shared state (any thread).
#pragma once

#include <string>
#include <vector>

#include "MessageBuilder.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"

namespace zyl::vantrel {

// 'PGET' with the direct specifier "Messenger" at the bottom and the rows above it, the first
// row on top: the request the browser sends for an entry, with the containers in the rows'
// form (a bad row's line in *badRowLine, the rows below it kept, as for any message).
zyl::Message MessengerRequest(const std::vector<SpecifierRow>& rows, std::string* badRowLine);

// The messenger in the "result" of a reply to MessengerRequest; false when there is none
// (an 'MNOT' for rows that name nothing, for example).
bool MessengerFromReply(const zyl::Message& reply, zyl::Messenger* messenger);

}  // namespace zyl::vantrel
