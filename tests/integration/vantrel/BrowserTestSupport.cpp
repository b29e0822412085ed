/*
 * Starts the programs under test, questions them through the toolkit's messages and hands the
 * outcome back as assertion results whose text explains a failure. A start goes in stages, and the
 * first stage that fails ends it. The questions are scripting requests whose specifiers run from
 * the property outwards to the window, so the order of the AddSpecifier calls matters. The readers
 * ask for a count first and then for one property at a time, so they give a consistent picture
 * only while the target stays unchanged.
 */
#include "BrowserTestSupport.h"

#include <thread>

#include "messaging/Message.h"
#include "messaging/Messenger.h"

namespace zyl::browsertest {

namespace {

// How often a starting program is asked whether it answers yet.
constexpr auto kPollInterval = std::chrono::milliseconds(10);
// Reply time-out of those polls: short, so that a poll queued behind the crawl does not
// hold the wait past its deadline for long.
constexpr int64_t kPollTimeoutUs = 200000;

// A request to the browser's list: `property` of item `index`, or of the list itself.
Message ListRequest(uint32_t what, const char* property, int32_t index = -1)
{
    Message request(what);
    // Innermost specifier first: "Text" with index 2 becomes Text, Item 2, View "ScriptView",
    // Window "Vantrel".
    EXPECT_EQ(kOk, request.AddSpecifier(property));
    // Index 0 is a real item, so only a negative index leaves the item out and addresses the list
    // itself.
    if (index >= 0) {
        EXPECT_EQ(kOk, request.AddSpecifier("Item", index));
    }
    EXPECT_EQ(kOk, request.AddSpecifier("View", "ScriptView"));
    EXPECT_EQ(kOk, request.AddSpecifier("Window", "Vantrel"));
    return request;
}

::testing::AssertionResult AskFor(pid_t pid, const Message& request, Message* reply)
{
    status_t status = Ask(Messenger(pid), request, reply);
    // Success here means only that a reply came; whether it holds a result of the expected type is
    // for the caller to check.
    if (status != kOk)
        return ::testing::AssertionFailure()
               << "request to " << pid << " failed: " << StatusText(status) << "\n"
               << request.ToString();
    return ::testing::AssertionSuccess();
}

}  // namespace

::testing::AssertionResult Peer::Start(const zyl::test::TempRuntimeDir& dir, const std::string& tag,
                                       const std::string& scenario)
{
    // The tag names both the log and the scenario file, so peers that share a directory need
    // different tags. The path is kept because LogLines reads the file the peer is told to write.
    fLogPath = dir.File(tag + ".log");
    return zyl::test::StartScenarioPeer(&fProcess, dir.File(tag + ".scn"), scenario,
                                        {"--log", fLogPath}, kStartLimit);
}

std::vector<std::string> Peer::LogLines() const
{
    // A log that cannot be read gives an empty list, which a caller cannot tell from a log without
    // lines.
    auto text = zyl::test::ReadFile(fLogPath);
    return text ? zyl::test::SplitLines(*text) : std::vector<std::string>();
}

status_t Ask(const Messenger& target, const Message& request, Message* reply)
{
    return target.SendMessage(request, reply, kTestTimeoutUs, kTestTimeoutUs);
}

::testing::AssertionResult StartHeadless(zyl::test::ChildProcess* process,
                                         const std::string& binary,
                                         const std::vector<std::string>& args)
{
    auto started =
        process->Start(zyl::test::BinaryPath(binary), args, {{"ZYL_DISPLAY", "headless"}});
    if (!started)
        return started;
    auto registered = zyl::test::WaitForApp(process->Pid(), kStartLimit);
    if (!registered)
        return registered << "\n" << process->DescribeOutput();
    // Registration alone is not enough: a program can be registered while its crawl still holds up
    // requests, and a test's first question would then wait behind it.
    auto answering = WaitUntilAnswering(process->Pid(), kStartLimit);
    if (!answering)
        return answering << "\n" << process->DescribeOutput();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult StartCountFixture(zyl::test::ChildProcess* fixture, int windows,
                                             int views)
{
    auto started = fixture->Start(zyl::test::BinaryPath("count-fixture"),
                                  {std::to_string(windows), std::to_string(views)});
    if (!started)
        return started;
    // The fixture's own line comes first, then its registration is checked separately; unlike
    // StartHeadless, no request is sent to see whether it answers.
    auto ready = fixture->WaitForOutput("ready\n", kStartLimit);
    if (!ready)
        return ready;
    return zyl::test::WaitForApp(fixture->Pid(), kStartLimit);
}

::testing::AssertionResult WaitUntilAnswering(pid_t pid, zyl::test::Deadline deadline)
{
    Message request(kGetProperty);
    EXPECT_EQ(kOk, request.AddSpecifier("Name"));
    Message reply;
    status_t status = kOk;
    for (;;) {
        status = Messenger(pid).SendMessage(request, &reply, kPollTimeoutUs, kPollTimeoutUs);
        // A reply without a result field does not count as an answer, so the polling goes on.
        if (status == kOk && reply.HasField(kResultField))
            return ::testing::AssertionSuccess();
        // Checked after the attempt, so even an expired deadline allows one request. A target that
        // has gone ends the wait at once instead of using up the remaining time.
        if (deadline.Expired() || status == kErrGone)
            break;
        std::this_thread::sleep_for(kPollInterval);
    }
    return ::testing::AssertionFailure()
           << "application " << pid << " did not answer its name request (" << StatusText(status)
           << ")";
}

// GoogleTest finds this by argument-dependent lookup and uses it in failed comparisons, where an
// entry reads like {1 "Main" expanded}.
void PrintTo(const Entry& entry, std::ostream* os)
{
    *os << "{" << entry.level << " \"" << entry.text << "\"" << (entry.expanded ? " expanded" : "")
        << "}";
}

// App, Win and View build expected entries at levels 0, 1 and 2. They are collapsed, so a test
// that expects an expanded entry has to set that itself.
Entry App(const std::string& text)
{
    return Entry{text, 0, false};
}
Entry Win(const std::string& text)
{
    return Entry{text, 1, false};
}
Entry View(const std::string& text)
{
    return Entry{text, 2, false};
}

::testing::AssertionResult ReadEntries(pid_t pid, std::vector<Entry>* entries)
{
    // Cleared before the first request, so after a failure the vector holds just the entries read
    // completely before it, none from an earlier call.
    entries->clear();
    Message reply;
    auto asked = AskFor(pid, ListRequest(kCountProperties, "Item"), &reply);
    if (!asked)
        return asked;
    int32_t count = 0;
    if (reply.FindInt32(kResultField, &count) != kOk)
        return ::testing::AssertionFailure() << "no item count in\n" << reply.ToString();
    // Three requests per item, after the one for the count: 4 items take 13 round trips. A count
    // of 0 succeeds with an empty vector.
    for (int32_t i = 0; i < count; ++i) {
        Entry entry;
        if (!(asked = AskFor(pid, ListRequest(kGetProperty, "Text", i), &reply)))
            return asked;
        if (reply.FindString(kResultField, &entry.text) != kOk)
            return ::testing::AssertionFailure() << "no text for item " << i << " in\n"
                                                 << reply.ToString();
        if (!(asked = AskFor(pid, ListRequest(kGetProperty, "Level", i), &reply)))
            return asked;
        if (reply.FindInt32(kResultField, &entry.level) != kOk)
            return ::testing::AssertionFailure() << "no level for item " << i << " in\n"
                                                 << reply.ToString();
        if (!(asked = AskFor(pid, ListRequest(kGetProperty, "Expanded", i), &reply)))
            return asked;
        if (reply.FindBool(kResultField, &entry.expanded) != kOk)
            return ::testing::AssertionFailure() << "no expanded state for item " << i << " in\n"
                                                 << reply.ToString();
        entries->push_back(std::move(entry));
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ReadWindowTitles(pid_t pid, std::vector<std::string>* titles)
{
    titles->clear();
    // Goes to the application rather than to the browser's list, so ListRequest is not used and
    // other programs can be asked too.
    Message count(kCountProperties);
    EXPECT_EQ(kOk, count.AddSpecifier("Window"));
    Message reply;
    auto asked = AskFor(pid, count, &reply);
    if (!asked)
        return asked;
    int32_t windows = 0;
    if (reply.FindInt32(kResultField, &windows) != kOk)
        return ::testing::AssertionFailure() << "no window count in\n" << reply.ToString();
    for (int32_t w = 0; w < windows; ++w) {
        Message title(kGetProperty);
        EXPECT_EQ(kOk, title.AddSpecifier("Title"));
        EXPECT_EQ(kOk, title.AddSpecifier("Window", w));
        if (!(asked = AskFor(pid, title, &reply)))
            return asked;
        std::string text;
        // A reply without a string fails the whole read, so a window that gives no title is not
        // passed over and later titles never shift to a wrong index.
        if (reply.FindString(kResultField, &text) != kOk)
            return ::testing::AssertionFailure() << "no title for window " << w << " in\n"
                                                 << reply.ToString();
        titles->push_back(text);
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult CloseBrowserWindow(pid_t pid)
{
    // Two steps: the application is asked for a messenger to its window, then the quit request
    // goes straight to that window.
    Message request(kGetProperty);
    EXPECT_EQ(kOk, request.AddSpecifier("Messenger"));
    EXPECT_EQ(kOk, request.AddSpecifier("Window", "Vantrel"));
    Message reply;
    auto asked = AskFor(pid, request, &reply);
    if (!asked)
        return asked;
    Messenger window;
    if (reply.FindMessenger(kResultField, &window) != kOk)
        return ::testing::AssertionFailure() << "no messenger to the browser window in\n"
                                             << reply.ToString();
    // No reply is asked for, so success means the request was posted, not that the window has
    // closed; a caller that needs the end has to wait for it.
    status_t status = window.SendMessage(Message(kQuitRequested), kTestTimeoutUs);
    if (status != kOk)
        return ::testing::AssertionFailure()
               << "cannot post the quit request: " << StatusText(status);
    return ::testing::AssertionSuccess();
}

std::vector<std::string> LinesWith(const std::vector<std::string>& lines, const std::string& part)
{
    // Plain substring match that keeps order and duplicates, so the size of the result can serve
    // as a count of log lines. An empty part matches every line.
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (line.find(part) != std::string::npos)
            found.push_back(line);
    return found;
}

}  // namespace zyl::browsertest
