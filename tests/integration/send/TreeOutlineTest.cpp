// vantrel-send --tree with the outline request, against the sample application, which lists
// the outline suite: the outline is the one the crawl's requests give, node by node, whatever
// the bounds and however little each reply holds; an application that does not list the
// suite is walked node by node.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "SendToolFixture.h"
#include "Tree.h"
#include "TreeWalk.h"

namespace send_test {
namespace {

using zyl::test::ChildProcess;

std::string Walked(pid_t pid, const TreeLimits& limits, TreeRequests requests, bool expectOutline)
{
    std::vector<AppWalk> walks = WalkApplications({pid}, 1000000, limits, requests);
    EXPECT_EQ(walks.size(), 1u);
    if (walks.size() != 1)
        return "";
    EXPECT_TRUE(walks[0].named);
    EXPECT_EQ(walks[0].usedOutline, expectOutline);
    return TreeText({walks[0].tree});
}

TEST_F(SendTool, TreeFromOutlinesEqualsTheWalkNodeByNode)
{
    ChildProcess& demo = StartDemo();
    struct Case {
        const char* what;
        TreeLimits limits;
    };
    std::vector<Case> cases(6);
    cases[0].what = "the bounds as they are";
    cases[1].what = "one level per reply";
    cases[1].limits.outlineDepth = 1;
    cases[2].what = "three nodes per reply";
    cases[2].limits.outlineLimit = 3;
    cases[3].what = "one node per reply and one level";
    cases[3].limits.outlineLimit = 1;
    cases[3].limits.outlineDepth = 1;
    cases[4].what = "two children listed per object";
    cases[4].limits.maxChildren = 2;
    cases[5].what = "views one level below a window, few nodes per reply";
    cases[5].limits.maxViewDepth = 1;
    cases[5].limits.outlineLimit = 4;
    const std::string full = Walked(demo.Pid(), TreeLimits(), TreeRequests::kPerNode, false);
    EXPECT_NE(full.find("    View:index:0 \"Main\"\n      View:index:0 \"Counter\"\n"),
              std::string::npos)
        << full;
    for (const Case& c : cases) {
        const std::string perNode = Walked(demo.Pid(), c.limits, TreeRequests::kPerNode, false);
        EXPECT_EQ(Walked(demo.Pid(), c.limits, TreeRequests::kOutlineWhereListed, true), perNode)
            << c.what;
    }
    // The bounds did cut something where they are low.
    EXPECT_NE(Walked(demo.Pid(), cases[4].limits, TreeRequests::kPerNode, false)
                  .find("(truncated: 3 views, the first 2 listed)"),
              std::string::npos);

    // vantrel-send itself prints the same.
    Outcome run = Send({"--tree"});
    EXPECT_TRUE(run.status.Ok()) << run.status.Describe() << "\n" << run.err;
    EXPECT_EQ(run.out, full);
}

TEST_F(SendTool, TreeOfAnApplicationWithoutTheOutlineSuiteIsWalkedNodeByNode)
{
    ChildProcess& peer = StartPeer("app \"Plain\"\nwindow \"W\"\n  view \"V\"\n");
    EXPECT_EQ(Walked(peer.Pid(), TreeLimits(), TreeRequests::kOutlineWhereListed, false),
              std::to_string(peer.Pid()) + " \"Plain\"\n  Window:index:0 \"W\"\n"
                                           "    View:index:0 \"V\"\n");
    EXPECT_EQ(Log().find("Outline"), std::string::npos) << Log();
}

}  // namespace
}  // namespace send_test

