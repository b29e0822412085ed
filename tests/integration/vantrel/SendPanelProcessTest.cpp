// The Send window across real processes: sendpanel-probe hosts the windows and acts as the user
// would, the scripted peer is the target, and this test reads each window's transcript through
// the scripting protocol, over real sockets, in a private runtime directory per test. The
// expected reply parts are what the peer answers this test to the same message.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PropDump.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"
#include "testsupport/TestSupport.h"

namespace {

using namespace zyl::vantrel;

using namespace std::chrono_literals;
using zyl::Message;
using zyl::Messenger;
using zyl::test::ChildProcess;

// One second in the microseconds SendMessage takes for its two timeouts, unlike the chrono
// deadlines used for the process helpers.
constexpr int64_t kSecondUs = 1000000;
// Generous for a loaded machine; every step that works takes a small part of it.
constexpr auto kStepDeadline = 20s;

// The order matters to the tests: windows count from 0, so "Window" 1 is "Inspector", and a count
// of "Window" gives 2. It ends with a newline so that a fault line can be appended.
const char* const kSample = R"(app "Sample Peer"
window "Notes"
  view "Editor"
  view "Status"
window "Inspector"
  view "Properties"
)";

// Spells out the transcript format, blank line at the end included. The tests compare whole texts,
// so a part too many, or one left from an earlier send, fails the comparison.
std::string SentPart(const Message& msg)
{
    return "Message sent: \n" + DumpMessage(msg, kDumpWhatAsCommand, 0) + "\n\n";
}

std::string ReplyPart(const Message& reply)
{
    return "Reply received: \n" + DumpMessage(reply, kDumpWhatAsCommand, 0) + "\n\n";
}

