// The Inspector against real processes: the sample application, the scripted peer (a hung
// one too) and vantrel-inspect itself, run headless and read through the protocol it answers
// like every platform application.
#include <chrono>
#include <cstdlib>
#include <list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommandLine.h"
#include "InspectTree.h"
#include "InspectorLauncher.h"
#include "Probe.h"
#include "PropertyList.h"
#include "ScreenFrame.h"
#include "interface/ListItem.h"
#include "interface/OutlineListView.h"
#include "messaging/AppRegistry.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"
#include "testsupport/TestSupport.h"

namespace {

using namespace zyl::vantrel;

using namespace std::chrono_literals;
using zyl::Message;
using zyl::test::ChildProcess;
using zyl::test::Deadline;

// Limit for a whole stage, such as a start, an exit or a polled condition. It is ten times
// kTimeoutUs, so a poll can outlast several requests that each run into their own limit.
constexpr auto kStart = 10s;
// One second in microseconds, the unit the request functions take. Ask and the direct SendMessage
// calls pass it for both time limits of a request.
constexpr int64_t kTimeoutUs = 1000000;

// Each test gets a fresh fixture with its own runtime directory and child list. The Start helpers
// add a process, wait until it is usable and return a reference into that list.
class InspectProcessTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no process is started without a
    // usable runtime directory.
    void SetUp() override { ASSERT_TRUE(fRuntime.Ok()) << fRuntime.Error(); }

    // Waits twice, because a registered application need not have its windows yet, and the tests
    // address them by index. The checks are EXPECT and not ASSERT since the function returns a
    // reference and ASSERT needs a void function; a failed start is recorded and the test goes on.
    ChildProcess& StartDemo()
    {
        fChildren.emplace_back();
        ChildProcess& demo = fChildren.back();
        EXPECT_TRUE(
            demo.Start(zyl::test::BinaryPath("vantrel-demo"), {}, {{"ZYL_DISPLAY", "headless"}}));
        EXPECT_TRUE(zyl::test::WaitForApp(demo.Pid(), kStart));
        // The empty path addresses the application itself, whose count is its number of windows.
        EXPECT_TRUE(zyl::test::Eventually(
            [&] { return DescribeNode(demo.Pid(), {}, kTimeoutUs).count == 2; },
            "the demo's two windows", kStart));
        return demo;
    }

    // The scenario file is numbered by the list size after the new entry is added, which keeps the
    // names apart within a test. With the demo started first, the first peer reads peer2.scn, and
    // one started after the Inspector reads peer4.scn.
    ChildProcess& StartPeer(const std::string& scenario)
    {
        fChildren.emplace_back();
        ChildProcess& peer = fChildren.back();
        EXPECT_TRUE(zyl::test::StartScenarioPeer(
            &peer, fRuntime.File("peer" + std::to_string(fChildren.size()) + ".scn"), scenario, {},
            kStart));
        return peer;
    }

    // Waits for registration only. The tree and the start object are filled in later, so the tests
    // have to poll for them with Eventually.
    ChildProcess& StartInspector(const std::vector<std::string>& args)
    {
        fChildren.emplace_back();
        ChildProcess& inspector = fChildren.back();
        EXPECT_TRUE(inspector.Start(zyl::test::BinaryPath("vantrel-inspect"), args,
                                    {{"ZYL_DISPLAY", "headless"}}));
        EXPECT_TRUE(zyl::test::WaitForApp(inspector.Pid(), kStart));
        return inspector;
    }

    // A value of one of the Inspector's views, reached by names below its window.
    static bool Ask(pid_t pid, const std::vector<std::string>& views, uint32_t command,
                    const std::string& property, Message* reply, int64_t timeoutUs = kTimeoutUs)
    {
        // The number in a row is the specifier's form: 2 goes with an index and 6 with a name, as
        // "Window:index:0" and "View:name:NoteList" do on the command line; 1 has no value. The
        // list runs from the outermost object inwards.
        std::vector<SpecifierRow> rows{{"Window", 2, "0"}};
        for (const std::string& view : views)
            rows.push_back({"View", 6, view});
        Message msg;
        // A request that cannot be built is never sent, and the reply stays as it was. True from
        // this function means only that SendMessage succeeded, so TreeRows and Text still check
        // the result field themselves.
        if (!BuildRequest(command, rows, property, &msg, nullptr))
            return false;
        return zyl::Messenger(pid).SendMessage(msg, reply, timeoutUs, timeoutUs) == zyl::kOk;
    }

