// vantrel-send against the scripted peer: the transcript, the target by name and by process
// id, the commands, bad rows, --raw, failed sends and usage errors. The expected transcript is
// made by sending the same request from this process and rendering the exchange as the Send
// window does, so every byte of the tool's output is checked against the window's text.
#include <chrono>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "PropDump.h"
#include "SendToolFixture.h"
#include "messaging/Codes.h"
#include "messaging/Message.h"
#include "support/Version.h"

namespace send_test {
namespace {

using zyl::Message;
using zyl::test::ChildProcess;

// The tests below count on this shape: two windows, with two views in "Main" and none in "Second",
// and one property, Forbidden, that is refused although the request is well formed.
constexpr const char* kScenario = R"(app "Send Peer"
  prop Version int32 7
window "Main"
  prop Note string "hello"
  view "Editor"
  view "Status"
window "Second"
fault not-understood PGET Forbidden
)";

// Covers the whole path once: the target is found by name, and the output is compared with the
// window's transcript, then with fixed text. The fixed parts matter because the transcript
// comparison alone would pass if both sides were wrong in the same way.
TEST_F(SendTool, GetByNameSucceeds)
{
    ChildProcess& peer = StartPeer(kScenario);
    Outcome run = Send({"Send Peer", "get", "Window:index:0", "Title"});
    EXPECT_TRUE(run.status.Ok()) << run.status.Describe() << "\n" << run.err;
    EXPECT_EQ(run.err, "");
    Message reply;
    // Sends the request a second time, from this process. The rows are the parsed form of the
    // arguments: "Window:index:0" becomes {"Window", 2, "0"}, and the bare "Title" becomes
    // {"Title", 1, ""}.
    EXPECT_EQ(run.out, WindowTranscript(peer.Pid(), zyl::kGetProperty,
                                        {{"Window", 2, "0"}, {"Title", 1, ""}}, &reply));
    std::string title;
    EXPECT_EQ(reply.FindString("result", &title), zyl::kOk);
    EXPECT_EQ(title, "Main");
    EXPECT_NE(run.out.find("Reply received: \nmessage what = ZYL_REPLY {\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\tresult = \"Main\""), std::string::npos) << run.out;
    // The top row is resolved first: it is on top of the stack the peer received.
    EXPECT_NE(Log().find("app PGET | 2 \"Window\" 0 | 1 \"Title\"\n"), std::string::npos) << Log();
}

TEST_F(SendTool, GetByProcessIdAndCommandSpellings)
{
    ChildProcess& peer = StartPeer(kScenario);
    const std::string pid = std::to_string(peer.Pid());
    // One expected text serves all three runs, because the transcript must depend on the message
    // sent and not on how the target or the command was spelled. Form 6 is the row written as
    // "Window:name:Second".
    const std::string expected = WindowTranscript(peer.Pid(), zyl::kGetProperty,
                                                  {{"Window", 6, "Second"}, {"Title", 1, ""}});
    // The short word, the constant's name and the quoted four-character code must all give the
    // same command.
    for (const char* command : {"get", "ZYL_GET_PROPERTY", "'PGET'"}) {
        Outcome run = Send({pid, command, "Window:name:Second", "Title"});
        EXPECT_TRUE(run.status.Ok()) << command << ": " << run.status.Describe() << "\n" << run.err;
        EXPECT_EQ(run.out, expected) << command;
    }
}

TEST_F(SendTool, Count)
{
    ChildProcess& peer = StartPeer(kScenario);
    // An option with a value stands before the target here, so this run also shows that "500000"
    // is not taken for the target's name.
    Outcome run = Send({"--timeout", "500000", "Send Peer", "count", "Window"});
    EXPECT_TRUE(run.status.Ok()) << run.status.Describe() << "\n" << run.err;
    EXPECT_EQ(run.out, WindowTranscript(peer.Pid(), zyl::kCountProperties, {{"Window", 1, ""}}));
    EXPECT_NE(run.out.find("\tresult = 2L"), std::string::npos) << run.out;

    // The count is taken inside the window the first row names: "Main" holds two views. "Second"
    // holds none, so a row resolved to the wrong window would not give 2.
    run = Send({"Send Peer", "count", "Window:name:Main", "View"});
    EXPECT_TRUE(run.status.Ok()) << run.err;
    EXPECT_NE(run.out.find("\tresult = 2L"), std::string::npos) << run.out;
}

TEST_F(SendTool, SuitesReplyHoldsAPropertyInfoDump)
{
    ChildProcess& peer = StartPeer(kScenario);
    Outcome run = Send({"Send Peer", "suites"});
    EXPECT_TRUE(run.status.Ok()) << run.status.Describe() << "\n" << run.err;
    // The request has no rows, so the sent message is printed with empty braces, as the next check
    // spells out.
    EXPECT_EQ(run.out, WindowTranscript(peer.Pid(), zyl::kGetSupportedSuites, {}));
    EXPECT_NE(run.out.find("message what = ZYL_GET_SUPPORTED_SUITES {\n}\n\n"), std::string::npos)
        << run.out;
    // One property info for each suite: several values, each block at depth 2.
    EXPECT_NE(run.out.find("\tinfo = {\n\t[0]:\tprop_info = {\n\t\t\tproperties = {\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\t\t\t[0]:\tproperty = {\n\t\t\t\t\tname = \""), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\t\t\t\t\tname = \"Window\",\n"), std::string::npos) << run.out;
    // These two texts must be absent: finding either would mean that a property info in the reply
    // was not rendered as a block.
    EXPECT_EQ(run.out.find("Couldn't decode"), std::string::npos);
    EXPECT_EQ(run.out.find("Lost the prop info"), std::string::npos);
}

