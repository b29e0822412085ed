/*
 * Runs the demo as a child process and scripts it by messages addressed to the child's pid. Start
 * has to succeed first, since the other calls talk to the process it launched. A typed getter
 * builds its request, hands it to Result, which sends it and insists on a result field, and
 * ResultAs then takes out the value. Request, ItemRequest and AddViewPath share one order of
 * specifiers: the property first, then an item, then the views from the deepest up, and the window
 * last.
 */
#include "DemoProcess.h"

#include <sstream>
#include <thread>

#include "messaging/Codes.h"
#include "messaging/Message.h"
#include "testsupport/Apps.h"
#include "testsupport/Files.h"

namespace zyl::test {

namespace {

// Empty parts are dropped, so "" and "/" give no parts at all and "Main//Log/" gives "Main" and
// "Log".
std::vector<std::string> SplitPath(const std::string& path)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(path);
    while (std::getline(in, part, '/')) {
        if (!part.empty())
            parts.push_back(part);
    }
    return parts;
}

// The "result" of a reply as a T; nullopt without a reply or without a result of that type.
status_t FindResult(const Message& reply, std::string* value)
{
    return reply.FindString(kResultField, value);
}

status_t FindResult(const Message& reply, int32_t* value)
{
    return reply.FindInt32(kResultField, value);
}

status_t FindResult(const Message& reply, bool* value)
{
    return reply.FindBool(kResultField, value);
}

status_t FindResult(const Message& reply, Rect* value)
{
    return reply.FindRect(kResultField, value);
}

// T selects the FindResult overload. A lookup that is not kOk gives nullopt and records no test
// failure here, so the caller's own check of the optional has to catch it.
template <class T>
std::optional<T> ResultAs(const std::optional<Message>& reply)
{
    T value{};
    if (!reply || FindResult(*reply, &value) != kOk)
        return std::nullopt;
    return value;
}

}  // namespace