    // Every row of the Inspector's tree, as its cells' text.
    static std::vector<std::string> TreeRows(pid_t inspector)
    {
        const std::vector<std::string> tree = {"split", "TreePane", "Tree"};
        std::vector<std::string> rows;
        Message reply;
        int32_t count = 0;
        // A failed count gives an empty list and no test failure, so a caller inside Eventually
        // simply asks again.
        if (!Ask(inspector, tree, zyl::kCountProperties, "Item", &reply) ||
            reply.FindInt32(zyl::kResultField, &count) != zyl::kOk)
            return rows;
        // Every row costs a request of its own, so the tree may change between two of them. A row
        // that cannot be read is left out, and positions in the result then no longer match the
        // item indexes.
        for (int32_t i = 0; i < count; ++i) {
            std::vector<SpecifierRow> path{{"Window", 2, "0"},
                                           {"View", 6, "split"},
                                           {"View", 6, "TreePane"},
                                           {"View", 6, "Tree"},
                                           {"Item", 2, std::to_string(i)}};
            Message msg;
            std::string text;
            if (BuildRequest(zyl::kGetProperty, path, "", &msg, nullptr) &&
                zyl::Messenger(inspector).SendMessage(msg, &reply, kTimeoutUs, kTimeoutUs) ==
                    zyl::kOk &&
                reply.FindString(zyl::kResultField, &text) == zyl::kOk)
                rows.push_back(text);
        }
        return rows;
    }

    // A failed request and an empty property both come back as "". Compare with a text that is not
    // empty when the answer itself matters.
    static std::string Text(pid_t inspector, const std::vector<std::string>& views,
                            const char* property)
    {
        Message reply;
        std::string text;
        if (Ask(inspector, views, zyl::kGetProperty, property, &reply))
            (void)reply.FindString(zyl::kResultField, &text);
        return text;
    }

    // The newline after each row lets a search be tied to a row's start: "\nNew\t" finds a row
    // whose first cell is New and not one that merely ends in it. The first row has no newline
    // before it and cannot be found that way.
    static std::string Joined(const std::vector<std::string>& rows)
    {
        std::string all;
        for (const std::string& row : rows)
            all += row + "\n";
        return all;
    }

    // Declared before fChildren and therefore destroyed after it, so the directory object outlives
    // the process objects.
    zyl::test::TempRuntimeDir fRuntime;
    // A list, because the helpers hand out references to its elements and tests keep several at
    // once. A vector could move its elements when the next process is added and leave those
    // references dangling.
    std::list<ChildProcess> fChildren;
};