TEST_F(SendTool, NotUnderstoodIsAReplyToo)
{
    ChildProcess& peer = StartPeer(kScenario);
    // "Bogus" appears nowhere in the scenario, while "Forbidden" is refused by its fault line.
    // Both come back as a reply, so the run counts as a success and the status is 0.
    for (const char* property : {"Bogus", "Forbidden"}) {
        Outcome run = Send({"Send Peer", "get", property});
        EXPECT_TRUE(run.status.Ok()) << property << ": " << run.status.Describe() << "\n"
                                     << run.err;
        Message reply;
        EXPECT_EQ(run.out,
                  WindowTranscript(peer.Pid(), zyl::kGetProperty, {{property, 1, ""}}, &reply));
        EXPECT_EQ(reply.what, zyl::kMessageNotUnderstood);
        EXPECT_NE(run.out.find("Reply received: \nmessage what = ZYL_MESSAGE_NOT_UNDERSTOOD {\n"),
                  std::string::npos)
            << run.out;
        // The "error" field shows the C library's text, never an "L" number.
        int32_t error = 0;
        // Fatal, unlike the checks around it, because the next one renders this very field.
        ASSERT_EQ(reply.FindInt32("error", &error), zyl::kOk);
        // The expected text is rendered from the reply itself, so the wording of the error is not
        // fixed here.
        EXPECT_NE(
            run.out.find("\terror = " + DumpMessageField(reply, "error", zyl::kInt32Type, 0, 0, 1)),
            std::string::npos)
            << run.out;
    }
}

