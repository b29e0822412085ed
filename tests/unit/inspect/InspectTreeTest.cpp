// The Inspector's tree model: applications coming and going, children made from counts and
// from outline replies, the specifier path of every node, and the rows a search shows.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "InspectTree.h"
#include "messaging/Message.h"

namespace {

using namespace zyl::vantrel;

using zyl::Message;

// Drives InspectTree through its updates and reads the result back as nodes, paths and rows.
// SetApplications comes first, since the other updates need the id ApplicationOf gives for a pid;
// children then come from MakeChildren or ApplyOutline, and details from ApplyFacts. Outline packs
// a list of these nodes, parents before children, into a reply message, and Names flattens the
// shown rows to indented text. Each test has its own tree.
struct OutlineNode {
    const char* name;
    const char* kind;
    int32_t level;
    int32_t count;
    bool complete = true;
};

// An 'OUTL' reply in the outline request's form.
Message Outline(const std::vector<OutlineNode>& nodes, bool truncated = false)
{
    Message outline(zyl::FourCC("OUTL"));
    // Values are appended in step, so the same position in each field describes the same node. The
    // tree relies on these equal lengths.
    for (const OutlineNode& n : nodes) {
        EXPECT_EQ(outline.AddString("name", n.name), zyl::kOk);
        EXPECT_EQ(outline.AddString("kind", n.kind), zyl::kOk);
        EXPECT_EQ(outline.AddInt32("level", n.level), zyl::kOk);
        EXPECT_EQ(outline.AddInt32("count", n.count), zyl::kOk);
        EXPECT_EQ(outline.AddBool("complete", n.complete), zyl::kOk);
    }
    EXPECT_EQ(outline.AddBool("truncated", truncated), zyl::kOk);
    return outline;
}

std::string Names(const InspectTree& tree, const std::string& filter = "")
{
    std::string text;
    // Two blanks per level make the nesting part of the compared text; only the first cell, the
    // shown name, is kept.
    for (const TreeRow& row : tree.ShownRows(filter))
        text += std::string(row.level * 2, ' ') + row.cells[0] + "\n";
    return text;
}

TEST(InspectTreeTest, ApplicationsFollowTheRegistry)
{
    InspectTree tree;
    // Only the ids of newly added applications are returned, not those of the whole list.
    EXPECT_EQ(tree.SetApplications({100, 200}).size(), 2U);
    const NodeId first = tree.ApplicationOf(100);
    // Id 0 stands for no node, so a pid that is not in the tree gives 0.
    ASSERT_NE(first, 0U);
    EXPECT_TRUE(tree.SetApplications({100, 200}).empty());  // nothing new
    const std::vector<NodeId> windows = tree.MakeChildren(first, 2);
    // Here 100 goes, 200 stays and 300 is new, so one id comes back. The windows made above show
    // that removal reaches below the application.
    const std::vector<NodeId> added = tree.SetApplications({200, 300});
    ASSERT_EQ(added.size(), 1U);
    EXPECT_EQ(tree.ApplicationOf(100), 0U);
    EXPECT_EQ(tree.Find(first), nullptr);  // gone with its subtree
    EXPECT_EQ(tree.Find(windows[1]), nullptr);
    EXPECT_EQ(tree.Find(added[0])->pid, 300);
    EXPECT_EQ(tree.Applications().size(), 2U);
}

TEST(InspectTreeTest, EveryNodesPathIsDerivedFromItsPlace)
{
    InspectTree tree;
    (void)tree.SetApplications({42});
    const NodeId app = tree.ApplicationOf(42);
    const std::vector<NodeId> windows = tree.MakeChildren(app, 3);
    const std::vector<NodeId> views = tree.MakeChildren(windows[2], 2);
    const std::vector<NodeId> inner = tree.MakeChildren(views[1], 4);
    // An application has no specifier rows: they start with its windows.
    EXPECT_TRUE(tree.Rows(app).empty());
    EXPECT_EQ(tree.PathText(windows[2]), "Window:index:2");
    // The first level is Window and deeper ones are View, each with its zero-based place among its
    // siblings.
    EXPECT_EQ(tree.PathText(inner[3]), "Window:index:2 / View:index:1 / View:index:3");
    const std::vector<SpecifierRow> rows = tree.Rows(inner[3]);
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0].property, "Window");
    EXPECT_EQ(rows[0].kind, 2U);
    EXPECT_EQ(rows[1].property, "View");
    EXPECT_EQ(rows[2].value, "3");
    // Counting a node again replaces its children.
    (void)tree.MakeChildren(windows[2], 1);
    // A node two levels below the recounted window is gone as well, so ids from before a recount
    // may no longer be found.
    EXPECT_EQ(tree.Find(inner[0]), nullptr);
    EXPECT_EQ(tree.Find(windows[2])->children.size(), 1U);
}