// Walks down one branch of the demo a level at a time, from application to window, counter box and
// button, adding one row to the path at each step. It then repeats some nodes without suites and
// asks for the details separately.
TEST_F(InspectProcessTest, NodesOfTheSampleApplicationAreDescribedWithKindAndCount)
{
    ChildProcess& demo = StartDemo();
    const NodeFacts app = DescribeNode(demo.Pid(), {}, kTimeoutUs);
    EXPECT_EQ(app.status, zyl::kOk);
    EXPECT_EQ(app.name, "vantrel-demo");
    EXPECT_EQ(app.count, 2);
    const NodeFacts window = DescribeNode(demo.Pid(), {{"Window", 2, "0"}}, kTimeoutUs);
    EXPECT_EQ(window.name, "Vantrel Demo");
    EXPECT_EQ(window.kind, "window");
    EXPECT_EQ(window.count, 1);
    const NodeFacts counter = DescribeNode(
        demo.Pid(), {{"Window", 2, "0"}, {"View", 2, "0"}, {"View", 2, "0"}}, kTimeoutUs);
    EXPECT_EQ(counter.name, "Counter");
    EXPECT_EQ(counter.kind, "box");
    EXPECT_EQ(counter.count, 3);
    const NodeFacts beep = DescribeNode(
        demo.Pid(), {{"Window", 2, "0"}, {"View", 2, "0"}, {"View", 2, "0"}, {"View", 2, "0"}},
        kTimeoutUs);
    EXPECT_EQ(beep.name, "Beep");
    EXPECT_EQ(beep.kind, "control");  // a button's most derived suite
    EXPECT_EQ(beep.count, 0);
    // No such window: the first request is refused, and the node says so.
    const NodeFacts none = DescribeNode(demo.Pid(), {{"Window", 2, "9"}}, kTimeoutUs);
    EXPECT_EQ(none.status, zyl::kErrBadIndex);
    EXPECT_EQ(none.kind, "");
    // -1 stands for a count that was never obtained, unlike the 0 of the Beep button, which is a
    // real answer: no children.
    EXPECT_EQ(none.count, -1);

    // Without the suites, as the tree is loaded below an application: name and count only,
    // and an object that is not there is still told by the refusal of its name.
    struct Case {
        std::vector<SpecifierRow> rows;
        zyl::status_t status;
        std::string name;
        int32_t count;
    };
    // The last two cases fail at different depths: window 9 is missing at the first step, while
    // view 7 is missing below a window that exists and holds one view.
    const Case cases[] = {
        {{{"Window", 2, "0"}}, zyl::kOk, "Vantrel Demo", 1},
        {{{"Window", 2, "0"}, {"View", 2, "0"}, {"View", 2, "0"}}, zyl::kOk, "Counter", 3},
        {{{"Window", 2, "9"}}, zyl::kErrBadIndex, "", -1},
        {{{"Window", 2, "0"}, {"View", 2, "7"}}, zyl::kErrBadIndex, "", -1},
    };
    for (const Case& c : cases) {
        const NodeFacts facts = DescribeNode(demo.Pid(), c.rows, kTimeoutUs, false);
        EXPECT_EQ(facts.status, c.status) << c.name;
        EXPECT_EQ(facts.name, c.name);
        EXPECT_EQ(facts.count, c.count) << c.name;
        EXPECT_EQ(facts.kind, "") << c.name;  // not asked
    }
    // What follows the tree: the kind, and a nameless node's label.
    const NodeDetails details = DescribeDetails(
        demo.Pid(), {{"Window", 2, "0"}, {"View", 2, "0"}, {"View", 2, "0"}, {"View", 2, "0"}},
        true, true, kTimeoutUs);
    EXPECT_EQ(details.status, zyl::kOk);
    EXPECT_EQ(details.kind, "control");
    EXPECT_EQ(details.label, "Beep");
}

