// Finding what vantrel-send talks to: an application by process id or by name (the browser's
// walk by name), and the messenger of an object inside it (the browser's 'PGET' "Messenger"
// for an entry). Every request has the given time-outs, delivery and reply each. One thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

#include "MessageBuilder.h"
#include "messaging/Messenger.h"

namespace zyl {
class Message;
}

// The outcome of a lookup by name.
struct AppLookup {
    zyl::status_t status = zyl::kOk;  // kOk: `app` is the application found
    zyl::Messenger app;
    // Why it failed, for standard error: `no such application: "NAME"`, followed by the
    // failure that kept an application from answering when one did; or the failure to read
    // the registry.
    std::string failure;
};

// The first running application, in registry order, whose "Name" is `name`. An application
// that does not answer, or answers without a name, is passed over; when none has the name,
// the failure says how many could not be asked and why (the first such status). A registry
// that cannot be read fails with its status.
AppLookup FindApplication(const std::string& name, int64_t timeoutUs);

// 'PGET' with the direct specifier "Messenger" at the bottom and the rows above it, the first
// row on top: the request the browser sends for an entry, with the containers in the rows'
// form (a bad row's line in *badRowLine, the rows below it kept, as for any message).
zyl::Message MessengerRequest(const std::vector<SpecifierRow>& rows, std::string* badRowLine);

// The messenger in the "result" of a reply to MessengerRequest; false when there is none
// (an 'MNOT' for rows that name nothing, for example).
bool MessengerFromReply(const zyl::Message& reply, zyl::Messenger* messenger);
