// vantrel-send --tree against hostile and broken peers: a count no walk should follow, views
// at every level, a slow peer, a refusal, an application stopped mid-walk and a title that
// holds a line break. What the walk leaves out is marked and the status is 3. The bounds are
// lowered here, in this process's own walk, where a scenario could not reach the real ones in
// a test's time.
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "SendToolFixture.h"
#include "Tree.h"
#include "TreeWalk.h"
#include "messaging/Codes.h"

namespace send_test {
namespace {

using zyl::test::ChildProcess;

std::string Pid(const ChildProcess& child)
{
    return std::to_string(child.Pid());
}

// Two windows that each claim two views, at every level, all of them named.
constexpr const char* kTwos = R"(app "Twos"
fault answer 2 PCNT Window
fault answer "w" PGET Title **
fault answer 2 PCNT View **
fault answer "v" PGET InternalName **
)";

AppWalk WalkOne(pid_t pid, const TreeLimits& limits, int64_t timeoutUs = 1000000)
{
    std::vector<AppWalk> walks = WalkApplications({pid}, timeoutUs, limits);
    EXPECT_EQ(walks.size(), 1u);
    return walks.empty() ? AppWalk() : walks[0];
}

// The lines that name an object (not the application's, not a mark).
size_t ObjectLines(const std::string& text)
{
    size_t lines = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.rfind("  ", 0) == 0 && line.find("\u2026 (") == std::string::npos)
            ++lines;
        start = end + 1;
    }
    return lines;
}

TEST_F(SendTool, TreeBoundsCutAHugeCountAndEndlessLevels)
{
    ChildProcess& huge = StartPeer("app \"Huge\"\n"
                                   "fault answer 2147483647 PCNT Window\n"
                                   "fault answer \"w\" PGET Title **\n"
                                   "fault answer 0 PCNT View **\n",
                                   "huge");
    TreeLimits limits;
    limits.maxChildren = 3;
    AppWalk walk = WalkOne(huge.Pid(), limits);
    ASSERT_TRUE(walk.named);
    EXPECT_EQ(TreeText({walk.tree}), Pid(huge) + " \"Huge\"\n"
                                                 "  Window:index:0 \"w\"\n"
                                                 "  Window:index:1 \"w\"\n"
                                                 "  Window:index:2 \"w\"\n"
                                                 "  \u2026 (truncated: 2147483647 windows, the "
                                                 "first 3 listed)\n");

    // Each level is cut to its bound, and the depth too.
    ChildProcess& twos = StartPeer(kTwos, "twos");
    limits.maxChildren = 1;
    limits.maxViewDepth = 2;
    walk = WalkOne(twos.Pid(), limits);
    EXPECT_EQ(TreeText({walk.tree}),
              Pid(twos) + " \"Twos\"\n"
                          "  Window:index:0 \"w\"\n"
                          "    View:index:0 \"v\"\n"
                          "      View:index:0 \"v\"\n"
                          "        \u2026 (truncated: views deeper than 2 levels below a window "
                          "are left out)\n"
                          "      \u2026 (truncated: 2 views, the first 1 listed)\n"
                          "    \u2026 (truncated: 2 views, the first 1 listed)\n"
                          "  \u2026 (truncated: 2 windows, the first 1 listed)\n");
    EXPECT_EQ(walk.tree.firstMark,
              "truncated: views deeper than 2 levels below a window are left out");

    // With every level at its full bound, the total of objects ends the walk that the depth
    // alone would let grow to 2^64 requests.
    limits = TreeLimits();
    limits.maxNodes = 40;
    walk = WalkOne(twos.Pid(), limits);
    const std::string text = TreeText({walk.tree});
    EXPECT_EQ(ObjectLines(text), 40u) << text;
    EXPECT_EQ(walk.tree.firstMark.rfind("truncated: ", 0), 0u) << walk.tree.firstMark;
    EXPECT_NE(text.find("\u2026 (truncated: the outline of an application is limited to 40 "
                        "objects)\n"),
              std::string::npos)
        << text;
}

TEST_F(SendTool, TreeTimeBoundEndsASlowWalk)
{
    // Every view answers, slowly and for ever.
    ChildProcess& slow =
        StartPeer(std::string(kTwos) + "fault delay 20 PGET InternalName **\n", "slow");
    TreeLimits limits;
    limits.maxTime = std::chrono::milliseconds(300);
    const AppWalk walk = WalkOne(slow.Pid(), limits);
    const std::string text = TreeText({walk.tree});
    EXPECT_NE(text.find("\u2026 (incomplete: the walk of an application is limited to 300 ms)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("    View:index:0 \"v\"\n"), std::string::npos) << text;
}

