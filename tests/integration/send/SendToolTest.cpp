// vantrel-send against the scripted peer: real processes over real sockets, each test in a
// private runtime directory. The expected transcript is made by sending the same request from
// this process and rendering the exchange as the Send window does, so every byte of the
// tool's output is checked against the window's text.
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "PropDump.h"
#include "MessageBuilder.h"
#include "Transcript.h"
#include "messaging/Codes.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"
#include "testsupport/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using zyl::Message;
using zyl::test::ChildProcess;
using zyl::test::ExitStatus;

// Long enough for a loaded machine, short enough that a hung test fails soon.
constexpr auto kStartDeadline = 20s;
constexpr auto kRunDeadline = 20s;

constexpr const char* kScenario = R"(app "Send Peer"
  prop Version int32 7
window "Main"
  prop Note string "hello"
  view "Editor"
  view "Status"
window "Second"
fault not-understood PGET Forbidden
)";

struct Outcome {
    ExitStatus status;
    std::string out;
    std::string err;
};

class SendTool : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fDir.Ok()) << fDir.Error(); }

    // Starts a peer with `scenario` and waits until it is registered.
    ChildProcess& StartPeer(const std::string& scenario, const std::string& tag = "peer")
    {
        fPeers.emplace_back();
        ChildProcess& peer = fPeers.back();
        EXPECT_TRUE(zyl::test::StartScenarioPeer(&peer, fDir.File(tag + ".scn"), scenario,
                                                 {"--log", fDir.File(tag + ".log")}, kStartDeadline));
        return peer;
    }

    Outcome Send(const std::vector<std::string>& args)
    {
        ChildProcess send;
        Outcome run;
        if (!send.Start(zyl::test::BinaryPath("vantrel-send"), args)) {
            ADD_FAILURE() << "vantrel-send did not start";
            return run;
        }
        std::optional<ExitStatus> status = send.WaitExit(kRunDeadline);
        if (!status) {
            ADD_FAILURE() << "vantrel-send did not end in time\n" << send.DescribeOutput();
            send.Kill();
            send.WaitExit(kRunDeadline);
            return run;
        }
        run.status = *status;
        run.out = send.Stdout();
        run.err = send.Stderr();
        return run;
    }

    // The transcript the Send window shows for this request to `pid`, sent from here.
    static std::string WindowTranscript(pid_t pid, uint32_t command, const std::vector<SpecifierRow>& rows,
                                        Message* replyOut = nullptr)
    {
        Message msg;
        BuildScriptingMessage(&msg, command, rows);
        Message reply;
        zyl::status_t status = zyl::Messenger(pid).SendMessage(msg, &reply, 1000000, 1000000);
        EXPECT_EQ(status, zyl::kOk) << zyl::StatusText(status);
        if (replyOut)
            *replyOut = reply;
        return TranscriptText(msg, &reply);
    }

    std::string Log(const std::string& tag = "peer") const
    {
        return zyl::test::ReadFile(fDir.File(tag + ".log")).value_or("");
    }

    // Declared first: destroyed last, after every process has been stopped.
    zyl::test::TempRuntimeDir fDir;
    std::deque<ChildProcess> fPeers;  // a deque: StartPeer hands out references

    void TearDown() override
    {
        for (ChildProcess& peer : fPeers) {
            if (peer.Started())
                peer.Stop(kRunDeadline);
        }
    }
};

TEST_F(SendTool, GetByNameSucceeds)
{
    ChildProcess& peer = StartPeer(kScenario);
    Outcome run = Send({"Send Peer", "get", "Window:index:0", "Title"});
    EXPECT_TRUE(run.status.Ok()) << run.status.Describe() << "\n" << run.err;
    EXPECT_EQ(run.err, "");
    Message reply;
    EXPECT_EQ(run.out, WindowTranscript(peer.Pid(), zyl::kGetProperty, {{"Window", 2, "0"}, {"Title", 1, ""}},
                                        &reply));
    std::string title;
    EXPECT_EQ(reply.FindString("result", &title), zyl::kOk);
    EXPECT_EQ(title, "Main");
    EXPECT_NE(run.out.find("Reply received: \nmessage what = ZYL_REPLY {\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\tresult = \"Main\""), std::string::npos) << run.out;
    // The top row is resolved first: it is on top of the stack the peer received.
    EXPECT_NE(Log().find("app PGET | 2 \"Window\" 0 | 1 \"Title\"\n"), std::string::npos) << Log();
}

TEST_F(SendTool, GetByProcessIdAndCommandSpellings)
{
    ChildProcess& peer = StartPeer(kScenario);
    const std::string pid = std::to_string(peer.Pid());
    const std::string expected =
        WindowTranscript(peer.Pid(), zyl::kGetProperty, {{"Window", 6, "Second"}, {"Title", 1, ""}});
    for (const char* command : {"get", "ZYL_GET_PROPERTY", "'PGET'"}) {
        Outcome run = Send({pid, command, "Window:name:Second", "Title"});
        EXPECT_TRUE(run.status.Ok()) << command << ": " << run.status.Describe() << "\n" << run.err;
        EXPECT_EQ(run.out, expected) << command;
    }
}

