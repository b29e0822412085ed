// vantrel-send --tree against scripted peers: the browser's outline with the views to every
// depth, and a peer that hangs, one that dies mid-crawl, a window without a title.
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "SendToolFixture.h"
#include "Tree.h"
#include "TreeWalk.h"
#include "messaging/Codes.h"

namespace send_test {
namespace {

using zyl::test::ChildProcess;

// Short time-outs: the faults below cost one each.
constexpr const char* kShortTimeout = "200000";

constexpr const char* kScenario = R"(app "Tree Peer"
window "Main"
  view "Editor"
    view "Inner"
      view "Deepest"
  view "Status"
window "Second"
  view "Only"
)";

std::string Pid(const ChildProcess& child)
{
    return std::to_string(child.Pid());
}

TEST_F(SendTool, TreeShowsEveryApplicationWithItsViewsToEveryDepth)
{
    ChildProcess& first = StartPeer(kScenario, "first");
    ChildProcess& second = StartPeer("app \"Bare Peer\"\n", "second");
    const std::string outline = Pid(first) + " \"Tree Peer\"\n"
                                             "  Window:index:0 \"Main\"\n"
                                             "    View:index:0 \"Editor\"\n"
                                             "      View:index:0 \"Inner\"\n"
                                             "        View:index:0 \"Deepest\"\n"
                                             "    View:index:1 \"Status\"\n"
                                             "  Window:index:1 \"Second\"\n"
                                             "    View:index:0 \"Only\"\n";
    Outcome run = Send({"--tree"});
    EXPECT_TRUE(run.status.Ok()) << run.status.Describe() << "\n" << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, outline + Pid(second) + " \"Bare Peer\"\n");

    // Just one application, by name or by process id.
    run = Send({"--tree", "Tree Peer"});
    EXPECT_TRUE(run.status.Ok()) << run.err;
    EXPECT_EQ(run.out, outline);
    run = Send({"--tree", Pid(second)});
    EXPECT_TRUE(run.status.Ok()) << run.err;
    EXPECT_EQ(run.out, Pid(second) + " \"Bare Peer\"\n");

    // The crawl asks what the browser asks, the views below with the same rows.
    EXPECT_NE(Log("first").find(
                  "app PGET | 2 \"Window\" 0 | 2 \"View\" 0 | 2 \"View\" 0 | 2 \"View\" 0 | "
                  "1 \"InternalName\"\n"),
              std::string::npos)
        << Log("first");
}

TEST_F(SendTool, TreeRowsReachTheirObjects)
{
    StartPeer(kScenario);
    // A line's rows, from its window down, make a working command.
    Outcome run = Send(
        {"Tree Peer", "get", "Window:index:0", "View:index:0", "View:index:0", "InternalName"});
    EXPECT_TRUE(run.status.Ok()) << run.err;
    EXPECT_NE(run.out.find("\tresult = \"Inner\"\n"), std::string::npos) << run.out;
}

TEST_F(SendTool, TreeWithAWindowWithoutATitle)
{
    ChildProcess& peer =
        StartPeer(std::string(kScenario) + "fault no-result PGET Title Window[0]\n");
    Outcome run = Send({"--tree"});
    EXPECT_TRUE(run.status.Ok()) << run.err;
    EXPECT_EQ(run.err, "");
    // The window is there without a text; its views are listed below it.
    EXPECT_EQ(run.out, Pid(peer) + " \"Tree Peer\"\n"
                                   "  Window:index:0\n"
                                   "    View:index:0 \"Editor\"\n"
                                   "      View:index:0 \"Inner\"\n"
                                   "        View:index:0 \"Deepest\"\n"
                                   "    View:index:1 \"Status\"\n"
                                   "  Window:index:1 \"Second\"\n"
                                   "    View:index:0 \"Only\"\n");

    run = Send({"--tree", "--json"});
    EXPECT_TRUE(run.status.Ok()) << run.err;
    const nlohmann::json doc = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << run.out;
    EXPECT_TRUE(doc["applications"][0]["windows"][0]["title"].is_null()) << run.out;
    EXPECT_EQ(doc["applications"][0]["windows"][1]["title"], "Second");
}

constexpr const char* kNoResponse = "\u2026 (incomplete: the application does not respond)\n";
// A request the application let time out while it answered the next one.
constexpr const char* kNotAnswered = "\u2026 (incomplete: the request was not answered in time)\n";

TEST_F(SendTool, TreeWithAPeerThatHangs)
{
    ChildProcess& silent = StartPeer("app \"Quiet\"\nsilent\n", "silent");
    ChildProcess& stuck = StartPeer(
        std::string(kScenario) + "fault hang PGET InternalName View[1] Window[0]\n", "stuck");
    Outcome run = Send({"--timeout", kShortTimeout, "--tree"});
    EXPECT_TRUE(run.status.exited && run.status.code == 3) << run.status.Describe();
    // The silent one is left out; the stuck one's listing of that window's views ends where
    // it hung, with a mark that says the request, not the application, went unanswered, and the
    // walk goes on with the next window, since the application still answers.
    EXPECT_EQ(run.out, Pid(stuck) +
                           " \"Tree Peer\"\n"
                           "  Window:index:0 \"Main\"\n"
                           "    View:index:0 \"Editor\"\n"
                           "      View:index:0 \"Inner\"\n"
                           "        View:index:0 \"Deepest\"\n"
                           "    " +
                           kNotAnswered +
                           "  Window:index:1 \"Second\"\n"
                           "    View:index:0 \"Only\"\n");
    const std::string timedOut = zyl::StatusText(zyl::kErrTimedOut);
    EXPECT_EQ(run.err, "vantrel-send: process " + Pid(silent) + " did not tell its name: " +
                           timedOut + "\n" + "vantrel-send: the outline of process " + Pid(stuck) +
                           " is marked: incomplete: the request was not answered in time\n");

    // The same mark in JSON, on the window whose views it concerns.
    run = Send({"--timeout", kShortTimeout, "--tree", "--json", Pid(stuck)});
    EXPECT_TRUE(run.status.exited && run.status.code == 3) << run.status.Describe();
    const nlohmann::json doc = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << run.out;
    EXPECT_EQ(doc["applications"][0]["windows"][0]["mark"],
              "incomplete: the request was not answered in time")
        << run.out;
    EXPECT_FALSE(doc["applications"][0]["windows"][1].contains("mark")) << run.out;

    // Asked for by name, a target that never tells its name is not found.
    run = Send({"--timeout", kShortTimeout, "--tree", "Quiet"});
    EXPECT_TRUE(run.status.exited && run.status.code == 1) << run.status.Describe();
    EXPECT_EQ(run.out, "");
    // By process id it is asked for its name, which it does not tell.
    run = Send({"--timeout", kShortTimeout, "--tree", Pid(silent)});
    EXPECT_TRUE(run.status.exited && run.status.code == 1) << run.status.Describe();
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "vantrel-send: process " + Pid(silent) +
                           " did not tell its name: " + timedOut + "\n");
}