namespace send_test {
namespace {

// Starts outline-fixture in `mode` and waits until it is registered.
::testing::AssertionResult StartFixture(zyl::test::ChildProcess* fixture, const char* mode)
{
    ::testing::AssertionResult started =
        fixture->Start(zyl::test::BinaryPath("outline-fixture"), {mode});
    if (!started)
        return started;
    return fixture->WaitForOutput("ready\n", kStartDeadline);
}

size_t OutlineRequests(const zyl::test::ChildProcess& fixture)
{
    const std::string out = fixture.Stdout();
    size_t requests = 0;
    for (size_t at = out.find("request: Outline"); at != std::string::npos;
         at = out.find("request: Outline", at + 1))
        ++requests;
    return requests;
}

TEST_F(SendTool, TreeOfASheetThatListsNoneOfItsCellsAsksForThemOnce)
{
    zyl::test::ChildProcess fixture;
    ASSERT_TRUE(StartFixture(&fixture, "sheet"));
    Outcome run = Send({"--tree", std::to_string(fixture.Pid())});
    EXPECT_TRUE(run.status.exited && run.status.code == 3) << run.status.Describe();
    EXPECT_EQ(run.out, std::to_string(fixture.Pid()) +
                           " \"Sheets\"\n"
                           "  Window:index:0 \"Book\"\n"
                           "    View:index:0 \"Sheet\"\n"
                           "      \u2026 (truncated: 2147483647 views, none listed by the "
                           "application)\n");
    // The application, then the sheet on its own: never a request per cell.
    EXPECT_EQ(fixture.Stdout(), "ready\nrequest: Outline 64 100000\n"
                                "request: Outline 63 99999 View Window\n");
    fixture.Stop(kRunDeadline);
}

TEST_F(SendTool, TreeOfAnApplicationWhoseOutlinesLieStaysWithinItsBounds)
{
    zyl::test::ChildProcess fixture;
    ASSERT_TRUE(StartFixture(&fixture, "lying"));
    TreeLimits limits;
    limits.maxNodes = 30;
    std::vector<AppWalk> walks = WalkApplications({fixture.Pid()}, 1000000, limits);
    ASSERT_EQ(walks.size(), 1u);
    ASSERT_TRUE(walks[0].usedOutline);
    const std::string text = TreeText({walks[0].tree});
    // Each object keeps the 3 children it claims of the 50 listed, and the walk ends at the
    // bound on objects, each request asking for no more than is left of it.
    size_t objects = 0;
    for (size_t at = text.find("\"liar\"\n"); at != std::string::npos;
         at = text.find("\"liar\"\n", at + 1))
        ++objects;
    EXPECT_EQ(objects, 30u) << text;
    EXPECT_EQ(text.find("View:index:3"), std::string::npos) << text;
    EXPECT_NE(text.find("(truncated: the outline of an application is limited to 30 objects)"),
              std::string::npos)
        << text;
    EXPECT_LE(OutlineRequests(fixture), 31u) << fixture.Stdout();
    fixture.Stop(kRunDeadline);
}

TEST_F(SendTool, TreeOfAnApplicationThatCouldNotReadItsOutlineInTimeSaysWhy)
{
    // An application whose own outline is marked incomplete: busy (still at work when its time
    // ran out) or halted (it stopped answering). Either is an incomplete outline (exit 3); the
    // mark and the note on standard error say which.
    struct Case {
        const char* mode;
        const char* mark;
    };
    for (const Case& c : {Case{"busy", "incomplete: the application is busy"},
                          Case{"halted", "incomplete: the application does not respond"}}) {
        SCOPED_TRACE(c.mode);
        zyl::test::ChildProcess fixture;
        ASSERT_TRUE(StartFixture(&fixture, c.mode));
        const std::string pid = std::to_string(fixture.Pid());
        Outcome run = Send({"--tree", pid});
        EXPECT_TRUE(run.status.exited && run.status.code == 3) << run.status.Describe();
        EXPECT_EQ(run.out, pid + " \"Sheets\"\n  \u2026 (" + c.mark + ")\n");
        EXPECT_EQ(run.err,
                  "vantrel-send: the outline of process " + pid + " is marked: " + c.mark + "\n");
        Outcome json = Send({"--json", "--tree", pid});
        EXPECT_TRUE(json.status.exited && json.status.code == 3) << json.status.Describe();
        const nlohmann::json doc = nlohmann::json::parse(json.out, nullptr, false);
        ASSERT_FALSE(doc.is_discarded()) << json.out;
        EXPECT_EQ(doc["applications"][0]["mark"], c.mark) << json.out;
        fixture.Stop(kRunDeadline);
    }
}

}  // namespace
}  // namespace send_test
