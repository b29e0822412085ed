// Finding the application vantrel-send talks to by its name: the browser's walk by name. Every
// request has the given time-outs, delivery and reply each. One thread.
#pragma once

#include <cstdint>
#include <string>

#include <sys/types.h>

#include "MessageBuilder.h"
#include "messaging/Codes.h"
#include "messaging/Messenger.h"

namespace zyl {
class Message;
}

namespace zyl::vantrel {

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

}  // namespace zyl::vantrel