// Follows the steps that fill a property list: the suites reply is turned into rows, then
// FetchValues completes those rows with values from the same object.
TEST_F(InspectProcessTest, PropertiesComeWithTheirValuesAndTheFrameOnScreen)
{
    ChildProcess& demo = StartDemo();
    const std::vector<SpecifierRow> main = {{"Window", 2, "0"}, {"View", 2, "0"}};
    Message suitesMsg;
    Message suites;
    ASSERT_TRUE(BuildRequest(zyl::kGetSupportedSuites, main, "", &suitesMsg, nullptr));
    ASSERT_EQ(zyl::Messenger(demo.Pid()).SendMessage(suitesMsg, &suites, kTimeoutUs, kTimeoutUs),
              zyl::kOk);
    std::vector<PropertyRow> rows = PropertiesFromSuites(suites);
    FetchValues(demo.Pid(), main, kTimeoutUs, &rows);
    // Returns a pointer into rows, or null for an unknown name. That is why an ASSERT_NE precedes
    // every use, and why rows must not change while a pointer is held.
    auto find = [&](const std::string& name) -> const PropertyRow* {
        for (const PropertyRow& row : rows) {
            if (row.name == name)
                return &row;
        }
        return nullptr;
    };
    ASSERT_NE(find("InternalName"), nullptr);
    EXPECT_EQ(find("InternalName")->value, "\"Main\"");
    ASSERT_NE(find("Frame"), nullptr);
    // The literal is split because a hex escape takes every hex digit that follows: joined,
    // \x97320 would be read as one oversized escape. The two bytes C3 97 are the multiplication
    // sign in UTF-8.
    EXPECT_EQ(find("Frame")->value, "(0, 0, 400, 320) 400\xC3\x97"
                                    "320");
    ASSERT_NE(find("View"), nullptr);
    // Views are counted here and not read as a value, so the row shows how many there are.
    EXPECT_EQ(find("View")->value, "count 5");
    ASSERT_NE(find("Messenger"), nullptr);
    // rfind with position 0 can match only at the very start, which makes this a prefix test.
    // Whatever follows the pid is left open and printed on failure.
    EXPECT_EQ(find("Messenger")->value.rfind("messenger pid " + std::to_string(demo.Pid()), 0), 0U)
        << find("Messenger")->value;

    // The counter's "Beep" button sits inside the window's content at the counter's corner.
    zyl::Rect windowFrame;
    zyl::Rect counterFrame;
    zyl::Rect beepFrame;
    Message msg;
    Message reply;
    // ASSERT inside the lambda leaves only the lambda, not the test, so after a failure the later
    // comparison runs with an unfilled rectangle. msg and reply are shared by all calls and hold
    // the latest request.
    auto frameOf = [&](const std::vector<SpecifierRow>& path, zyl::Rect* r) {
        ASSERT_TRUE(BuildRequest(zyl::kGetProperty, path, "Frame", &msg, nullptr));
        ASSERT_EQ(zyl::Messenger(demo.Pid()).SendMessage(msg, &reply, kTimeoutUs, kTimeoutUs),
                  zyl::kOk);
        ASSERT_EQ(reply.FindRect(zyl::kResultField, r), zyl::kOk);
    };
    frameOf({{"Window", 2, "0"}}, &windowFrame);
    frameOf({{"Window", 2, "0"}, {"View", 2, "0"}, {"View", 2, "0"}}, &counterFrame);
    const std::vector<SpecifierRow> beep = {
        {"Window", 2, "0"}, {"View", 2, "0"}, {"View", 2, "0"}, {"View", 2, "0"}};
    frameOf(beep, &beepFrame);
    zyl::Rect screen;
    ASSERT_TRUE(ScreenFrameOf(demo.Pid(), beep, kTimeoutUs, &screen));
    // Each frame is relative to its parent, so the corners add up along the path. The main view
    // between window and counter is left out of the sum because its own frame starts at (0, 0), as
    // checked above.
    const float left = windowFrame.left + counterFrame.left + beepFrame.left;
    const float top = windowFrame.top + counterFrame.top + beepFrame.top;
    EXPECT_EQ(screen, zyl::Rect(left, top, left + beepFrame.Width(), top + beepFrame.Height()));
    EXPECT_FALSE(ScreenFrameOf(demo.Pid(), {}, kTimeoutUs, &screen));  // an application
}

TEST_F(InspectProcessTest, AHungApplicationTimesOutAndItsWindowsAreNotAskedFor)
{
    // The "silent" line leaves the peer running but not answering, so DescribeNode has to end by
    // its own limit, here 0.2 s, and not by a refusal.
    ChildProcess& peer = StartPeer("app \"Silent Peer\"\nwindow \"Unreachable\"\nsilent\n");
    const NodeFacts facts = DescribeNode(peer.Pid(), {}, 200000);
    EXPECT_EQ(facts.status, zyl::kErrTimedOut);
    EXPECT_GE(facts.elapsedUs, 200000);
    // One time-out, not one per request: the name and the count are not asked after it.
    EXPECT_LT(facts.elapsedUs, 2 * 200000 + 500000);
    EXPECT_EQ(facts.count, -1);
}