TEST(InspectTreeTest, AnOutlineReplyFillsTheSubtreeAndLeavesCutNodesToLoad)
{
    InspectTree tree;
    (void)tree.SetApplications({7});
    const NodeId app = tree.ApplicationOf(7);
    // Levels alone give the nesting: a node belongs to the nearest earlier one that is a level
    // higher. Counter claims three children but no level 3 node follows, and that difference marks
    // it as cut.
    ASSERT_EQ(tree.ApplyOutline(app, Outline({
                                         {"demo", "application", 0, 2},
                                         {"Main", "window", 1, 2},
                                         {"Counter", "box", 2, 3},  // its views were cut
                                         {"", "text-control", 2, 0},
                                         {"Notes", "window", 1, 1, false},  // could not be read
                                     })),
              zyl::kOk);
    const InspectNode* root = tree.Find(app);
    ASSERT_EQ(root->children.size(), 2U);
    const InspectNode* main = tree.Find(root->children[0]);
    EXPECT_EQ(main->name, "Main");
    EXPECT_TRUE(main->childrenLoaded);
    const InspectNode* counter = tree.Find(main->children[0]);
    EXPECT_EQ(counter->count, 3);
    EXPECT_FALSE(counter->childrenLoaded);
    EXPECT_TRUE(counter->complete);
    const InspectNode* nameless = tree.Find(main->children[1]);
    EXPECT_EQ(InspectTree::ShownName(*nameless), "(text-control)");
    // The path uses the place, not the name, so a nameless node can still be addressed.
    EXPECT_EQ(tree.PathText(nameless->id), "Window:index:0 / View:index:1");
    const InspectNode* notes = tree.Find(root->children[1]);
    // Notes has no children in the reply either, yet the list of nodes left to load below holds
    // Counter alone.
    EXPECT_FALSE(notes->complete);
    // Expanding what the reply cut is what is left to load.
    EXPECT_EQ(tree.Unloaded(10), std::vector<NodeId>{counter->id});

    tree.Find(app)->expanded = true;
    tree.Find(main->id)->expanded = true;
    const std::vector<TreeRow> rows = tree.ShownRows("");
    // The application, its two windows and the two views in Main. Notes is collapsed but shows
    // because its parent is expanded.
    ASSERT_EQ(rows.size(), 5U);
    EXPECT_EQ(rows[0].cells[0], "7  demo");
    EXPECT_EQ(rows[2].cells, (std::vector<std::string>{"Counter", "box", "3", ""}));
    // The count decides, not the children present: Counter has three still to load, the nameless
    // view has none.
    EXPECT_TRUE(rows[2].expandable);
    EXPECT_FALSE(rows[3].expandable);
    EXPECT_EQ(rows[4].cells[2], "1 (incomplete)");
}

TEST(InspectTreeTest, AMalformedOutlineChangesNothing)
{
    InspectTree tree;
    (void)tree.SetApplications({7});
    const NodeId app = tree.ApplicationOf(7);
    (void)tree.MakeChildren(app, 1);
    // A level that skips one, a first node that is not the object, fields of unequal length.
    EXPECT_EQ(tree.ApplyOutline(app, Outline({{"a", "application", 0, 1}, {"v", "view", 2, 0}})),
              zyl::kErrBadData);
    EXPECT_EQ(tree.ApplyOutline(app, Outline({{"w", "window", 1, 0}})), zyl::kErrBadData);
    // Starts from a valid single node, then adds a second name and level but no second kind, count
    // or complete value.
    Message uneven = Outline({{"a", "application", 0, 0}});
    ASSERT_EQ(uneven.AddString("name", "extra"), zyl::kOk);
    ASSERT_EQ(uneven.AddInt32("level", 1), zyl::kOk);
    EXPECT_EQ(tree.ApplyOutline(app, uneven), zyl::kErrBadData);
    // The child made beforehand is still there, so a refused reply leaves the old subtree in
    // place.
    EXPECT_EQ(tree.Find(app)->children.size(), 1U);
}