// A bad row would leave the rows below it alone in the message, aimed at another object: the
// line goes to standard error, nothing is sent (not even a name request) and the status is 2.
TEST_F(SendTool, ABadRowSendsNothing)
{
    StartPeer(kScenario);
    // The log is compared with this copy at the end, so whatever the peer logged while starting
    // does not count against the runs.
    const std::string before = Log();
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    // The cases cover trailing characters (12x), a range in words, a leading zero (08) and an
    // empty value, which leaves two spaces in the message. They put the bad row first, after a
    // good one, under --json and inside --at, since none of these may change the outcome.
    const std::vector<Case> cases = {
        {{"Send Peer", "get", "Window:index:12x", "Title"},
         "can't build msg: 12x is not a valid index specifier!\n"},
        {{"Send Peer", "delete", "Window:index:0", "View:range:1 to 5"},
         "can't build msg: 1 to 5 is not a valid range specifier!\n"},
        {{"Send Peer", "get", "Item:id:08"}, "can't build msg: 08 is not a valid ID specifier!\n"},
        {{"Send Peer", "get", "Window:rindex:"},
         "can't build msg:  is not a valid index specifier!\n"},
        {{"--json", "Send Peer", "get", "Window:index:x", "Title"},
         "can't build msg: x is not a valid index specifier!\n"},
        {{"--at", "Window:index:x", "Send Peer", "get", "Name"},
         "can't build msg: x is not a valid index specifier!\n"},
    };
    for (const Case& c : cases) {
        Outcome run = Send(c.args);
        // Both parts are needed for a useful failure: a run killed by a signal has code -1, and
        // `exited` tells that apart from a wrong exit code.
        EXPECT_TRUE(run.status.exited && run.status.code == 2)
            << c.args[c.args.size() - 1] << ": " << run.status.Describe();
        EXPECT_EQ(run.out, "") << c.line;
        EXPECT_EQ(run.err, c.line);
    }
    EXPECT_EQ(Log(), before);
}

TEST_F(SendTool, RawPrintsTheReplyInItsOwnReadableForm)
{
    ChildProcess& peer = StartPeer(kScenario);
    Outcome run = Send({"--raw", "Send Peer", "get", "Messenger"});
    EXPECT_TRUE(run.status.Ok()) << run.status.Describe() << "\n" << run.err;
    Message reply;
    std::string window =
        WindowTranscript(peer.Pid(), zyl::kGetProperty, {{"Messenger", 1, ""}}, &reply);
    // The two forms differ only after the reply heading, so the sent part is cut from the window's
    // transcript and the raw reply is put together by hand.
    std::string sentPart = window.substr(0, window.find("Reply received: \n"));
    EXPECT_EQ(run.out, sentPart + "Reply received: \n" + reply.ToString() + "\n\n");
    // The dump shows a messenger only by its type; the readable form shows it in full.
    EXPECT_NE(window.find("result = data ('MNGR')"), std::string::npos) << window;
}

TEST_F(SendTool, ATargetThatDoesNotAnswerFailsWithinTheTimeouts)
{
    ChildProcess& silent = StartPeer("app \"Quiet\"\nsilent\n", "silent");
    // In microseconds, so 0.2 s. It is short because the silent peer makes each run below wait it
    // out.
    constexpr int64_t kTimeoutUs = 200000;
    auto start = std::chrono::steady_clock::now();
    // A process id needs no name lookup, so the request itself is what times out, and it has
    // already been printed by then.
    Outcome run = Send(
        {"--timeout", std::to_string(kTimeoutUs), std::to_string(silent.Pid()), "get", "Name"});
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(run.status.exited && run.status.code == 1) << run.status.Describe();
    EXPECT_NE(run.err.find("Timed out"), std::string::npos) << run.err;
    // The first line break is also the last character, which proves that the error is exactly one
    // line.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    // The request was shown; no reply part.
    EXPECT_EQ(run.out, "Message sent: \nmessage what = ZYL_GET_PROPERTY {\n"
                       "\tspecifiers = message what = ZYL_DIRECT_SPECIFIER {\n"
                       "\t\tproperty = \"Name\"\n\t}\n}\n\n");
    // Bounded by both time-outs plus the start of a process, far below the run deadline.
    EXPECT_LT(elapsed, kRunDeadline / 2);

    // By name, the silent application is passed over, and the failure says why nothing was
    // found: the one application did not answer in time.
    run = Send({"--timeout", std::to_string(kTimeoutUs), "Quiet", "get", "Name"});
    EXPECT_TRUE(run.status.exited && run.status.code == 1) << run.status.Describe();
    EXPECT_EQ(run.err, std::string("vantrel-send: no such application: \"Quiet\" (1 of 1 running "
                                   "applications did not tell their name: ") +
                           zyl::StatusText(zyl::kErrTimedOut) + ")\n");
    // Unlike the run by process id, nothing is printed: without a target found there is no request
    // to show.
    EXPECT_EQ(run.out, "");
}