TEST_F(SendTool, TreeMarksARefusal)
{
    ChildProcess& peer =
        StartPeer("app \"Refuser\"\nwindow \"W\"\nfault not-understood PCNT Window\n");
    Outcome run = Send({"--tree"});
    EXPECT_TRUE(run.status.exited && run.status.code == 3) << run.status.Describe();
    const std::string mark = "refused: not understood, as line 3 of the scenario says";
    EXPECT_EQ(run.out, Pid(peer) + " \"Refuser\"\n  \u2026 (" + mark + ")\n");
    EXPECT_EQ(run.err,
              "vantrel-send: the outline of process " + Pid(peer) + " is marked: " + mark + "\n");

    run = Send({"--tree", "--json"});
    EXPECT_TRUE(run.status.exited && run.status.code == 3) << run.status.Describe();
    const nlohmann::json doc = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << run.out;
    EXPECT_EQ(doc["applications"][0]["mark"], mark) << run.out;
    EXPECT_EQ(doc["applications"][0]["windows"], nlohmann::json::array()) << run.out;
}

TEST_F(SendTool, TreeOfAnApplicationStoppedMidWalk)
{
    // The peer is busy with one request long enough to be stopped there.
    ChildProcess& peer = StartPeer(
        "app \"Stopped\"\nwindow \"Main\"\n  view \"A\"\n    view \"Inner\"\n  view \"B\"\n"
        "window \"Second\"\n  view \"C\"\n"
        "fault delay 3000 PGET InternalName View[0] View[0] Window[0]\n");
    ChildProcess send;
    ASSERT_TRUE(send.Start(zyl::test::BinaryPath("vantrel-send"),
                           {"--timeout", "300000", "--tree", Pid(peer)}));
    ASSERT_TRUE(zyl::test::Eventually(
        [&] {
            return Log().find("| 2 \"View\" 0 | 2 \"View\" 0 | 1 \"InternalName\"") !=
                   std::string::npos;
        },
        "the walk reaches the slow request", kRunDeadline));
    peer.Kill(SIGSTOP);
    const std::optional<zyl::test::ExitStatus> status = send.WaitExit(kRunDeadline);
    peer.Kill(SIGCONT);
    ASSERT_TRUE(status.has_value()) << send.DescribeOutput();
    EXPECT_TRUE(status->exited && status->code == 3) << status->Describe();
    const std::string out = send.Stdout();
    EXPECT_EQ(out.rfind(Pid(peer) + " \"Stopped\"\n  Window:index:0 \"Main\"\n", 0), 0u) << out;
    EXPECT_NE(out.find("\u2026 (incomplete: the application does not respond)\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(send.Stderr(), "vantrel-send: the outline of process " + Pid(peer) +
                                 " is marked: incomplete: the application does not respond\n");
}

TEST_F(SendTool, OnATerminalALineBreakInATitleForgesNoLine)
{
    ChildProcess& peer =
        StartPeer("app \"Forger\"\nwindow \"W\\n  Window:index:9 \\\"FORGED\\\"\"\n"
                  "  prop Note string \"one\\ntwo\\tthree\"\n"
                  "  prop \"Bad\\nName\" int32 1\n");
    Outcome run = Send({"--tree"}, Stdout::kTerminal);
    EXPECT_TRUE(run.status.Ok()) << run.status.Describe() << "\n" << run.out;
    EXPECT_EQ(run.out,
              Pid(peer) + " \"Forger\"\n  Window:index:0 \"W\\x0a  Window:index:9 \"FORGED\"\"\n");
    // Into a file the text stays as it came.
    run = Send({"--tree"});
    EXPECT_EQ(run.out,
              Pid(peer) + " \"Forger\"\n  Window:index:0 \"W\n  Window:index:9 \"FORGED\"\"\n");

    // The transcript too, for every text of the peer's.
    run = Send({"Forger", "get", "Window:index:0", "Note"}, Stdout::kTerminal);
    EXPECT_TRUE(run.status.Ok()) << run.status.Describe() << "\n" << run.out;
    EXPECT_NE(run.out.find("\tresult = \"one\\x0atwo\\x09three\"\n"), std::string::npos) << run.out;
    run = Send({"Forger", "suites", "Window:index:0"}, Stdout::kTerminal);
    EXPECT_TRUE(run.status.Ok()) << run.status.Describe() << "\n" << run.out;
    EXPECT_NE(run.out.find("Bad\\x0aName"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Bad\nName"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace send_test
