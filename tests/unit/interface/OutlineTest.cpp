// The outline request on the headless toolkit: a window's and a view's outline read from
// the view tree in the window's thread, the application's from its windows, with the depth,
// the limit, truncation, counts and kinds, the refusals, and a busy window that is listed as
// incomplete instead of holding the reply back.
#include <atomic>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CaseName.h"
#include "ToolkitFixture.h"
#include "interface/Box.h"
#include "interface/Button.h"
#include "interface/OutlineListView.h"
#include "interface/ScrollView.h"
#include "interface/TextControl.h"
#include "interface/TextView.h"
#include "interface/View.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"
#include "messaging/PropertyInfo.h"
#include "testsupport/OutlineReply.h"

namespace zyl::test {
namespace {

using namespace std::chrono_literals;

// A client's usual time-outs: an outline must come within them whatever a window does.
constexpr int64_t kTimeout = 1000000;
constexpr uint32_t kBusyMsg = FourCC("tBSY");

using Node = OutlineNode;

// An outline request; a field is left out where its value is unset.
Message OutlineRequest(std::optional<int32_t> depth = {}, std::optional<int32_t> limit = {})
{
    Message request(kGetProperty);
    if (depth) {
        EXPECT_EQ(kOk, request.AddInt32("depth", *depth));
    }
    if (limit) {
        EXPECT_EQ(kOk, request.AddInt32("limit", *limit));
    }
    EXPECT_EQ(kOk, request.AddSpecifier("Outline"));
    return request;
}

// A window that, on kBusyMsg, stays in its handler until the test lets it go (or 10 s pass).
class BusyWindow : public TestWindow {
public:
    BusyWindow() : TestWindow(Rect(0, 0, 100, 100), "Busy") {}
    void MessageReceived(Message* msg) override
    {
        if (msg->what != kBusyMsg) {
            TestWindow::MessageReceived(msg);
            return;
        }
        // Set before the wait, so a test that sees it true knows that the handler has been entered
        // and that the window's thread can take no other message. It is atomic because the test
        // polls it from its own thread.
        fBusy = true;
        (void)fRelease.get_future().wait_for(10s);
        fBusy = false;
    }
    // A promise hands out its future once and takes one value, so a BusyWindow can be sent
    // kBusyMsg only once; a second one would throw in the handler.
    std::promise<void> fRelease;
    std::atomic<bool> fBusy{false};
};

View* Plain(const std::string& name)
{
    return new View(Rect(0, 0, 10, 10), name.c_str(), kFollowLeftTop, 0);
}

// Requests to a window or view work once MakeWindows has run; a request to the application,
// addressed by process id, also needs StartApp, because its loop must be running to reply. Ask and
// Get carry on after a recorded failure, so a test that indexes the nodes asserts their number
// first.
class OutlineTest : public ToolkitTest {
protected:
    // "Main": Group (a box with a button and a text control), a scroll view around a text
    // view, and an outline list; "Second": no views.
    void MakeWindows()
    {
        fMain = new TestWindow(Rect(0, 0, 300, 300), "Main");
        fGroup = new Box(Rect(0, 0, 200, 100), "Group");
        fOk = new Button(Rect(5, 20, 65, 40), "ok", "OK", nullptr);
        fGroup->AddChild(fOk);
        fGroup->AddChild(new TextControl(Rect(5, 50, 150, 70), "name", "Name", "", nullptr));
        fMain->AddChild(fGroup);
        fMain->AddChild(new ScrollView(
            "scroller", new TextView(Rect(0, 0, 100, 50), "notes", Rect(0, 0, 100, 50))));
        fMain->AddChild(new OutlineListView(Rect(0, 200, 100, 290), "list"));
        fMain->Show();
        fSecond = new TestWindow(Rect(400, 0, 500, 100), "Second");
        fSecond->Show();
    }

    void StartApp()
    {
        fAppThread = std::thread([this] { EXPECT_EQ(kOk, fApp->Run()); });
        // Sending before the loop runs would make a test depend on timing. The second condition
        // also waits until the loop no longer counts as the test thread's own.
        ASSERT_TRUE(WaitUntil([&] { return fApp->IsRunning() && !fApp->IsLoopThread(); }, 10s));
    }