TEST_F(SendTool, Count)
{
    ChildProcess& peer = StartPeer(kScenario);
    Outcome run = Send({"--timeout", "500000", "Send Peer", "count", "Window"});
    EXPECT_TRUE(run.status.Ok()) << run.status.Describe() << "\n" << run.err;
    EXPECT_EQ(run.out, WindowTranscript(peer.Pid(), zyl::kCountProperties, {{"Window", 1, ""}}));
    EXPECT_NE(run.out.find("\tresult = 2L"), std::string::npos) << run.out;

    run = Send({"Send Peer", "count", "Window:name:Main", "View"});
    EXPECT_TRUE(run.status.Ok()) << run.err;
    EXPECT_NE(run.out.find("\tresult = 2L"), std::string::npos) << run.out;
}

TEST_F(SendTool, SuitesReplyHoldsAPropertyInfoDump)
{
    ChildProcess& peer = StartPeer(kScenario);
    Outcome run = Send({"Send Peer", "suites"});
    EXPECT_TRUE(run.status.Ok()) << run.status.Describe() << "\n" << run.err;
    EXPECT_EQ(run.out, WindowTranscript(peer.Pid(), zyl::kGetSupportedSuites, {}));
    EXPECT_NE(run.out.find("message what = ZYL_GET_SUPPORTED_SUITES {\n}\n\n"), std::string::npos) << run.out;
    // One property info for each suite: several values, each block at depth 2.
    EXPECT_NE(run.out.find("\tinfo = {\n\t[0]:\tprop_info = {\n\t\t\tproperties = {\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\t\t\t[0]:\tproperty = {\n\t\t\t\t\tname = \""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\t\t\t\t\tname = \"Window\",\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Couldn't decode"), std::string::npos);
    EXPECT_EQ(run.out.find("Lost the prop info"), std::string::npos);
}

TEST_F(SendTool, NotUnderstoodIsAReplyToo)
{
    ChildProcess& peer = StartPeer(kScenario);
    for (const char* property : {"Bogus", "Forbidden"}) {
        Outcome run = Send({"Send Peer", "get", property});
        EXPECT_TRUE(run.status.Ok()) << property << ": " << run.status.Describe() << "\n" << run.err;
        Message reply;
        EXPECT_EQ(run.out, WindowTranscript(peer.Pid(), zyl::kGetProperty, {{property, 1, ""}}, &reply));
        EXPECT_EQ(reply.what, zyl::kMessageNotUnderstood);
        EXPECT_NE(run.out.find("Reply received: \nmessage what = ZYL_MESSAGE_NOT_UNDERSTOOD {\n"),
                  std::string::npos)
            << run.out;
        // The "error" field shows the C library's text, never an "L" number.
        int32_t error = 0;
        ASSERT_EQ(reply.FindInt32("error", &error), zyl::kOk);
        EXPECT_NE(run.out.find("\terror = " + DumpMessageField(reply, "error", zyl::kInt32Type, 0, 0, 1)),
                  std::string::npos)
            << run.out;
    }
}

TEST_F(SendTool, ABadRowIsReportedAndTheRestIsStillSent)
{
    ChildProcess& peer = StartPeer(kScenario);
    Outcome run = Send({"Send Peer", "get", "Window:index:12x", "Title"});
    EXPECT_TRUE(run.status.Ok()) << run.status.Describe() << "\n" << run.err;
    const std::string line = "can't build msg: 12x is not a valid index specifier!\n";
    ASSERT_EQ(run.out.substr(0, line.size()), line) << run.out;
    // Only the row below the bad one made it into the message.
    testing::internal::CaptureStdout();
    std::string expected = WindowTranscript(peer.Pid(), zyl::kGetProperty, {{"Window", 2, "12x"}, {"Title", 1, ""}});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), line);
    EXPECT_EQ(run.out.substr(line.size()), expected);
    EXPECT_NE(expected.find("\tspecifiers = message what = ZYL_DIRECT_SPECIFIER {\n\t\tproperty = \"Title\"\n"),
              std::string::npos)
        << expected;
    EXPECT_NE(Log().find("app PGET | 1 \"Title\"\n"), std::string::npos) << Log();

    for (auto [row, kind] : {std::pair{"View:range:1 to 5", "range"}, std::pair{"Item:id:08", "ID"},
                             std::pair{"Window:rindex:", "index"}}) {
        run = Send({"Send Peer", "get", row});
        EXPECT_TRUE(run.status.Ok()) << row;
        EXPECT_NE(run.out.find(std::string("is not a valid ") + kind + " specifier!\nMessage sent: \n"
                               "message what = ZYL_GET_PROPERTY {\n}\n\nReply received: \n"),
                  std::string::npos)
            << run.out;
    }
}