// vantrel-send is first run directly with hand-written arguments as the reference. Then each line
// from SendCommandLine goes through /bin/sh, and its reply must match that reference.
TEST_F(InspectProcessTest, TheCopiedLineRepeatsTheRequestInAShell)
{
    ChildProcess& demo = StartDemo();
    const std::vector<SpecifierRow> path = {
        {"Window", 6, "Demo Notes"}, {"View", 2, "0"}, {"View", 6, "NoteList"}};
    // Form 1 carries no value and appears on the command line as plain "Item": the items as a
    // whole, which is what a count asks for.
    const SpecifierRow item{"Item", 1, ""};
    std::vector<SpecifierRow> all = path;
    all.push_back(item);
    // Both forms of the composer: the whole path as rows, and the messenger the path resolves
    // to (copied with --at) with the row below it.
    struct Case {
        std::vector<SpecifierRow> rows;
        std::vector<SpecifierRow> at;
    };
    // Both cases reach the same list view. The first spells out all four rows; the second puts the
    // three outer ones into the messenger and leaves only Item as a row.
    const Case cases[] = {{all, {}}, {{item}, path}};
    ChildProcess direct;
    // These arguments reach the program without a shell, so the space in "Demo Notes" needs no
    // quoting. The generated line has to keep that name in one piece through the shell's word
    // splitting.
    ASSERT_TRUE(direct.Start(zyl::test::BinaryPath("vantrel-send"),
                             {std::to_string(demo.Pid()), "count", "Window:name:Demo Notes",
                              "View:index:0", "View:name:NoteList", "Item"}));
    ASSERT_TRUE(direct.WaitExit(kStart).has_value());
    // BinaryPath("") yields the directory with a trailing slash, which the substr below cuts off:
    // "/x/bin/" becomes "/x/bin". It goes first in PATH so that a program named without a
    // directory is found there.
    const std::string binaries = zyl::test::BinaryPath("");
    for (const Case& c : cases) {
        const std::string line =
            SendCommandLine(demo.Pid(), zyl::kCountProperties, c.rows, {}, false, c.at);
        ChildProcess shell;
        ASSERT_TRUE(
            shell.Start("/bin/sh", {"-c", line},
                        {{"PATH", binaries.substr(0, binaries.size() - 1) + ":/usr/bin:/bin"}}));
        const auto status = shell.WaitExit(kStart);
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(status->Ok()) << line << "\n" << shell.DescribeOutput();
        const std::string out = shell.Stdout();
        // The reply is the same count whichever way the object was reached.
        const std::string reply = out.substr(std::min(out.size(), out.rfind("Reply received")));
        // When the text is missing, rfind returns npos, and min lowers it to the string's size, so
        // substr gives "" and does not throw. Two empty strings would compare equal, which is why
        // "result = " is also required.
        const std::string expected = direct.Stdout().substr(
            std::min(direct.Stdout().size(), direct.Stdout().rfind("Reply received")));
        EXPECT_EQ(reply, expected) << line;
        EXPECT_NE(reply.find("result = "), std::string::npos) << out;
        // Only the form without --at spells out the same full path as the direct run, so only
        // there is the complete output compared, including what comes before the reply.
        if (c.at.empty()) {
            EXPECT_EQ(out, direct.Stdout());
        }
    }
}

TEST_F(InspectProcessTest, TheInspectorListsTheApplicationsAndOpensOnAGivenObject)
{
    ChildProcess& demo = StartDemo();
    ChildProcess& inspector = StartInspector(
        {std::to_string(demo.Pid()), "--at", "Window:index:1", "--at", "View:index:0"});
    // The start path is opened level by level, and its object selected.
    ASSERT_TRUE(zyl::test::Eventually(
        [&] {
            return Text(inspector.Pid(), {"split", "right", "ComposerPane", "Rows"}, "Text") ==
                   "Window:index:1\nView:index:0\n";
        },
        "the composer's rows to name the start object", kStart))
        << Text(inspector.Pid(), {"split", "right", "ComposerPane", "Rows"}, "Text");
    // Declared outside the lambda so that the rows of the last poll are still there for the
    // failure message and for the checks below.
    std::vector<std::string> rows;
    ASSERT_TRUE(zyl::test::Eventually(
        [&] {
            rows = TreeRows(inspector.Pid());
            // Cells are separated by tabs: name, kind, count. The match needs both kind and count,
            // so it cannot succeed on a row that has only its name so far.
            return Joined(rows).find("\tview\t4") != std::string::npos;
        },
        "the Notes view with its four children", kStart))
        << Joined(rows);
    const std::string all = Joined(rows);
    EXPECT_NE(all.find(std::to_string(demo.Pid()) + "  vantrel-demo\t"), std::string::npos) << all;
    EXPECT_NE(all.find("Vantrel Demo\twindow\t1"), std::string::npos) << all;
    EXPECT_NE(all.find("Demo Notes\twindow\t1"), std::string::npos) << all;
    EXPECT_NE(all.find("Notes\tview\t4"), std::string::npos) << all;
    // The Inspector does not list itself: asking itself would go through its own thread.
    EXPECT_EQ(all.find(std::to_string(inspector.Pid()) + "  "), std::string::npos) << all;
    // Polled separately, since the tree being complete does not say that the properties pane has
    // caught up. find returning 0 means the title begins with this text.
    EXPECT_TRUE(zyl::test::Eventually(
        [&] {
            return Text(inspector.Pid(), {"split", "right", "PropertiesPane", "PropertiesTitle"},
                        "Label")
                       .find("Properties of Notes") == 0;
        },
        "the properties pane's title", kStart));
}

