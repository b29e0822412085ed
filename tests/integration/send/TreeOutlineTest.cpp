// vantrel-send --tree with the outline request, against the sample application, which lists
// the outline suite: the outline is the one the crawl's requests give, node by node, whatever
// the bounds and however little each reply holds; an application that does not list the
// suite is walked node by node.
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