class SendPanelProcess : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no process is started without its
    // directory.
    void SetUp() override { ASSERT_TRUE(fRuntime.Ok()) << fRuntime.Error(); }

    void TearDown() override
    {
        // Whatever a failed test left running is stopped here.
        if (fProbe.Started())
            fProbe.Stop(5s);
        if (fPeer.Started())
            fPeer.Stop(5s);
    }

    ::testing::AssertionResult StartPeer(const std::string& scenario)
    {
        // The peer's request log goes into the same private directory, where LogLines reads it
        // back.
        return zyl::test::StartScenarioPeer(&fPeer, fRuntime.File("peer.scn"), scenario,
                                            {"--log", LogPath()}, kStepDeadline, fRuntime.Path());
    }

    // Starts the probe with `actions` on the headless display; it waits for the file `go` (in
    // the runtime directory) where the actions say "await".
    ::testing::AssertionResult StartProbe(const std::vector<std::string>& actions)
    {
        // Each element of `actions` is one word of the probe's command line, so an action and its
        // operands are separate strings: "send", "0".
        auto started = fProbe.Start(zyl::test::BinaryPath("sendpanel-probe"), actions,
                                    {{"ZYL_DISPLAY", "headless"}}, fRuntime.Path());
        if (!started)
            return started;
        auto ready = fProbe.WaitForOutput("probe: ready\n", kStepDeadline);
        if (!ready)
            return ready;
        // The ready line only shows that the process got that far. Transcript addresses the probe
        // by its pid, so the application has to be reachable too before a test goes on.
        return zyl::test::WaitForApp(fProbe.Pid(), kStepDeadline);
    }

    // The number lets one test stop the probe at several places: Go(0) is the file "go0", Go(1) is
    // "go1", and each "await" names its own file.
    std::string Go(int n = 0) const { return fRuntime.File("go" + std::to_string(n)); }
    void Release(int n = 0) { ASSERT_TRUE(zyl::test::WriteFile(Go(n), "")); }

    ::testing::AssertionResult Done(const std::string& action)
    {
        // The report does not say which occurrence it belongs to. A test that repeats an action
        // has to wait for a longer run of lines, as SecondSendReplacesTheFirstExchange does.
        return fProbe.WaitForOutput("probe: " + action + " done\n", kStepDeadline);
    }

    // Lets the probe go on after its last "await" and waits for its clean end.
    void Finish(int n = 0)
    {
        Release(n);
        // Waiting for the exit also completes the probe's output, which is why the tests call
        // OtherOutput after Finish.
        auto status = fProbe.WaitExit(kStepDeadline);
        ASSERT_TRUE(status.has_value()) << "the probe did not end\n" << fProbe.DescribeOutput();
        EXPECT_TRUE(status->Ok()) << status->Describe() << "\n" << fProbe.DescribeOutput();
    }

    // The text of the transcript of the probe's window `index`, through the protocol.
    ::testing::AssertionResult Transcript(int32_t index, std::string* text)
    {
        // Specifiers are added from the innermost outwards and resolved from the last one added:
        // the window first, then SendView, scroller and textview, and "Text" at the end.
        Message request(zyl::kGetProperty);
        EXPECT_EQ(zyl::kOk, request.AddSpecifier("Text"));
        EXPECT_EQ(zyl::kOk, request.AddSpecifier("View", "textview"));
        EXPECT_EQ(zyl::kOk, request.AddSpecifier("View", "scroller"));
        EXPECT_EQ(zyl::kOk, request.AddSpecifier("View", "SendView"));
        // The index is the window's present place among the open ones. When window 0 closes, the
        // former window 1 is reached as 0, although the probe's actions go on calling it 1.
        EXPECT_EQ(zyl::kOk, request.AddSpecifier("Window", index));
        Message reply;
        const zyl::status_t status =
            Messenger(fProbe.Pid()).SendMessage(request, &reply, 5 * kSecondUs, 5 * kSecondUs);
        if (status != zyl::kOk)
            return ::testing::AssertionFailure() << "no answer: " << zyl::StatusText(status);
        // An error reply carries no result string, so it ends up here and the whole reply is shown
        // in the failure.
        if (reply.FindString(zyl::kResultField, text) != zyl::kOk)
            return ::testing::AssertionFailure() << "no text in " << reply.ToString();
        return ::testing::AssertionSuccess();
    }

    // What the peer answers to `msg` now.
    Message AskPeer(const Message& msg)
    {
        // Asking adds a line to the peer's log like any other request, so a test has to read the
        // log before it calls this. If the peer does not answer, the failure is recorded and an
        // empty message comes back, so the caller goes on.
        Message reply;
        EXPECT_EQ(Messenger(fPeer.Pid()).SendMessage(msg, &reply, kSecondUs, kSecondUs), zyl::kOk);
        return reply;
    }

    std::string LogPath() const { return fRuntime.File("requests.log"); }
    std::vector<std::string> LogLines() const
    {
        // A log that can't be read counts as one without lines, so the caller's own comparison
        // reports the failure.
        return zyl::test::SplitLines(zyl::test::ReadFile(LogPath()).value_or(""));
    }
    std::string LastLogLine() const
    {
        const std::vector<std::string> lines = LogLines();
        return lines.empty() ? std::string() : lines.back();
    }

    // The lines of the probe's standard output that are not its own reports.
    std::vector<std::string> OtherOutput() const
    {
        std::vector<std::string> lines;
        for (std::string& line : zyl::test::SplitLines(fProbe.Stdout())) {
            // rfind with position 0 matches at the start of the line only, so a line that has
            // "probe: " further on is still kept.
            if (line.rfind("probe: ", 0) != 0)
                lines.push_back(std::move(line));
        }
        return lines;
    }

    // Members are destroyed in reverse order, so the two process objects go before the directory
    // that holds their files.
    zyl::test::TempRuntimeDir fRuntime;
    ChildProcess fPeer;
    ChildProcess fProbe;
};

TEST_F(SendPanelProcess, SendWithoutRowsCarriesTheCommandAlone)
{
    ASSERT_TRUE(StartPeer(kSample));
    ASSERT_TRUE(StartProbe({"open", "Sample Peer", "send", "0", "await", Go()}));
    ASSERT_TRUE(Done("send 0"));

    std::string text;
    ASSERT_TRUE(Transcript(0, &text));
    // Checked before AskPeer below, which would add a log line of its own.
    EXPECT_EQ(LastLogLine(), "app PGET");
    const Message sent(zyl::kGetProperty);
    // Without a specifier the peer refuses the request in PeerApp::MessageReceived. That refusal
    // is a reply too, so the transcript has to show it.
    EXPECT_EQ(text, SentPart(sent) + ReplyPart(AskPeer(sent)));
    Finish();
    EXPECT_TRUE(OtherOutput().empty());
}

