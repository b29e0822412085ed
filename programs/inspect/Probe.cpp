/*
 * Asks an application about one of its objects and turns the answers into the plain values the
 * tree shows. Each question takes the same path: BuildRequest makes a message from the specifier
 * rows, Ask sends it and times it, and the caller reads the reply. Nothing is kept between calls,
 * so a caller passes the pid and the full path every time. Failure comes in two layers throughout:
 * a status other than kOk means no usable exchange took place, while a refusal arrives as an
 * ordinary reply whose code is not kReply.
 */
#include "Probe.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "messaging/Messenger.h"

namespace zyl::vantrel {

namespace {

// Microseconds since `start`.
int64_t Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

}  // namespace

// The depth is the number of rows leading to the parent: with no rows the application's windows
// are counted, with one or more the views of a window or view.
const char* ChildProperty(size_t depth)
{
    return depth == 0 ? "Window" : "View";
}

// Takes the same depth as ChildProperty, here that of the object itself: 0 the application, 1 a
// window, 2 or more a view.
const char* NameProperty(size_t depth)
{
    return depth == 0 ? "Name" : depth == 1 ? "Title" : "InternalName";
}

// A non-empty property becomes one more row after the object's own. On false the message must not
// be sent: it has already been cleared and may be partly built. The failure text may be null and
// is left untouched on success.
bool BuildRequest(uint32_t command, const std::vector<SpecifierRow>& rows,
                  const std::string& property, zyl::Message* msg, std::string* failure)
{
    std::vector<SpecifierRow> all = rows;
    if (!property.empty())
        all.push_back({property, 1, ""});
    std::string bad;
    *msg = zyl::Message();
    BuildScriptingMessage(msg, command, all, &bad);
    if (!bad.empty()) {
        if (failure != nullptr) {
            *failure = bad;
            // Trailing newlines are dropped, so the text can stand inside a line. The result is
            // false even if nothing remains.
            while (!failure->empty() && failure->back() == '\n')
                failure->pop_back();
        }
        return false;
    }
    return true;
}

zyl::status_t Ask(pid_t pid, const zyl::Message& msg, zyl::Message* reply, int64_t timeoutUs,
                  int64_t* elapsedUs)
{
    return Ask(zyl::Messenger(pid), msg, reply, timeoutUs, elapsedUs);
}

// The time is written on failure too, so a timeout counts as time spent. kOk says only that a
// reply came; callers must still look into it for a refusal.
zyl::status_t Ask(const zyl::Messenger& target, const zyl::Message& msg, zyl::Message* reply,
                  int64_t timeoutUs, int64_t* elapsedUs)
{
    const auto start = std::chrono::steady_clock::now();
    const zyl::status_t status = target.SendMessage(msg, reply, timeoutUs, timeoutUs);
    if (elapsedUs != nullptr)
        *elapsedUs = Since(start);
    return status;
}

// Only the first suite decides the kind. One without the prefix is returned whole, and a reply
// listing no suites, such as a refusal, gives an empty string.
std::string KindFromSuites(const zyl::Message& suites)
{
    std::string first;
    if (suites.FindString("suites", 0, &first) != zyl::kOk)
        return std::string();
    const size_t prefix = std::strlen(kSuitePrefix);
    if (first.compare(0, prefix, kSuitePrefix) == 0)
        return first.substr(prefix);
    return first;
}

bool ListsSuite(const zyl::Message& suites, const char* suite)
{
    std::string name;
    for (int32_t i = 0; suites.FindString("suites", i, &name) == zyl::kOk; ++i) {
        if (name == suite)
            return true;
    }
    return false;
}

// Sends up to three requests in turn: suites if asked for, name, then child count. The first one
// that fails to complete ends the work, and what was learned before it is kept beside the status.
NodeFacts DescribeNode(pid_t pid, const std::vector<SpecifierRow>& rows, int64_t timeoutUs,
                       bool askSuites)
{
    NodeFacts facts;
    // Keeps the slowest single request, not the sum: 3000, 5000 and 2000 microseconds give 5000.
    // Only the first failure is recorded as the status.
    auto note = [&](zyl::status_t status, int64_t us) {
        facts.elapsedUs = std::max(facts.elapsedUs, us);
        if (status != zyl::kOk && facts.status == zyl::kOk)
            facts.status = status;
        return status == zyl::kOk;
    };
    // No such object (an index past the end, a view that has gone): it has no facts.
    auto refused = [&](const zyl::Message& reply) {
        // Starting from an error, and replacing a kOk found in the reply, ensures that a refused
        // object never ends with a status of kOk.
        int32_t error = zyl::kErrBadScriptSyntax;
        (void)reply.FindInt32(zyl::kErrorField, &error);
        facts.status = error != zyl::kOk ? error : zyl::kErrBadScriptSyntax;
    };
    zyl::Message msg;
    zyl::Message reply;
    int64_t us = 0;
    std::string failure;
    zyl::status_t status = zyl::kOk;
    if (askSuites) {
        if (!BuildRequest(zyl::kGetSupportedSuites, rows, "", &msg, &failure)) {
            facts.status = zyl::kErrBadValue;
            return facts;
        }
        status = Ask(pid, msg, &reply, timeoutUs, &us);
        if (!note(status, us))
            return facts;  // a target that does not answer this answers nothing else in time
        if (reply.what != zyl::kReply) {
            refused(reply);
            return facts;
        }
        facts.kind = KindFromSuites(reply);
        facts.outline = ListsSuite(reply, kOutlineSuite);
    }

    if (!BuildRequest(zyl::kGetProperty, rows, NameProperty(rows.size()), &msg, &failure)) {
        facts.status = zyl::kErrBadValue;
        return facts;
    }
    status = Ask(pid, msg, &reply, timeoutUs, &us);
    if (!note(status, us))
        return facts;
    if (reply.what == zyl::kReply) {
        (void)reply.FindString(zyl::kResultField, &facts.name);  // a node may have no name
    } else if (!askSuites) {
        // Without the suites request, this is the first question to reach the object, so it must
        // also show whether the object exists. Bad syntax, or no error code at all, is taken as
        // merely having no name and the count still follows; any other error ends here.
        int32_t error = zyl::kErrBadScriptSyntax;
        (void)reply.FindInt32(zyl::kErrorField, &error);
        if (error != zyl::kErrBadScriptSyntax) {
            refused(reply);
            return facts;
        }
    }
    int32_t count = -1;
    if (!BuildRequest(zyl::kCountProperties, rows, ChildProperty(rows.size()), &msg, nullptr))
        return facts;
    status = Ask(pid, msg, &reply, timeoutUs, &us);
    if (!note(status, us))
        return facts;
    // The reply's code need not be checked: a refusal without a result, or a negative number,
    // gives 0, while a result of 3 gives 3.
    if (reply.FindInt32(zyl::kResultField, &count) == zyl::kOk && count >= 0)
        facts.count = count;
    else
        facts.count = 0;  // the object has no children it can count: a leaf
    return facts;
}

// Either question may be left out. The status is that of the last request sent, and a kind request
// that fails to complete skips the label. The application itself, having no rows, is never asked
// for a label.
NodeDetails DescribeDetails(pid_t pid, const std::vector<SpecifierRow>& rows, bool askKind,
                            bool askLabel, int64_t timeoutUs)
{
    NodeDetails details;
    zyl::Message msg;
    zyl::Message reply;
    int64_t us = 0;
    if (askKind && BuildRequest(zyl::kGetSupportedSuites, rows, "", &msg, nullptr)) {
        details.status = Ask(pid, msg, &reply, timeoutUs, &us);
        details.elapsedUs = std::max(details.elapsedUs, us);
        if (details.status != zyl::kOk)
            return details;  // a target that does not answer this answers nothing else in time
        details.kind = KindFromSuites(reply);
    }
    if (askLabel && !rows.empty() &&
        BuildRequest(zyl::kGetProperty, rows, "Label", &msg, nullptr)) {
        details.status = Ask(pid, msg, &reply, timeoutUs, &us);
        details.elapsedUs = std::max(details.elapsedUs, us);
        if (details.status == zyl::kOk)
            (void)reply.FindString(zyl::kResultField, &details.label);  // a refusal: no label
    }
    return details;
}

// Every refusal returns kErrBadScriptSyntax, whatever error the reply carried; the particular
// reason is only in the failure text. The elapsed time is not written when the request cannot be
// built.
zyl::status_t FetchOutline(pid_t pid, const std::vector<SpecifierRow>& rows, int32_t depth,
                           int64_t timeoutUs, zyl::Message* outline, std::string* failure,
                           int64_t* elapsedUs)
{
    zyl::Message msg;
    if (!BuildRequest(zyl::kGetProperty, rows, "Outline", &msg, failure))
        return zyl::kErrBadValue;
    if (msg.AddInt32("depth", depth) != zyl::kOk)
        return zyl::kErrNoMemory;
    zyl::Message reply;
    const zyl::status_t status = Ask(pid, msg, &reply, timeoutUs, elapsedUs);
    if (status != zyl::kOk) {
        if (failure != nullptr)
            *failure = zyl::StatusText(status);
        return status;
    }
    // The code is tested first, so a refusal leaves the outline untouched. A kReply without a
    // message in its result counts as a refusal too.
    if (reply.what != zyl::kReply || reply.FindMessage(zyl::kResultField, outline) != zyl::kOk) {
        if (failure != nullptr)
            *failure = RefusalText(reply);
        return zyl::kErrBadScriptSyntax;
    }
    return zyl::kOk;
}

// The two fields are optional and independent, so the text ranges from a bare "refused" to
// "refused: status: message".
std::string RefusalText(const zyl::Message& reply)
{
    std::string text = "refused";
    int32_t error = 0;
    if (reply.FindInt32(zyl::kErrorField, &error) == zyl::kOk)
        text += std::string(": ") + zyl::StatusText(error);
    std::string message;
    if (reply.FindString(zyl::kMessageField, &message) == zyl::kOk && !message.empty())
        text += ": " + message;
    return text;
}

}  // namespace zyl::vantrel
