// Where vantrel-send's standard output goes: a file or a pipe gets the Send window's text byte
// for byte; a terminal gets a peer's control characters and malformed UTF-8 escaped; an output
// that cannot be written (full, closed, a pipe nobody reads) fails with status 1 and a line on
// standard error.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "SendToolFixture.h"
#include "messaging/Codes.h"
#include "messaging/Message.h"

namespace send_test {
namespace {

using zyl::Message;
using zyl::test::ChildProcess;

// A string property that holds what a hostile peer might send: a colour change, a tab and a
// line feed (kept in a file, escaped on a terminal), DEL, a byte that is not UTF-8, the C1
// control CSI in UTF-8, and a euro sign (kept).
constexpr const char* kScenario =
    "app \"Loud Peer\"\n"
    "  prop Motto string \"\\x1b[31mred\\x1b[0m\\tTab\\nLine\\x7f\\xff\\xc2\\x9b\\xe2\\x82\\xac\"\n"
    "  prop Count int32 1\n"
    "window \"\\x1b]0;owned\\x07Title\"\n";

constexpr const char* kRawMotto = "\x1b[31mred\x1b[0m\tTab\nLine\x7f\xff\xc2\x9b\xe2\x82\xac";
constexpr const char* kShownMotto =
    "\\x1b[31mred\\x1b[0m\\x09Tab\\x0aLine\\x7f\\xff\\xc2\\x9b\xe2\x82\xac";

// True when `text` holds a byte that a terminal would act on.
bool HasControl(const std::string& text)
{
    for (unsigned char c : text) {
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7f)
            return true;
    }
    return text.find("\xc2\x9b") != std::string::npos;
}

TEST_F(SendTool, IntoAFileTheTranscriptIsTheWindowsByteForByte)
{
    ChildProcess& peer = StartPeer(kScenario);
    Outcome run = Send({"Loud Peer", "get", "Motto"});
    EXPECT_TRUE(run.status.Ok()) << run.status.Describe() << "\n" << run.err;
    EXPECT_EQ(run.out, WindowTranscript(peer.Pid(), zyl::kGetProperty, {{"Motto", 1, ""}}));
    EXPECT_NE(run.out.find(std::string("\tresult = \"") + kRawMotto + "\"\n"), std::string::npos);
}

TEST_F(SendTool, OnATerminalControlsFromAPeerAreEscaped)
{
    ChildProcess& peer = StartPeer(kScenario);
    Outcome run = Send({"Loud Peer", "get", "Motto"}, Stdout::kTerminal);
    EXPECT_TRUE(run.status.Ok()) << run.status.Describe() << "\n" << run.out;
    EXPECT_FALSE(HasControl(run.out)) << run.out;
    std::string expected = WindowTranscript(peer.Pid(), zyl::kGetProperty, {{"Motto", 1, ""}});
    expected.replace(expected.find(kRawMotto), std::strlen(kRawMotto), kShownMotto);
    EXPECT_EQ(run.out, expected);

    // The outline too.
    run = Send({"--tree"}, Stdout::kTerminal);
    EXPECT_TRUE(run.status.Ok()) << run.out;
    EXPECT_EQ(run.out, std::to_string(peer.Pid()) +
                           " \"Loud Peer\"\n"
                           "  Window:index:0 \"\\x1b]0;owned\\x07Title\"\n");

    // And --json, whose text stays a JSON document of the same values.
    run = Send({"--json", "Loud Peer", "get", "Motto"}, Stdout::kTerminal);
    EXPECT_TRUE(run.status.Ok()) << run.out;
    for (unsigned char c : run.out)
        ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << "byte " << int(c) << " in " << run.out;
    const nlohmann::json doc = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << run.out;
    // The byte that is not UTF-8 is spelt out; everything else is the peer's text.
    EXPECT_EQ(doc["reply"]["fields"][0]["values"][0],
              "\x1b[31mred\x1b[0m\tTab\nLine\x7f\\xff\xc2\x9b\xe2\x82\xac");
}

TEST_F(SendTool, AnOutputThatCannotBeWrittenFails)
{
    ChildProcess& peer = StartPeer(kScenario);
    const std::string pid = std::to_string(peer.Pid());
    struct Case {
        Stdout where;
        std::string reason;  // the end of the line on standard error
    };
    const std::vector<Case> cases = {
        {Stdout::kFull, std::string("cannot write to standard output: ") + std::strerror(ENOSPC)},
        {Stdout::kBrokenPipe,
         std::string("cannot write to standard output: ") + std::strerror(EPIPE)},
        {Stdout::kClosed, "standard output is closed"},
    };
    for (const Case& c : cases) {
        for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
                 {pid, "set", "Count", "--data", "int32:5"},
                 {"--json", pid, "get", "Count"},
                 {"--tree"},
                 {"--help"},
                 {"--version"},
             }) {
            Outcome run = Send(args, c.where);
            EXPECT_TRUE(run.status.exited && run.status.code == 1)
                << args[0] << ": " << run.status.Describe();
            EXPECT_EQ(run.err, "vantrel-send: " + c.reason + "\n") << args[0];
        }
    }
    // A usage error needs no standard output: it is one still.
    for (Stdout where : {Stdout::kFull, Stdout::kClosed}) {
        Outcome run = Send({"--bogus", pid, "get", "Name"}, where);
        EXPECT_TRUE(run.status.exited && run.status.code == 2) << run.status.Describe();
        EXPECT_EQ(run.err.rfind("vantrel-send: unknown option \"--bogus\"\nUsage: ", 0), 0u)
            << run.err;
    }

    // The transcript's first part is written before the message is sent: a 'PSET' whose
    // exchange could not be shown was not sent, and the value is as it was.
    Message reply;
    WindowTranscript(peer.Pid(), zyl::kGetProperty, {{"Count", 1, ""}}, &reply);
    int32_t count = 0;
    EXPECT_EQ(reply.FindInt32(zyl::kResultField, &count), zyl::kOk);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Log().find("PSET"), std::string::npos) << Log();
}

}  // namespace
}  // namespace send_test