// Runs a healthy and a hung application side by side. TreeRows asks the Inspector itself, so every
// successful poll also shows that its window still answers while the peer does not.
TEST_F(InspectProcessTest, AHungApplicationIsMarkedWhileTheWindowAnswers)
{
    ChildProcess& demo = StartDemo();
    ChildProcess& peer = StartPeer("app \"Silent Peer\"\nwindow \"Unreachable\"\nsilent\n");
    ChildProcess& inspector = StartInspector({});
    std::vector<std::string> rows;
    ASSERT_TRUE(zyl::test::Eventually(
        [&] {
            rows = TreeRows(inspector.Pid());
            const std::string all = Joined(rows);
            return all.find(std::to_string(peer.Pid()) + "  ") != std::string::npos &&
                   all.find("not answering") != std::string::npos &&
                   all.find("vantrel-demo\t") != std::string::npos;
        },
        "the hung peer marked and the demo listed", kStart))
        << Joined(rows);
    const std::string all = Joined(rows);
    EXPECT_NE(all.find("incomplete\tnot answering (1.0 s); Timed out"), std::string::npos) << all;

    // A new application appears while the window is open; an ended one goes.
    ChildProcess& second = StartPeer("app \"Late Peer\"\nwindow \"Late\"\n");
    // This peer has no "silent" line, so it answers and its name can show up in the tree. The
    // Inspector gets no prompt from the test, neither now nor when the peer is stopped.
    ASSERT_TRUE(zyl::test::Eventually(
        [&] { return Joined(TreeRows(inspector.Pid())).find("Late Peer") != std::string::npos; },
        "the late peer to appear", kStart));
    second.Stop(kStart);
    ASSERT_TRUE(zyl::test::Eventually(
        [&] { return Joined(TreeRows(inspector.Pid())).find("Late Peer") == std::string::npos; },
        "the late peer to go", kStart));
    (void)demo;
    EXPECT_EQ(inspector.Stop(kStart).exited, true) << inspector.DescribeOutput();
}

}  // namespace

namespace {

// The browser's key: its selected entry names the application, window and view; the Inspector
// started for it opens on that object, found by names, and says so in index form.
TEST_F(InspectProcessTest, TheBrowsersEntryOpensTheInspectorOnItsObject)
{
    ChildProcess& demo = StartDemo();
    // The outline is never attached to a window; it only holds the entries. The number after each
    // text is its level, and an entry belongs to the nearest one above it with a lower level.
    zyl::OutlineListView outline(zyl::Rect(0, 0, 100, 100), "ScriptView");
    outline.AddItem(new zyl::StringItem("vantrel-demo", 0));
    outline.AddItem(new zyl::StringItem("Vantrel Demo", 1));
    outline.AddItem(new zyl::StringItem("Demo Notes", 1));
    outline.AddItem(new zyl::StringItem("Notes", 2));
    EXPECT_TRUE(InspectorArguments(&outline).empty());  // nothing selected
    // Index 3 is Notes. Going up from there, its parent is Demo Notes and then vantrel-demo;
    // Vantrel Demo is on the same level as Demo Notes and is passed over. The application's name
    // comes last in the arguments, after "--".
    outline.Select(3);
    const std::vector<std::string> args = InspectorArguments(&outline);
    EXPECT_EQ(args, (std::vector<std::string>{"--at", "Window:name:Demo Notes", "--at",
                                              "View:name:Notes", "--", "vantrel-demo"}));
    // LaunchInspector takes arguments but no environment, so the setting is made in the test
    // process for the Inspector to inherit. StartInspector passes it to the child alone.
    setenv("ZYL_DISPLAY", "headless", 1);
    ASSERT_EQ(LaunchInspector(args), zyl::kOk);
    // The Inspector is nobody's child: it is found in the registry, and asked to quit.
    pid_t inspector = 0;
    ASSERT_TRUE(zyl::test::Eventually(
        [&] {
            std::vector<pid_t> pids;
            if (zyl::AppRegistry().GetAppList(&pids) != zyl::kOk)
                return false;
            // Whatever is registered besides the demo is taken for the Inspector, so this test
            // must not start another application.
            for (pid_t pid : pids) {
                if (pid != demo.Pid())
                    inspector = pid;
            }
            return inspector != 0;
        },
        "the Inspector to register", kStart));
    EXPECT_TRUE(zyl::test::Eventually(
        [&] {
            return Text(inspector, {"split", "right", "ComposerPane", "Rows"}, "Text") ==
                   "Window:index:1\nView:index:0\n";
        },
        "the Inspector on the Notes view", kStart))
        << Text(inspector, {"split", "right", "ComposerPane", "Rows"}, "Text");
    // The process is not in fChildren, so the fixture cannot end it; the test has to ask it to
    // quit and wait until it is gone.
    EXPECT_EQ(zyl::Messenger(inspector).SendMessage(Message(zyl::kQuitRequested), kTimeoutUs),
              zyl::kOk);
    EXPECT_TRUE(zyl::test::WaitForAppGone(inspector, kStart));
}

}  // namespace