TEST_F(SendPanelProcess, BadMiddleRowPrintsOneLineAndSendsNothing)
{
    ASSERT_TRUE(StartPeer(kSample));
    ASSERT_TRUE(
        StartProbe({"open",     "Sample Peer", "add", "0",      "add",      "0", "add",   "0",
                    "property", "0",           "0",   "Window", "kind",     "0", "0",     "1",
                    "value",    "0",           "0",   "0",      "property", "0", "1",     "View",
                    "kind",     "0",           "1",   "4",      "value",    "0", "1",     "1 to 5",
                    "property", "0",           "2",   "Name",   "send",     "0", "await", Go()}));
    ASSERT_TRUE(Done("send 0"));

    // The rows below the bad one alone would reach another object: the peer got nothing but
    // the name request of the entry's opening, and the transcript says why.
    const std::vector<std::string> log = LogLines();
    // If the bad row were dropped together with the one above it, the "Name" row alone would log
    // this very line again, giving 2. A count of 1 rules that out.
    EXPECT_EQ(std::count(log.begin(), log.end(), "app PGET | 1 \"Name\""), 1) << LastLogLine();
    std::string text;
    ASSERT_TRUE(Transcript(0, &text));
    EXPECT_EQ(text, "Message not sent: 1 to 5 is not a valid range specifier!\n");
    Finish();

    // The same reason also goes to standard output, but with another beginning than in the
    // transcript.
    const std::vector<std::string> expectedLines = {
        "can't build msg: 1 to 5 is not a valid range specifier!"};
    EXPECT_EQ(OtherOutput(), expectedLines);
}

TEST_F(SendPanelProcess, SecondSendReplacesTheFirstExchange)
{
    ASSERT_TRUE(StartPeer(kSample));
    ASSERT_TRUE(
        StartProbe({"open", "Sample Peer", "add",    "0",       "property", "0",     "0",
                    "Name", "send",        "0",      "command", "0",        "4",     "property",
                    "0",    "0",           "Window", "send",    "0",        "await", Go()}));
    ASSERT_TRUE(Done("send 0"));
    // "send 0" is reported twice, and the first report is enough for the wait above. This run of
    // lines can appear only after the second send.
    ASSERT_TRUE(fProbe.WaitForOutput(
        "probe: command 0 4 done\nprobe: property 0 0 done\nprobe: send 0 done\n", kStepDeadline));

    std::string text;
    ASSERT_TRUE(Transcript(0, &text));
    const std::vector<std::string> log = LogLines();
    // Keeps log.size() - 2 from wrapping around, as the size is unsigned.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "app PGET | 1 \"Name\"");
    EXPECT_EQ(log.back(), "app PCNT | 1 \"Window\"");
    Message second(zyl::kCountProperties);
    ASSERT_EQ(zyl::kOk, second.AddSpecifier("Window"));
    // Equality with the second exchange alone shows that the first was replaced and not added to.
    // The check below it adds a clearer message.
    EXPECT_EQ(text, SentPart(second) + ReplyPart(AskPeer(second)));
    EXPECT_EQ(text.find("Name"), std::string::npos) << "the first exchange is still there";
    Finish();
}

// `name` becomes the end of the test's name, where GoogleTest accepts only letters, digits and
// underscores. `fault` is a line of the peer's scenario.
struct FailCase {
    const char* name;
    const char* fault;
};

class FailedSend : public SendPanelProcess, public ::testing::WithParamInterface<FailCase> {};

TEST_P(FailedSend, LeavesOnlyTheSentPart)
{
    // The fault names "PGET Title", so the request for "Name" made while the entry opens is still
    // answered and the window can open.
    ASSERT_TRUE(StartPeer(std::string(kSample) + GetParam().fault + "\n"));
    ASSERT_TRUE(StartProbe({"open", "Sample Peer", "add", "0", "property", "0", "0", "Title",
                            "send", "0", "await", Go()}));
    // In the hang case the probe gets here only once it gives up waiting for the reply, so its own
    // timeout has to be shorter than kStepDeadline.
    ASSERT_TRUE(Done("send 0"));

    std::string text;
    ASSERT_TRUE(Transcript(0, &text));
    Message sent(zyl::kGetProperty);
    ASSERT_EQ(zyl::kOk, sent.AddSpecifier("Title"));
    EXPECT_EQ(text, SentPart(sent));
    Finish();
    EXPECT_TRUE(OtherOutput().empty()) << "a failed send prints nothing";
}