TEST_F(SendTool, TreeWithAPeerThatDiesMidCrawl)
{
    ChildProcess& dying = StartPeer(
        std::string(kScenario) + "fault exit PGET InternalName View[1] Window[0]\n", "dying");
    ChildProcess& after = StartPeer("app \"After\"\nwindow \"W\"\n", "after");
    Outcome run = Send({"--tree"});
    EXPECT_TRUE(run.status.exited && run.status.code == 3) << run.status.Describe();
    // What was learnt before it died stays, and the place where it died is marked; how much
    // was learnt depends on which requests were in flight. The next application is walked as
    // usual.
    const std::string head = Pid(dying) + " \"Tree Peer\"\n  Window:index:0 \"Main\"\n";
    const std::string tail = Pid(after) + " \"After\"\n  Window:index:0 \"W\"\n";
    ASSERT_GE(run.out.size(), head.size() + tail.size()) << run.out;
    EXPECT_EQ(run.out.substr(0, head.size()), head) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail) << run.out;
    // Gone at once, or timed out when its exit takes longer than the reply time-out (as it can
    // in a sanitizer build).
    const bool gone =
        run.out.find("\u2026 (incomplete: the application has gone)\n") != std::string::npos;
    EXPECT_TRUE(gone || run.out.find(kNoResponse) != std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("View:index:1"), std::string::npos) << run.out;
    const std::string prefix = "vantrel-send: the outline of process " + Pid(dying) +
                               " is marked: incomplete: the application ";
    EXPECT_EQ(run.err.substr(0, prefix.size()), prefix) << run.err;
}

TEST_F(SendTool, TreeStopsAtItsDepthLimit)
{
    // The walk in this process, with a limit low enough for a scenario.
    ChildProcess& peer = StartPeer(kScenario);
    TreeLimits limits;
    limits.maxViewDepth = 2;
    std::vector<AppWalk> walks = WalkApplications({peer.Pid()}, 1000000, limits);
    ASSERT_EQ(walks.size(), 1u);
    ASSERT_TRUE(walks[0].named);
    EXPECT_EQ(walks[0].tree.firstMark,
              "truncated: views deeper than 2 levels below a window are left out");
    EXPECT_EQ(TreeText({walks[0].tree}),
              Pid(peer) + " \"Tree Peer\"\n"
                          "  Window:index:0 \"Main\"\n"
                          "    View:index:0 \"Editor\"\n"
                          "      View:index:0 \"Inner\"\n"
                          "        \u2026 (truncated: views deeper than 2 levels below a window "
                          "are left out)\n"
                          "    View:index:1 \"Status\"\n"
                          "  Window:index:1 \"Second\"\n"
                          "    View:index:0 \"Only\"\n");
    limits.maxViewDepth = 3;
    walks = WalkApplications({peer.Pid()}, 1000000, limits);
    ASSERT_EQ(walks.size(), 1u);
    EXPECT_EQ(walks[0].tree.firstMark, "");
}

TEST_F(SendTool, TreeWithNoApplicationAndAnUnreadableRegistry)
{
    Outcome run = Send({"--tree"});
    EXPECT_TRUE(run.status.Ok()) << run.err;
    EXPECT_EQ(run.out, "");
    run = Send({"--tree", "--json"});
    EXPECT_TRUE(run.status.Ok()) << run.err;
    EXPECT_EQ(nlohmann::json::parse(run.out, nullptr, false),
              nlohmann::json::parse(R"({"applications": []})"));

    // A runtime directory open to others is refused, and the failure says so.
    StartPeer("app \"Peer\"\n");
    ASSERT_EQ(chmod(fDir.PlatformDir().c_str(), 0755), 0);
    run = Send({"--tree"});
    EXPECT_TRUE(run.status.exited && run.status.code == 1) << run.status.Describe();
    EXPECT_EQ(run.err, "vantrel-send: cannot list the running applications in " +
                           fDir.PlatformDir() + ": " + zyl::StatusText(zyl::kErrNotAllowed) + "\n");
    run = Send({"Peer", "get", "Name"});
    EXPECT_TRUE(run.status.exited && run.status.code == 1) << run.status.Describe();
    EXPECT_EQ(run.err, "vantrel-send: cannot list the running applications in " +
                           fDir.PlatformDir() + ": " + zyl::StatusText(zyl::kErrNotAllowed) + "\n");
    ASSERT_EQ(chmod(fDir.PlatformDir().c_str(), 0700), 0);
}

}  // namespace
}  // namespace send_test