TEST_F(SendTool, AGoneProcessAndAnUnknownNameFail)
{
    StartPeer(kScenario);
    // A process id that no application has any more.
    pid_t gone = fork();
    ASSERT_GE(gone, 0);
    // The child must leave through _exit. Returning from the test body would run TearDown in the
    // child too, on its copy of fPeers.
    if (gone == 0)
        _exit(0);
    // Until it is reaped, a dead child keeps its process id as a zombie. Only after this wait does
    // the id belong to no process.
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    Outcome run = Send({std::to_string(gone), "get", "Name"});
    EXPECT_TRUE(run.status.exited && run.status.code == 1) << run.status.Describe();
    EXPECT_NE(
        run.err.find("vantrel-send: sending to process " + std::to_string(gone) + " failed: "),
        std::string::npos)
        << run.err;
    // The request is shown even though sending fails, because the process id was given and no
    // lookup stood in the way.
    EXPECT_NE(run.out.find("Message sent: \n"), std::string::npos);
    EXPECT_EQ(run.out.find("Reply received"), std::string::npos);

    run = Send({"No Such Peer", "get", "Name"});
    EXPECT_TRUE(run.status.exited && run.status.code == 1) << run.status.Describe();
    // The whole line is compared, so a remark in brackets about applications that did not tell
    // their name would fail here. The one running peer did tell its name, and it is another one.
    EXPECT_EQ(run.err, "vantrel-send: no such application: \"No Such Peer\"\n");
}

TEST_F(SendTool, TheFirstApplicationOfThatNameWins)
{
    // StartPeer returns only once the peer is registered, so "first" is registered before "second"
    // starts. The windows' titles then show which of the two answered.
    StartPeer("app \"Twin\"\nwindow \"First\"\n", "first");
    StartPeer("app \"Twin\"\nwindow \"Second\"\n", "second");
    Outcome run = Send({"Twin", "get", "Window:index:0", "Title"});
    EXPECT_TRUE(run.status.Ok()) << run.err;
    EXPECT_NE(run.out.find("\tresult = \"First\""), std::string::npos) << run.out;
    EXPECT_NE(Log("first").find("PGET | 2 \"Window\" 0 | 1 \"Title\""), std::string::npos);
    // Looks for the title request alone, so that a name request made to the second peer during the
    // lookup does not fail the test.
    EXPECT_EQ(Log("second").find("\"Title\""), std::string::npos) << Log("second");
}