TEST_F(SendTool, RawPrintsTheReplyInItsOwnReadableForm)
{
    ChildProcess& peer = StartPeer(kScenario);
    Outcome run = Send({"--raw", "Send Peer", "get", "Messenger"});
    EXPECT_TRUE(run.status.Ok()) << run.status.Describe() << "\n" << run.err;
    Message reply;
    std::string window = WindowTranscript(peer.Pid(), zyl::kGetProperty, {{"Messenger", 1, ""}}, &reply);
    std::string sentPart = window.substr(0, window.find("Reply received: \n"));
    EXPECT_EQ(run.out, sentPart + "Reply received: \n" + reply.ToString() + "\n\n");
    // The dump shows a messenger only by its type; the readable form shows it in full.
    EXPECT_NE(window.find("result = data ('MNGR')"), std::string::npos) << window;
}

TEST_F(SendTool, ATargetThatDoesNotAnswerFailsWithinTheTimeouts)
{
    ChildProcess& silent = StartPeer("app \"Quiet\"\nsilent\n", "silent");
    constexpr int64_t kTimeoutUs = 200000;
    auto start = std::chrono::steady_clock::now();
    Outcome run = Send({"--timeout", std::to_string(kTimeoutUs), std::to_string(silent.Pid()), "get", "Name"});
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(run.status.exited && run.status.code == 1) << run.status.Describe();
    EXPECT_NE(run.err.find("Timed out"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    // The request was shown; no reply part.
    EXPECT_EQ(run.out, "Message sent: \nmessage what = ZYL_GET_PROPERTY {\n"
                       "\tspecifiers = message what = ZYL_DIRECT_SPECIFIER {\n"
                       "\t\tproperty = \"Name\"\n\t}\n}\n\n");
    // Bounded by both time-outs plus the start of a process, far below the run deadline.
    EXPECT_LT(elapsed, kRunDeadline / 2);

    // By name, the silent application is passed over: no application of that name answers.
    run = Send({"--timeout", std::to_string(kTimeoutUs), "Quiet", "get", "Name"});
    EXPECT_TRUE(run.status.exited && run.status.code == 1) << run.status.Describe();
    EXPECT_EQ(run.err, "vantrel-send: no such application: \"Quiet\"\n");
    EXPECT_EQ(run.out, "");
}

TEST_F(SendTool, AGoneProcessAndAnUnknownNameFail)
{
    StartPeer(kScenario);
    // A process id that no application has any more.
    pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    Outcome run = Send({std::to_string(gone), "get", "Name"});
    EXPECT_TRUE(run.status.exited && run.status.code == 1) << run.status.Describe();
    EXPECT_NE(run.err.find("vantrel-send: sending to process " + std::to_string(gone) + " failed: "),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("Message sent: \n"), std::string::npos);
    EXPECT_EQ(run.out.find("Reply received"), std::string::npos);

    run = Send({"No Such Peer", "get", "Name"});
    EXPECT_TRUE(run.status.exited && run.status.code == 1) << run.status.Describe();
    EXPECT_EQ(run.err, "vantrel-send: no such application: \"No Such Peer\"\n");
}

TEST_F(SendTool, TheFirstApplicationOfThatNameWins)
{
    StartPeer("app \"Twin\"\nwindow \"First\"\n", "first");
    StartPeer("app \"Twin\"\nwindow \"Second\"\n", "second");
    Outcome run = Send({"Twin", "get", "Window:index:0", "Title"});
    EXPECT_TRUE(run.status.Ok()) << run.err;
    EXPECT_NE(run.out.find("\tresult = \"First\""), std::string::npos) << run.out;
    EXPECT_NE(Log("first").find("PGET | 2 \"Window\" 0 | 1 \"Title\""), std::string::npos);
    EXPECT_EQ(Log("second").find("\"Title\""), std::string::npos) << Log("second");
}

TEST_F(SendTool, UsageErrors)
{
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {}, {"Send Peer"}, {"Send Peer", "fetch"}, {"Send Peer", "get", "Window:sideways:1"},
             {"--timeout", "soon", "Send Peer", "get"}, {"--bogus", "x", "get"}}) {
        Outcome run = Send(args);
        EXPECT_TRUE(run.status.exited && run.status.code == 2) << run.status.Describe();
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("vantrel-send: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("Usage: vantrel-send"), std::string::npos) << run.err;
    }
    Outcome help = Send({"--help"});
    EXPECT_TRUE(help.status.Ok());
    EXPECT_EQ(help.out.rfind("Usage: vantrel-send [--timeout MICROSECONDS] [--raw] TARGET COMMAND [ROW ...]\n", 0), 0u)
        << help.out;
}

}  // namespace