namespace {

// An application without the outline request (the scripted peer) is read node by node: the
// start path by names is followed level by level as the answers come.
TEST_F(InspectProcessTest, WithoutTheOutlineRequestEachLevelIsReadNodeByNode)
{
    // Indentation in the scenario gives the nesting: New and Save lie in Toolbar, while Toolbar
    // and Editor lie in the window Notes.
    ChildProcess& peer = StartPeer(
        "app \"Sample Peer\"\nwindow \"Notes\"\n  view \"Toolbar\"\n    view \"New\"\n"
        "    view \"Save\"\n  view \"Editor\"\nwindow \"Inspector\"\n  view \"Properties\"\n");
    // Checks the condition the whole test rests on: if the peer offered the outline request, the
    // reading node by node would not be exercised.
    EXPECT_FALSE(DescribeNode(peer.Pid(), {}, kTimeoutUs).outline);
    ChildProcess& inspector =
        StartInspector({"--at", "Window:name:Notes", "--at", "View:name:Toolbar", "--at",
                        "View:name:Save", "--", "Sample Peer"});
    ASSERT_TRUE(zyl::test::Eventually(
        [&] {
            // The names have become indexes: Notes is window 0, Toolbar its view 0, and Save comes
            // after New as view 1.
            return Text(inspector.Pid(), {"split", "right", "ComposerPane", "Rows"}, "Text") ==
                   "Window:index:0\nView:index:0\nView:index:1\n";
        },
        "the composer's rows to name the toolbar's Save", kStart))
        << Text(inspector.Pid(), {"split", "right", "ComposerPane", "Rows"}, "Text");
    std::vector<std::string> rows;
    ASSERT_TRUE(zyl::test::Eventually(
        [&] {
            rows = TreeRows(inspector.Pid());
            // The kinds follow the names and counts, behind every request for the tree.
            return Joined(rows).find("\nNew\t") != std::string::npos &&
                   Joined(rows).find("\nSave\t") != std::string::npos &&
                   Joined(rows).find("\nToolbar\tTarn.Peer-view\t") != std::string::npos &&
                   Joined(rows).find("\nNotes\tTarn.Peer-window\t") != std::string::npos;
        },
        "the toolbar's two views and the kinds", kStart))
        << Joined(rows);
    const std::string all = Joined(rows);
    // The peer's most derived suites are its own ("suite/vnd.Zyl-Tarn.Peer-window").
    EXPECT_NE(all.find("\nNotes\tTarn.Peer-window\t2\t"), std::string::npos) << all;
    // Counts cover direct children only. Toolbar has New and Save, and Notes above has Toolbar and
    // Editor, so both show 2.
    EXPECT_NE(all.find("\nToolbar\tTarn.Peer-view\t2\t"), std::string::npos) << all;
    // The other window was not opened: its views were never asked for.
    EXPECT_EQ(all.find("Properties\t"), std::string::npos) << all;
}

}  // namespace