TEST_F(SendTool, UsageErrors)
{
    // A peer must be running, or the empty log at the end would prove nothing: a line accepted by
    // mistake has to have somewhere to go.
    StartPeer(kScenario);
    // An unknown form such as "sideways" is a usage error, whereas a bad value for a known form is
    // reported without the usage text, as in ABadRowSendsNothing. The number cases sit just past a
    // limit: 2147483648 is one more than int32 holds, 9223372036854775808 one more than int64,
    // 1e39 exceeds the largest float (about 3.4e38) and 1e400 the largest double (about 1.8e308).
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"Send Peer"},
        {"Send Peer", "fetch"},
        {"Send Peer", "get", "Window:sideways:1"},
        {"--timeout", "soon", "Send Peer", "get"},
        {"--bogus", "x", "get"},
        {"--bogus", "--help"},
        {"", "get", "Name"},
        {"--", "", "get"},
        {"--at"},
        {"--at", "Window:sideways:0", "Send Peer", "get", "Title"},
        {"--raw", "--json", "Send Peer", "get", "Name"},
        {"--tree", "Send Peer", "get"},
        {"--tree", "--at", "Window:index:0"},
        {"--tree", "--data", "int32:1"},
        {"--tree", ""},
        // Every bad form of --data.
        {"--data"},
        {"--data", "7", "Send Peer", "set", "Version"},
        {"--data", "integer:7", "Send Peer", "set", "Version"},
        {"--data", "int32:", "Send Peer", "set", "Version"},
        {"--data", "int32:7x", "Send Peer", "set", "Version"},
        {"--data", "int32: 7", "Send Peer", "set", "Version"},
        {"--data", "int32:+7", "Send Peer", "set", "Version"},
        {"--data", "int32:2147483648", "Send Peer", "set", "Version"},
        {"--data", "int64:9223372036854775808", "Send Peer", "set", "Version"},
        {"--data", "int64:0x10", "Send Peer", "set", "Version"},
        {"--data", "bool:yes", "Send Peer", "set", "Version"},
        {"--data", "bool:TRUE", "Send Peer", "set", "Version"},
        {"--data", "float:1e39", "Send Peer", "set", "Version"},
        {"--data", "float:1.5f", "Send Peer", "set", "Version"},
        {"--data", "double:1e400", "Send Peer", "set", "Version"},
        {"--data", "double:", "Send Peer", "set", "Version"},
        {"--data", "int32:1", "--data", "string:x", "Send Peer", "set", "Version"},
    };
    for (const std::vector<std::string>& args : cases) {
        std::string line;
        // The brackets keep empty arguments visible in a failure message: {"--", "", "get"} reads
        // "[--] [] [get] ".
        for (const std::string& arg : args)
            line += "[" + arg + "] ";
        Outcome run = Send(args);
        EXPECT_TRUE(run.status.exited && run.status.code == 2) << line << run.status.Describe();
        EXPECT_EQ(run.out, "") << line;
        // rfind with position 0 can match only at the start, so this asks whether the text begins
        // with the program's name.
        EXPECT_EQ(run.err.rfind("vantrel-send: ", 0), 0u) << line << run.err;
        EXPECT_NE(run.err.find("\nUsage: vantrel-send"), std::string::npos) << line << run.err;
    }
    // Nothing was sent for any of them: the peer saw no request.
    EXPECT_EQ(Log(), "");
}

TEST_F(SendTool, HelpAndVersion)
{
    // The first --help, -h or --version ends the reading of the command line.
    for (std::vector<std::string> args :
         std::vector<std::vector<std::string>>{{"--help"},
                                               {"-h"},
                                               {"--help", "--bogus"},
                                               {"x", "bogus", "-h"},
                                               {"--timeout", "5", "--help"}}) {
        // Arguments are read from left to right: "--help --bogus" succeeds here, while "--bogus
        // --help" is among the usage errors. In "x bogus -h" the unknown command does no harm
        // either, because help is found before the command is judged.
        Outcome help = Send(args);
        EXPECT_TRUE(help.status.Ok()) << args[0] << " " << help.status.Describe();
        EXPECT_EQ(help.err, "");
        // Only the first line is fixed in full; the loop below then looks for a selection of the
        // options, so the rest of the help can be reworded freely.
        EXPECT_EQ(
            help.out.rfind("Usage: vantrel-send [OPTION ...] [--] TARGET COMMAND [ROW ...]\n", 0),
            0u)
            << help.out;
        for (const char* part : {"-h", "--", "--at ROW", "--data TYPE:VALUE", "--tree [TARGET]",
                                 "--json", "--version"})
            EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }
    // As with --help, the unknown option after --version is not reached, so standard error stays
    // empty.
    Outcome version = Send({"--version", "--bogus"});
    EXPECT_TRUE(version.status.Ok()) << version.status.Describe();
    EXPECT_EQ(version.out, std::string("vantrel-send ") + zyl::kVersion + "\n");
    EXPECT_EQ(version.err, "");
}

}  // namespace
}  // namespace send_test
