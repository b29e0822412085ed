// vantrel-send --at and --data against the scripted peer and the sample application: the
// exchange of a window's or a view's Send window reproduced through the messenger the
// application gives, rows that name nothing, a target that dies between the two requests, and
// values that set and create.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SendToolFixture.h"
#include "Transcript.h"
#include "messaging/Codes.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"

namespace send_test {
namespace {

using zyl::Message;
using zyl::test::ChildProcess;

constexpr const char* kScenario = R"(app "At Peer"
window "Main"
  prop Note string "hello"
  view "Editor"
    prop Text string "inside"
  view "Status"
window "Second"
)";

// The messenger of the object that `rows` name, asked for from here as the browser asks.
zyl::Messenger MessengerOf(pid_t pid, const std::vector<SpecifierRow>& rows)
{
    std::vector<SpecifierRow> all = rows;
    all.push_back({"Messenger", zyl::kDirectSpecifier, ""});
    Message request;
    BuildScriptingMessage(&request, zyl::kGetProperty, all);
    Message reply;
    zyl::Messenger messenger;
    EXPECT_EQ(zyl::Messenger(pid).SendMessage(request, &reply, 1000000, 1000000), zyl::kOk);
    EXPECT_EQ(reply.FindMessenger(zyl::kResultField, &messenger), zyl::kOk) << reply.ToString();
    return messenger;
}

// The transcript of a request sent through `target`.
std::string TranscriptThrough(const zyl::Messenger& target, uint32_t command,
                              const std::vector<SpecifierRow>& rows)
{
    Message msg;
    BuildScriptingMessage(&msg, command, rows);
    Message reply;
    EXPECT_EQ(target.SendMessage(msg, &reply, 1000000, 1000000), zyl::kOk);
    return TranscriptText(msg, &reply);
}

// `line` is `prefix` and the text of a peer that has gone. A peer that dies mid-request is seen
// to have gone at once, unless its exit takes longer than the reply time-out (as it can in a
// sanitizer build): then the request times out.
bool IsGoneLine(const std::string& line, const std::string& prefix)
{
    return line == prefix + zyl::StatusText(zyl::kErrGone) + "\n" ||
           line == prefix + zyl::StatusText(zyl::kErrTimedOut) + "\n";
}

TEST_F(SendTool, AtSendsThroughTheMessengerOfTheObject)
{
    ChildProcess& peer = StartPeer(kScenario);
    struct Case {
        std::vector<std::string> at;
        std::vector<SpecifierRow> rows;  // the same rows for the messenger asked for from here
        std::string property;
        std::string result;
        std::string logged;  // how the request arrived at the peer
    };
    const std::vector<Case> cases = {
        {{"Window:index:0"},
         {{"Window", 2, "0"}},
         "Note",
         "\"hello\"",
         "window \"Main\" PGET | 1 \"Note\"\n"},
        {{"Window:name:Main", "View:index:0"},
         {{"Window", 6, "Main"}, {"View", 2, "0"}},
         "Text",
         "\"inside\"",
         "view \"Editor\" PGET | 1 \"Text\"\n"},
        {{"Window:index:1"},
         {{"Window", 2, "1"}},
         "Title",
         "\"Second\"",
         "window \"Second\" PGET | 1 \"Title\"\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args;
        for (const std::string& row : c.at) {
            args.push_back("--at");
            args.push_back(row);
        }
        args.insert(args.end(), {"At Peer", "get", c.property});
        Outcome run = Send(args);
        EXPECT_TRUE(run.status.Ok()) << c.property << ": " << run.status.Describe() << "\n"
                                     << run.err;
        EXPECT_EQ(run.err, "");
        // Byte for byte the transcript of a Send window opened on that entry.
        EXPECT_EQ(run.out, TranscriptThrough(MessengerOf(peer.Pid(), c.rows), zyl::kGetProperty,
                                             {{c.property, zyl::kDirectSpecifier, ""}}));
        EXPECT_NE(run.out.find("\tresult = " + c.result + "\n"), std::string::npos) << run.out;
        EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
    }
    // The first request is the browser's: "Messenger" at the bottom, the first row on top.
    EXPECT_NE(Log().find("app PGET | 6 \"Window\" \"Main\" | 2 \"View\" 0 | 1 \"Messenger\"\n"),
              std::string::npos)
        << Log();
}

TEST_F(SendTool, AtOnTheSampleApplicationAnswersTheWindowTitle)
{
    StartDemo();
    Outcome run = Send({"--at", "Window:index:0", "vantrel-demo", "get", "Title"});
    EXPECT_TRUE(run.status.Ok()) << run.status.Describe() << "\n" << run.err;
    EXPECT_EQ(run.out, "Message sent: \nmessage what = ZYL_GET_PROPERTY {\n"
                       "\tspecifiers = message what = ZYL_DIRECT_SPECIFIER {\n"
                       "\t\tproperty = \"Title\"\n\t}\n}\n\n"
                       "Reply received: \nmessage what = ZYL_REPLY {\n"
                       "\tresult = \"Vantrel Demo\"\n}\n\n");
}

TEST_F(SendTool, AtRowsThatNameNothingShowTheAnswer)
{
    ChildProcess& peer = StartPeer(kScenario);
    struct Case {
        std::vector<std::string> args;
        std::vector<SpecifierRow> request;  // the messenger request as built from the rows
    };
    const std::vector<Case> cases = {
        {{"--at", "Window:index:7"}, {{"Window", 2, "7"}, {"Messenger", 1, ""}}},
        {{"--at", "Window:name:Nowhere"}, {{"Window", 6, "Nowhere"}, {"Messenger", 1, ""}}},
        {{"--at", "Window:index:0", "--at", "View:name:Missing"},
         {{"Window", 2, "0"}, {"View", 6, "Missing"}, {"Messenger", 1, ""}}},
        {{"--at", "Bogus"}, {{"Bogus", 1, ""}, {"Messenger", 1, ""}}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"At Peer", "get", "Title"});
        Outcome run = Send(args);
        EXPECT_TRUE(run.status.Ok()) << args[1] << ": " << run.status.Describe() << "\n" << run.err;
        EXPECT_EQ(run.err, "");
        Message reply;
        EXPECT_EQ(run.out, WindowTranscript(peer.Pid(), zyl::kGetProperty, c.request, &reply))
            << args[1];
        EXPECT_EQ(reply.what, zyl::kMessageNotUnderstood) << args[1];
        // The message itself was not sent anywhere.
        EXPECT_EQ(Log().find("PGET | 1 \"Title\"\n"), std::string::npos) << Log();
    }
}

TEST_F(SendTool, ATargetThatDiesBetweenTheTwoRequestsFails)
{
    // The messenger is given; the peer ends at the request that comes through it.
    StartPeer(std::string(kScenario) + "fault exit 3 at window Main *\n");
    Outcome run = Send({"--at", "Window:index:0", "At Peer", "get", "Note"});
    EXPECT_TRUE(run.status.exited && run.status.code == 1) << run.status.Describe();
    EXPECT_EQ(run.out, "Message sent: \nmessage what = ZYL_GET_PROPERTY {\n"
                       "\tspecifiers = message what = ZYL_DIRECT_SPECIFIER {\n"
                       "\t\tproperty = \"Note\"\n\t}\n}\n\n");
    EXPECT_TRUE(IsGoneLine(
        run.err, "vantrel-send: sending to \"At Peer\" (the object of the --at rows) failed: "))
        << run.err;

    // Gone before the first request: nothing is shown, and the lookup says so.
    ChildProcess& second =
        StartPeer("app \"Short\"\nwindow \"W\"\nfault exit PGET Messenger **\n", "short");
    run = Send({"--at", "Window:index:0", std::to_string(second.Pid()), "get", "Title"});
    EXPECT_TRUE(run.status.exited && run.status.code == 1) << run.status.Describe();
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(IsGoneLine(run.err, "vantrel-send: asking process " + std::to_string(second.Pid()) +
                                        " for the messenger of the --at rows failed: "))
        << run.err;
}

TEST_F(SendTool, DataSetsAValue)
{
    ChildProcess& peer =
        StartPeer("app \"Data Peer\"\n  prop Version int32 1\n  prop Motto string old\n");
    Outcome run = Send({"Data Peer", "set", "Version", "--data", "int32:-7"});
    EXPECT_TRUE(run.status.Ok()) << run.status.Describe() << "\n" << run.err;
    EXPECT_NE(
        run.out.find("\t}, \n\tdata = -7L\n}\n\nReply received: \nmessage what = ZYL_REPLY {\n"),
        std::string::npos)
        << run.out;
    Message reply;
    WindowTranscript(peer.Pid(), zyl::kGetProperty, {{"Version", 1, ""}}, &reply);
    int32_t version = 0;
    EXPECT_EQ(reply.FindInt32(zyl::kResultField, &version), zyl::kOk);
    EXPECT_EQ(version, -7);

    // A string with colons and blanks, unchanged.
    run = Send({"--data", "string:new: and  improved", "Data Peer", "set", "Motto"});
    EXPECT_TRUE(run.status.Ok()) << run.err;
    WindowTranscript(peer.Pid(), zyl::kGetProperty, {{"Motto", 1, ""}}, &reply);
    std::string motto;
    EXPECT_EQ(reply.FindString(zyl::kResultField, &motto), zyl::kOk);
    EXPECT_EQ(motto, "new: and  improved");

    // A value of another type is the peer's to refuse: it is sent, and the answer shown.
    run = Send({"--data", "bool:true", "Data Peer", "set", "Version"});
    EXPECT_TRUE(run.status.Ok()) << run.err;
    EXPECT_NE(run.out.find("\tdata = data ('BOOL')\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Reply received: \nmessage what = ZYL_MESSAGE_NOT_UNDERSTOOD {\n"),
              std::string::npos)
        << run.out;
}

TEST_F(SendTool, DataOnTheSampleApplication)
{
    StartDemo();
    Outcome run = Send({"vantrel-demo", "set", "Beeps", "--data", "int32:7"});
    EXPECT_TRUE(run.status.Ok()) << run.status.Describe() << "\n" << run.err;
    run = Send({"vantrel-demo", "get", "Beeps"});
    EXPECT_NE(run.out.find("\tresult = 7L\n"), std::string::npos) << run.out;

    run = Send({"vantrel-demo", "create", "Note", "--data", "string:Bring a torch"});
    EXPECT_TRUE(run.status.Ok()) << run.err;
    EXPECT_NE(run.out.find("\tresult = 2L\n"), std::string::npos) << run.out;
    run = Send({"vantrel-demo", "get", "Note:index:2"});
    EXPECT_NE(run.out.find("\tresult = \"Bring a torch\"\n"), std::string::npos) << run.out;
}

TEST_F(SendTool, DataOfEveryTypeTravelsInOrder)
{
    StartPeer("app \"Data Peer\"\n");
    struct Case {
        std::vector<std::string> data;
        std::string shown;  // the "data" line of the sent part
    };
    const std::vector<Case> cases = {
        {{"string:a", "string:", "string:c"},
         "\tdata = {\n\t[0]:\t\"a\",\n\t[1]:\t\"\",\n\t[2]:\t\"c\"\n\t}\n"},
        {{"int32:2147483647", "int32:-2147483648"},
         "\tdata = {\n\t[0]:\t2147483647L,\n\t[1]:\t-2147483648L\n\t}\n"},
        {{"int64:-9223372036854775808"}, "\tdata = data ('LLNG')\n"},
        {{"bool:false"}, "\tdata = data ('BOOL')\n"},
        {{"float:1.5", "float:-inf"},
         "\tdata = {\n\t[0]:\tdata ('FLOT'),\n\t[1]:\tdata ('FLOT')\n\t}\n"},
        {{"double:2.5e-300"}, "\tdata = data ('DBLE')\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"Data Peer", "set", "Anything"};
        for (const std::string& value : c.data) {
            args.push_back("--data");
            args.push_back(value);
        }
        Outcome run = Send(args);
        EXPECT_TRUE(run.status.Ok()) << c.data[0] << ": " << run.err;
        EXPECT_NE(run.out.find(c.shown + "}\n\nReply received: \n"), std::string::npos) << run.out;
    }
}

}  // namespace
}  // namespace send_test