    void TearDown() override
    {
        // Tests that did not call StartApp have no thread to end. Quit makes Run return, and the
        // join has to come before the fixture is destroyed, since destroying a joinable
        // std::thread terminates the process.
        if (fAppThread.joinable()) {
            fApp->Quit();
            fAppThread.join();
        }
        ToolkitTest::TearDown();
    }

    Message Ask(const Messenger& to, const Message& request)
    {
        Message reply;
        // The two time-outs, one second each, cover the delivery and the reply. A refusal still
        // gives kOk here, because it is an ordinary reply that carries its error inside.
        const status_t status = to.SendMessage(request, &reply, kTimeout, kTimeout);
        EXPECT_EQ(status, kOk) << StatusText(status);
        return reply;
    }

    Outline Get(const Messenger& to, const Message& request)
    {
        Outline outline;
        EXPECT_TRUE(ReadOutline(Ask(to, request), &outline));
        return outline;
    }

    TestWindow* fMain = nullptr;
    TestWindow* fSecond = nullptr;
    Box* fGroup = nullptr;
    Button* fOk = nullptr;
    std::thread fAppThread;
};

// The fields are name, kind, level, number of direct children and whether the entry is complete.
// The count is that of the real tree, so Main says 3 even where its children are cut. The table
// must stay above kWindowCases, which copies from it during static initialisation, and that runs
// in the order of definition.
const std::vector<Node> kMainTree = {
    {"Main", "window", 0, 3, true},    {"Group", "box", 1, 2, true},
    {"ok", "control", 2, 0, true},     {"name", "text-control", 2, 0, true},
    {"scroller", "view", 1, 1, true},  {"notes", "text-view", 2, 0, true},
    {"list", "list-view", 1, 0, true},
};

std::vector<Node> First(size_t n)
{
    return std::vector<Node>(kMainTree.begin(), kMainTree.begin() + ptrdiff_t(n));
}

struct WindowCase {
    const char* name;
    std::optional<int32_t> depth;
    std::optional<int32_t> limit;
    std::vector<Node> expected;
    bool truncated;
};

// The expected entries are indexes into kMainTree: the default depth of 1 keeps 0, 1, 4 and 6,
// those of levels 0 and 1. In the last case a limit of 3 takes 0, 1 and 4, so views skipped for
// their depth do not use up the limit. A cut by either one sets truncated.
const WindowCase kWindowCases[] = {
    {"depth 0 is the window alone", 0, {}, First(1), true},
    {"default depth is one level",
     {},
     {},
     {kMainTree[0], kMainTree[1], kMainTree[4], kMainTree[6]},
     true},
    {"depth 2 is the whole tree", 2, {}, kMainTree, false},
    {"a deeper depth than the tree cuts nothing", 64, {}, kMainTree, false},
    {"depth above 64 is taken as 64", 1000000, {}, kMainTree, false},
    {"limit cuts the preorder", 64, 3, First(3), true},
    {"limit 1 is the window alone", 64, 1, First(1), true},
    {"a limit of exactly the tree cuts nothing", 64, 7, kMainTree, false},
    {"limit above the maximum is taken as the maximum", 64, 2000000000, kMainTree, false},
    {"limit and depth together", 1, 3, {kMainTree[0], kMainTree[1], kMainTree[4]}, true},
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name as the parameter;
// without it the struct would come out as raw bytes.
void PrintTo(const WindowCase& c, std::ostream* out)
{
    *out << c.name;
}

// OutlineTest already brings in ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class WindowOutlineTest : public OutlineTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(WindowOutlineTest, ListsTheViewTreeInPreorder)
{
    const WindowCase& c = GetParam();
    MakeWindows();
    const Outline outline = Get(Messenger(fMain), OutlineRequest(c.depth, c.limit));
    EXPECT_EQ(outline.nodes, c.expected);
    EXPECT_EQ(outline.truncated, c.truncated);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowOutlineTest, ::testing::ValuesIn(kWindowCases), CaseName());

TEST_F(OutlineTest, AViewIsLevelZeroOfItsOwnOutline)
{
    MakeWindows();
    Outline outline = Get(Messenger(fGroup), OutlineRequest());
    // Levels count from the view that is asked: ok is level 2 in Main's outline and level 1 here.
    // Group's children have none of their own, so the default depth cuts nothing.
    EXPECT_EQ(outline.nodes, (std::vector<Node>{{"Group", "box", 0, 2, true},
                                                {"ok", "control", 1, 0, true},
                                                {"name", "text-control", 1, 0, true}}));
    EXPECT_FALSE(outline.truncated);

    outline = Get(Messenger(fOk), OutlineRequest(0));
    EXPECT_EQ(outline.nodes, (std::vector<Node>{{"ok", "control", 0, 0, true}}));
    EXPECT_FALSE(outline.truncated) << "a leaf has nothing to cut";

    // Reached through the application and the window, as a client without a messenger does.
    StartApp();
    // Specifiers are resolved from the last added back to the first, so the path is written inside
    // out: the application takes Window "Main", the window takes View "scroller", and the view is
    // left with the "Outline" that OutlineRequest put in first.
    Message request = OutlineRequest(0);
    ASSERT_EQ(kOk, request.AddSpecifier("View", "scroller"));
    ASSERT_EQ(kOk, request.AddSpecifier("Window", "Main"));
    outline = Get(Messenger(::getpid()), request);
    EXPECT_EQ(outline.nodes, (std::vector<Node>{{"scroller", "view", 0, 1, true}}));
    EXPECT_TRUE(outline.truncated) << "depth 0 cut the scrolled view";
}

TEST_F(OutlineTest, DepthAbove64IsCutAt64)
{
    auto* window = new TestWindow(Rect(0, 0, 100, 100), "Deep");
    View* parent = nullptr;
    // v0 hangs in the window and each later view in the one before it, so v0 is at level 1 and v63
    // at level 64. The last entry listed is therefore v63, and it still counts its child v64,
    // which was cut.
    for (int i = 0; i < 70; ++i) {
        View* view = Plain("v" + std::to_string(i));
        if (parent)
            parent->AddChild(view);
        else
            window->AddChild(view);
        parent = view;
    }
    window->Show();
    const Outline outline = Get(Messenger(window), OutlineRequest(INT32_MAX));
    ASSERT_EQ(outline.nodes.size(), 65u) << "the window and 64 levels below it";
    EXPECT_EQ(outline.nodes.back(), (Node{"v63", "view", 64, 1, true}));
    EXPECT_TRUE(outline.truncated);
}

TEST_F(OutlineTest, LongNamesAreCutBeforeTheReplyOutgrowsAFrame)
{
    auto* window = new TestWindow(Rect(0, 0, 100, 100), "Long");
    // This is 5 MiB: one such name fits in the reply, two together do not. "short" would still
    // have fitted after the first, but the listing stops at the first view that does not fit, so
    // the reply stays an unbroken start of the preorder.
    const std::string longName(5u << 20, 'x');
    window->AddChild(Plain(longName));
    window->AddChild(Plain(longName));
    window->AddChild(Plain("short"));
    window->Show();
    const Outline outline = Get(Messenger(window), OutlineRequest());
    ASSERT_EQ(outline.nodes.size(), 2u) << "nothing after the view that did not fit";
    EXPECT_EQ(outline.nodes[1].name.size(), longName.size());
    EXPECT_EQ(outline.nodes[0].count, 3) << "the count stays exact";
    EXPECT_TRUE(outline.truncated);
}

struct RefusalCase {
    const char* name;
    Message request;
    status_t error;
    const char* says;  // part of the "message" text
};

Message WithField(const char* field, const char* text)
{
    Message request(kGetProperty);
    EXPECT_EQ(kOk, request.AddString(field, text));
    EXPECT_EQ(kOk, request.AddSpecifier("Outline"));
    return request;
}

TEST_F(OutlineTest, BadDepthOrLimitIsRefused)
{
    MakeWindows();
    Message set(kSetProperty);
    ASSERT_EQ(kOk, set.AddSpecifier("Outline"));
    Message byIndex(kGetProperty);
    // The int32_t argument makes this an index specifier, which "Outline" does not take. Like the
    // set request it fails as bad script syntax, while bad field values give kErrBadValue.
    ASSERT_EQ(kOk, byIndex.AddSpecifier("Outline", int32_t(0)));
    const RefusalCase cases[] = {
        {"negative depth", OutlineRequest(-1), kErrBadValue, "\"depth\" -1 is negative"},
        {"lowest depth", OutlineRequest(INT32_MIN), kErrBadValue, "is negative"},
        {"limit 0", OutlineRequest(1, 0), kErrBadValue, "\"limit\" 0 is below 1"},
        {"negative limit", OutlineRequest(1, -5), kErrBadValue, "\"limit\" -5 is below 1"},
        {"depth as text", WithField("depth", "2"), kErrBadValue, "\"depth\" must be an int32"},
        {"limit as text", WithField("limit", "9"), kErrBadValue, "\"limit\" must be an int32"},
        {"set", set, kErrBadScriptSyntax, "'PSET'"},
        {"by index", byIndex, kErrBadScriptSyntax, "index specifier"},
    };
    const Messenger targets[] = {Messenger(fMain), Messenger(fGroup)};
    for (const Messenger& target : targets) {
        for (const RefusalCase& c : cases) {
            SCOPED_TRACE(c.name);
            const Message reply = Ask(target, c.request);
            EXPECT_EQ(reply.what, kMessageNotUnderstood) << reply.ToString();
            int32_t error = 0;
            std::string text;
            EXPECT_EQ(reply.FindInt32(kErrorField, &error), kOk);
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(reply.FindString(kMessageField, &text), kOk);
            EXPECT_NE(text.find(c.says), std::string::npos) << text;
        }
    }
    StartApp();
    const Message reply = Ask(Messenger(::getpid()), OutlineRequest(-1));
    EXPECT_EQ(reply.what, kMessageNotUnderstood) << reply.ToString();
}

TEST_F(OutlineTest, TheApplicationListsItsWindowsAndTheirViews)
{
    MakeWindows();
    StartApp();
    const Messenger app(::getpid());
    const std::string name = fApp->AppName();
    const Node appNode{name, "application", 0, 2, true};
    const Node second{"Second", "window", 1, 0, true};

    Outline outline = Get(app, OutlineRequest(0));
    EXPECT_EQ(outline.nodes, (std::vector<Node>{appNode}));
    EXPECT_TRUE(outline.truncated);

    outline = Get(app, OutlineRequest());
    EXPECT_EQ(outline.nodes, (std::vector<Node>{appNode, {"Main", "window", 1, 3, true}, second}));
    EXPECT_TRUE(outline.truncated) << "the default depth cut Main's views";

    std::vector<Node> whole{appNode};
    // A copy of each entry moves down one level, as the application takes level 0: notes goes from
    // 2 to 3, which is why depth 3 shows everything. With the application and Second that makes 1
    // + 7 + 1 = 9 entries.
    for (Node n : kMainTree) {
        ++n.level;
        whole.push_back(n);
    }
    whole.push_back(second);
    outline = Get(app, OutlineRequest(3));
    EXPECT_EQ(outline.nodes, whole);
    EXPECT_FALSE(outline.truncated);

    // The limit counts across windows: Main's views fill it, Second is left out.
    outline = Get(app, OutlineRequest(3, 8));
    EXPECT_EQ(outline.nodes, std::vector<Node>(whole.begin(), whole.begin() + 8));
    EXPECT_TRUE(outline.truncated);
    outline = Get(app, OutlineRequest(3, int32_t(whole.size())));
    EXPECT_EQ(outline.nodes, whole);
    EXPECT_FALSE(outline.truncated);
}

TEST_F(OutlineTest, ABusyWindowIsIncompleteAndHoldsNothingBack)
{
    MakeWindows();
    auto* busy = new BusyWindow();
    busy->AddChild(Plain("inside"));
    busy->Show();
    StartApp();
    ASSERT_EQ(kOk, busy->PostMessage(kBusyMsg, busy));
    // Without this wait the outline request could reach the window before the busy message and get
    // a full answer.
    ASSERT_TRUE(WaitUntil([&] { return busy->fBusy.load(); }, 5s));

    // Answered within the client's one-second time-out while the window is still busy.
    Outline outline = Get(Messenger(::getpid()), OutlineRequest(2));
    // Read straight after the reply and before the checks: true here proves that the reply came
    // while the handler was still waiting.
    const bool stillBusy = busy->fBusy.load();
    // Depth 2 from the application reaches the windows' direct children: the application, Main
    // with Group, scroller and list, then Second and Busy. Busy reports a count of 0 although it
    // holds one view, and its false flag marks that count as not to be relied on.
    ASSERT_EQ(outline.nodes.size(), 7u);
    EXPECT_EQ(outline.nodes[0].count, 3);
    EXPECT_EQ(outline.nodes[1], (Node{"Main", "window", 1, 3, true}));
    EXPECT_EQ(outline.nodes[5], (Node{"Second", "window", 1, 0, true}));
    EXPECT_EQ(outline.nodes[6], (Node{"Busy", "window", 1, 0, false}))
        << "listed by its title, its views left out";
    EXPECT_TRUE(stillBusy);

    busy->fRelease.set_value();
    ASSERT_TRUE(WaitUntil([&] { return !busy->fBusy.load(); }, 5s));
    outline = Get(Messenger(::getpid()), OutlineRequest(2));
    ASSERT_EQ(outline.nodes.size(), 8u);
    EXPECT_EQ(outline.nodes[6], (Node{"Busy", "window", 1, 1, true}));
    EXPECT_EQ(outline.nodes[7], (Node{"inside", "view", 2, 0, true}));
}

TEST_F(OutlineTest, SuitesListTheOutlineBeforeTheHandlerSuite)
{
    MakeWindows();
    StartApp();
    struct Level {
        Messenger target;
        std::vector<std::string> suites;
    };
    const Level levels[] = {
        {Messenger(::getpid()),
         {"suite/vnd.Zyl-application", "suite/vnd.Zyl-outline", "suite/vnd.Zyl-handler"}},
        {Messenger(fMain),
         {"suite/vnd.Zyl-window", "suite/vnd.Zyl-outline", "suite/vnd.Zyl-handler"}},
        {Messenger(fOk),
         {"suite/vnd.Zyl-control", "suite/vnd.Zyl-view", "suite/vnd.Zyl-outline",
          "suite/vnd.Zyl-handler"}},
    };
    for (const Level& level : levels) {
        const Message reply = Ask(level.target, Message(kGetSupportedSuites));
        std::vector<std::string> suites;
        std::string suite;
        for (int32_t i = 0; reply.FindString(kSuitesField, i, &suite) == kOk; ++i)
            suites.push_back(suite);
        EXPECT_EQ(suites, level.suites);
        const void* data = nullptr;
        ssize_t size = 0;
        // The info entries stand in the same order as the suites, and the outline suite is second
        // from the end in each list: index 1 of 3 for the application and the window, index 2 of 4
        // for the control.
        ASSERT_EQ(kOk, reply.FindData(kInfoField, kPropertyInfoType, int32_t(suites.size()) - 2,
                                      &data, &size));
        PropertyInfo info;
        ASSERT_EQ(kOk, info.Unflatten(kPropertyInfoType, data, size_t(size)));
        ASSERT_EQ(info.CountProperties(), 1);
        const PropertyEntry& entry = info.Properties()[0];
        EXPECT_EQ(entry.name, "Outline");
        EXPECT_EQ(entry.commands[0], kGetProperty);
        // A 0 ends the list, so the entry offers get with a direct specifier and nothing else, in
        // line with the refusal of set and index requests tested above.
        EXPECT_EQ(entry.commands[1], 0u);
        EXPECT_EQ(entry.specifiers[0], kDirectSpecifier);
        EXPECT_EQ(entry.specifiers[1], 0u);
        EXPECT_EQ(entry.types[0], kMessageType);
    }
}

}  // namespace
}  // namespace zyl::test
