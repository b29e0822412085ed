/*
 * Looks an application up by asking the registered ones for their "Name", one after the other,
 * until one matches. A single request is built up front and sent to each, so silent applications
 * add their time-outs to the lookup. Failures are only counted on the way and reach the caller's
 * text when nothing matches.
 */
#include "Target.h"

#include "messaging/AppRegistry.h"
#include "messaging/Codes.h"
#include "messaging/Message.h"

namespace zyl::vantrel {

AppLookup FindApplication(const std::string& name, int64_t timeoutUs)
{
    AppLookup lookup;
    zyl::AppRegistry registry;
    std::vector<pid_t> pids;
    lookup.status = registry.GetAppList(&pids);
    if (lookup.status != zyl::kOk) {
        lookup.failure = "cannot list the running applications in " + registry.Directory() + ": " +
                         zyl::StatusText(lookup.status);
        return lookup;
    }
    zyl::Message request(zyl::kGetProperty);
    // A fixed name in a fresh message cannot fail.
    (void)request.AddSpecifier("Name");
    size_t unanswered = 0;
    std::string firstFailure;
    for (pid_t pid : pids) {
        zyl::Messenger app(pid);
        zyl::Message reply;
        const zyl::status_t status = app.SendMessage(request, &reply, timeoutUs, timeoutUs);
        const char* found = nullptr;
        if (status == zyl::kOk && reply.FindString(zyl::kResultField, 0, &found) == zyl::kOk) {
            if (name == found) {
                lookup.status = zyl::kOk;
                lookup.app = app;
                return lookup;
            }
            // It told its name, just not the wanted one, so it does not count as unanswered.
            continue;
        }
        if (unanswered++ == 0)
            firstFailure = status != zyl::kOk ? zyl::StatusText(status) : "a reply without a name";
    }
    // Replaces the kOk left by GetAppList; an empty list ends here too.
    lookup.status = zyl::kErrNameNotFound;
    lookup.failure = "no such application: \"" + name + "\"";
    if (unanswered > 0) {
        lookup.failure += " (" + std::to_string(unanswered) + " of " + std::to_string(pids.size()) +
                          " running applications did not tell their name: " + firstFailure + ")";
    }
    return lookup;
}

}  // namespace zyl::vantrel