TEST(InspectTreeTest, ASearchShowsEveryLoadedMatchWithItsAncestors)
{
    InspectTree tree;
    (void)tree.SetApplications({7, 8});
    ASSERT_EQ(tree.ApplyOutline(tree.ApplicationOf(7), Outline({
                                                           {"demo", "application", 0, 2},
                                                           {"Main", "window", 1, 2},
                                                           {"Beep", "button", 2, 0},
                                                           {"Log", "text-view", 2, 0},
                                                           {"Notes", "window", 1, 1},
                                                           {"Add", "button", 2, 0},
                                                       })),
              zyl::kOk);
    ASSERT_EQ(tree.ApplyOutline(tree.ApplicationOf(8), Outline({{"other", "application", 0, 0}})),
              zyl::kOk);
    // Nothing is expanded: without a search only the applications show.
    EXPECT_EQ(Names(tree), "7  demo\n8  other\n");
    // By kind, letters of either case alike, through collapsed nodes.
    EXPECT_EQ(Names(tree, "BUTTON"), "7  demo\n  Main\n    Beep\n  Notes\n    Add\n");
    // The match brings in its ancestors but not its siblings: Beep and Notes drop out, and so does
    // the second application.
    EXPECT_EQ(Names(tree, "log"), "7  demo\n  Main\n    Log\n");
    EXPECT_EQ(Names(tree, "nothing like it"), "");
}

TEST(InspectTreeTest, ANamelessNodeShowsItsKindAndItsLabel)
{
    InspectTree tree;
    (void)tree.SetApplications({7});
    const NodeId window = tree.MakeChildren(tree.ApplicationOf(7), 1)[0];
    NodeFacts facts;
    facts.kind = "control";
    facts.label = "Beep";
    facts.count = 0;
    tree.ApplyFacts(window, facts);
    EXPECT_EQ(InspectTree::ShownName(*tree.Find(window)), "(control) \"Beep\"");
    // Facts replace the earlier ones, so an empty label removes the one shown before.
    facts.label.clear();
    tree.ApplyFacts(window, facts);
    EXPECT_EQ(InspectTree::ShownName(*tree.Find(window)), "(control)");
    // The kind is still set, but a name takes its place in the shown text.
    facts.name = "Named";
    tree.ApplyFacts(window, facts);
    EXPECT_EQ(InspectTree::ShownName(*tree.Find(window)), "Named");
}

TEST(InspectTreeTest, HealthShowsTheReplyTimeAndAHungApplication)
{
    struct Case {
        AppHealth health;
        const char* text;
    };
    // Times are in microseconds, and -1 means none was measured. 350 is shown in milliseconds with
    // one decimal, 42000 with none, and 1000400 in seconds once the application counts as hung.
    const Case cases[] = {
        {{-1, false, false}, ""},
        {{350, false, false}, "0.3 ms"},
        {{42000, false, false}, "42 ms"},
        {{1000400, true, false}, "not answering (1.0 s)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InspectTree::TimeText(c.health), c.text);

    InspectTree tree;
    (void)tree.SetApplications({9});
    const NodeId app = tree.ApplicationOf(9);
    NodeFacts facts;
    // A timed-out status is enough to mark the application as hung; the elapsed 1000000
    // microseconds become the 1.0 s in the last cell, followed by the status text.
    facts.status = zyl::kErrTimedOut;
    facts.elapsedUs = 1000000;
    tree.ApplyFacts(app, facts);
    const std::vector<TreeRow> rows = tree.ShownRows("");
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].cells[3], "not answering (1.0 s); Timed out");
    // No count was read, so the cell holds the word alone, without a number or parentheses.
    EXPECT_EQ(rows[0].cells[2], "incomplete");
}

}  // namespace