// The generator lambda gives readable names, such as
// Faults/FailedSend.LeavesOnlyTheSentPart/PeerDies, in place of numbers.
INSTANTIATE_TEST_SUITE_P(Faults, FailedSend,
                         ::testing::Values(FailCase{"NoReplyInTime", "fault hang PGET Title"},
                                           FailCase{"PeerDies", "fault exit 3 PGET Title"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SendPanelProcess, WindowEntryGetsItsTitleWithOneDirectRow)
{
    ASSERT_TRUE(StartPeer(kSample));
    ASSERT_TRUE(StartProbe({"open-window", "Sample Peer", "Inspector", "add", "0", "property", "0",
                            "0", "Title", "send", "0", "await", Go()}));
    ASSERT_TRUE(Done("send 0"));

    // The log names the window as the target and shows no "Window" specifier: the message went
    // straight to the window.
    EXPECT_EQ(LastLogLine(), "window \"Inspector\" PGET | 1 \"Title\"");
    std::string text;
    ASSERT_TRUE(Transcript(0, &text));
    Message sent(zyl::kGetProperty);
    ASSERT_EQ(zyl::kOk, sent.AddSpecifier("Title"));
    // Built by hand because AskPeer sends to the application, which has no "Title" of its own and
    // would refuse.
    Message answer(zyl::kReply);
    ASSERT_EQ(zyl::kOk, answer.AddString(zyl::kResultField, "Inspector"));
    EXPECT_EQ(text, SentPart(sent) + ReplyPart(answer));
    Finish();
}

TEST_F(SendPanelProcess, TwoWindowsOnOneTargetWorkApartAndCloseApart)
{
    ASSERT_TRUE(StartPeer(kSample));
    ASSERT_TRUE(
        StartProbe({"open",     "Sample Peer", "open",  "Sample Peer", "add",    "0",    "property",
                    "0",        "0",           "Name",  "command",     "1",      "4",    "add",
                    "1",        "property",    "1",     "0",           "Window", "send", "1",
                    "send",     "0",           "await", Go(0),         "close",  "0",    "await",
                    Go(1),      "command",     "1",     "0",           "kind",   "1",    "0",
                    "1",        "value",       "1",     "0",           "1",      "add",  "1",
                    "property", "1",           "1",     "Title",       "send",   "1",    "await",
                    Go(2)}));
    // Window 1 sends before window 0, so this one wait covers both exchanges.
    ASSERT_TRUE(Done("send 0"));

    Message name(zyl::kGetProperty);
    ASSERT_EQ(zyl::kOk, name.AddSpecifier("Name"));
    Message count(zyl::kCountProperties);
    ASSERT_EQ(zyl::kOk, count.AddSpecifier("Window"));
    std::string first, second;
    ASSERT_TRUE(Transcript(0, &first));
    ASSERT_TRUE(Transcript(1, &second));
    EXPECT_EQ(first, SentPart(name) + ReplyPart(AskPeer(name)));
    EXPECT_EQ(second, SentPart(count) + ReplyPart(AskPeer(count)));

    // Closing the first leaves the second open, working and unchanged.
    Release(0);
    ASSERT_TRUE(Done("close 0"));
    Message windows(zyl::kCountProperties);
    ASSERT_EQ(zyl::kOk, windows.AddSpecifier("Window"));
    Message reply;
    ASSERT_EQ(Messenger(fProbe.Pid()).SendMessage(windows, &reply, kSecondUs, kSecondUs), zyl::kOk);
    int32_t open = -1;
    ASSERT_EQ(reply.FindInt32(zyl::kResultField, &open), zyl::kOk);
    EXPECT_EQ(open, 1);
    std::string left;
    // The remaining window has moved up to index 0. Its text must equal what it showed as window
    // 1.
    ASSERT_TRUE(Transcript(0, &left));
    EXPECT_EQ(left, second);

    Release(1);
    ASSERT_TRUE(Done("send 1"));
    // Window 1 already reported a send before the first await, so the wait above can end early.
    // The row "1 1" is set only for the second send.
    ASSERT_TRUE(
        fProbe.WaitForOutput("probe: property 1 1 done\nprobe: send 1 done\n", kStepDeadline));
    Message title(zyl::kGetProperty);
    ASSERT_EQ(zyl::kOk, title.AddSpecifier("Title"));
    // The "Window" row comes first in the panel but is added last here, since the last specifier
    // added is resolved first.
    ASSERT_EQ(zyl::kOk, title.AddSpecifier("Window", 1));
    ASSERT_TRUE(Transcript(0, &left));
    // Index 1 counts from 0, so the expected title is that of the second window in kSample.
    Message answer(zyl::kReply);
    ASSERT_EQ(zyl::kOk, answer.AddString(zyl::kResultField, "Inspector"));
    EXPECT_EQ(left, SentPart(title) + ReplyPart(answer));
    Finish(2);
}

}  // namespace