::testing::AssertionResult DemoProcess::Start(const EnvList& env)
{
    auto started = fChild.Start(BinaryPath("vantrel-demo"), {}, env);
    if (!started)
        return started;
    // Created once and used for both waits, so time spent on registering is taken from the time
    // left for the windows.
    Deadline deadline(kStartTimeout);
    auto registered = WaitForApp(fChild.Pid(), deadline);
    if (!registered)
        return registered << "\n" << fChild.DescribeOutput();
    // The application answers once its loop runs, which is after both windows were shown.
    for (;;) {
        // Each round asks afresh. A failed send, or a count other than 2, only means another try.
        Message request(kCountProperties);
        EXPECT_EQ(kOk, request.AddSpecifier("Window"));
        Message reply;
        int32_t count = 0;
        if (App().SendMessage(request, &reply, kRequestTimeoutUs, kRequestTimeoutUs) == kOk &&
            reply.FindInt32(kResultField, &count) == kOk && count == 2)
            return ::testing::AssertionSuccess();
        // Tested after the request, so one request goes out even if registering used up the time.
        // A demo that has died ends the loop at once instead of after 30 seconds.
        if (deadline.Expired() || !fChild.Running())
            return ::testing::AssertionFailure() << "the demo did not come up with two windows\n"
                                                 << fChild.DescribeOutput();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

::testing::AssertionResult DemoProcess::Quit()
{
    // No reply is asked for; the process ending is the proof that the message was acted on.
    status_t sent = App().SendMessage(Message(kQuitRequested), kRequestTimeoutUs);
    if (sent != kOk)
        return ::testing::AssertionFailure() << "cannot send '_QRQ': " << StatusText(sent);
    std::optional<ExitStatus> status = fChild.WaitExit(Deadline(kStartTimeout));
    if (!status)
        return ::testing::AssertionFailure() << "the demo did not end after '_QRQ'\n"
                                             << fChild.DescribeOutput();
    if (!status->Ok())
        return ::testing::AssertionFailure() << "the demo ended with " << status->Describe() << "\n"
                                             << fChild.DescribeOutput();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult DemoProcess::Send(const Message& request, Message* reply) const
{
    // Success means only that a reply came back. A refusal passes here too, which lets the suite's
    // tests inspect refusals.
    status_t status = App().SendMessage(request, reply, kRequestTimeoutUs, kRequestTimeoutUs);
    if (status != kOk)
        return ::testing::AssertionFailure()
               << "send failed: " << StatusText(status) << " for " << request.ToString();
    return ::testing::AssertionSuccess();
}

Message DemoProcess::Request(uint32_t what, const std::string& property, const std::string& window,
                             const std::string& path)
{
    Message request(what);
    EXPECT_EQ(kOk, request.AddSpecifier(property.c_str()));
    AddViewPath(&request, window, path);
    return request;
}

// For "Text" of item 3 at "Notes/NoteList" the specifiers are added as Text, Item 3, View
// NoteList, View Notes, Window.
Message DemoProcess::ItemRequest(uint32_t what, const std::string& property, int32_t item,
                                 const std::string& window, const std::string& path)
{
    Message request(what);
    EXPECT_EQ(kOk, request.AddSpecifier(property.c_str()));
    EXPECT_EQ(kOk, request.AddSpecifier("Item", item));
    AddViewPath(&request, window, path);
    return request;
}

// Returns void because ASSERT_EQ can only be used in such a function; hence the message is filled
// through a pointer. An empty window name adds no "Window" specifier.
void DemoProcess::AddViewPath(Message* request, const std::string& window, const std::string& path)
{
    std::vector<std::string> parts = SplitPath(path);
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        ASSERT_EQ(kOk, request->AddSpecifier("View", it->c_str()));
    if (!window.empty()) {
        ASSERT_EQ(kOk, request->AddSpecifier("Window", window.c_str()));
    }
}

// Failures are recorded without ending the test, and the caller gets nullopt to act on.
std::optional<Message> DemoProcess::Result(const Message& request) const
{
    Message reply;
    auto sent = Send(request, &reply);
    if (!sent) {
        ADD_FAILURE() << sent.message();
        return std::nullopt;
    }
    if (!reply.HasField(kResultField)) {
        ADD_FAILURE() << "no \"result\" in the reply " << reply.ToString() << "\nto "
                      << request.ToString();
        return std::nullopt;
    }
    return reply;
}

std::optional<std::string> DemoProcess::GetString(const std::string& property,
                                                  const std::string& window,
                                                  const std::string& path) const
{
    return ResultAs<std::string>(Result(Request(kGetProperty, property, window, path)));
}

std::optional<int32_t> DemoProcess::GetInt32(const std::string& property, const std::string& window,
                                             const std::string& path) const
{
    return ResultAs<int32_t>(Result(Request(kGetProperty, property, window, path)));
}

std::optional<bool> DemoProcess::GetBool(const std::string& property, const std::string& window,
                                         const std::string& path) const
{
    return ResultAs<bool>(Result(Request(kGetProperty, property, window, path)));
}

std::optional<Rect> DemoProcess::GetRect(const std::string& property, const std::string& window,
                                         const std::string& path) const
{
    return ResultAs<Rect>(Result(Request(kGetProperty, property, window, path)));
}

// With no view or window specifier added, the application itself resolves the property. `what` is
// left open so that counts can be asked for as well as values.
std::optional<int32_t> DemoProcess::AppInt32(uint32_t what, const std::string& property) const
{
    Message request(what);
    EXPECT_EQ(kOk, request.AddSpecifier(property.c_str()));
    return ResultAs<int32_t>(Result(request));
}

// Asks for one frame per step of the path. With corners (5,5), (10,20) and (3,4) the result's
// corner is (18,29). One failed step makes the whole result nullopt; an empty path sends nothing
// and gives a default Rect.
std::optional<Rect> DemoProcess::ViewInWindow(const std::string& window,
                                              const std::string& path) const
{
    std::vector<std::string> parts = SplitPath(path);
    float x = 0, y = 0;
    std::string prefix;
    Rect frame;
    for (const std::string& part : parts) {
        prefix += (prefix.empty() ? "" : "/") + part;
        std::optional<Rect> step = GetRect("Frame", window, prefix);
        if (!step)
            return std::nullopt;
        // Each frame is relative to its parent, so it is shifted by the parent's corner found in
        // the round before.
        frame = step->OffsetByCopy(x, y);
        x = frame.left;
        y = frame.top;
    }
    return frame;
}

}  // namespace zyl::test
