// The outline request on the real sample application (vantrel-demo, headless), scripted
// through zyl::Messenger over its socket: one reply equals what a walk with one request per
// property and node finds, from the application, a window and a view alike.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messaging/Message.h"
#include "messaging/Messenger.h"
#include "testsupport/OutlineReply.h"
#include "testsupport/TestSupport.h"

namespace zyl::test {
namespace {

using namespace std::chrono_literals;

constexpr int64_t kTimeout = 1000000;  // the tool's own time-outs: 1 s each

using Node = OutlineNode;

// One step of a specifier path, outermost first.
struct Step {
    const char* property;
    int32_t index;
};

class DemoOutlineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fRuntime.Ok()) << fRuntime.Error();
        ASSERT_TRUE(fDemo.Start(BinaryPath("vantrel-demo"), {}, {{"ZYL_DISPLAY", "headless"}}));
        ASSERT_TRUE(WaitForApp(fDemo.Pid(), 10s));
        fTarget = Messenger(fDemo.Pid());
        // Registered comes before the windows exist: wait until both are there.
        ASSERT_TRUE(Eventually(
            [&] {
                Message reply;
                int32_t windows = 0;
                return fTarget.SendMessage(Request(kCountProperties, "Window", {}), &reply,
                                           kTimeout, kTimeout) == kOk &&
                       reply.FindInt32(kResultField, &windows) == kOk && windows == 2;
            },
            "the demo's two windows", 10s));
    }

    void TearDown() override
    {
        if (!fDemo.Running())
            return;
        EXPECT_EQ(fTarget.SendMessage(Message(kQuitRequested), kTimeout), kOk);
        auto status = fDemo.WaitExit(10s);
        ASSERT_TRUE(status.has_value()) << "the demo did not quit";
        EXPECT_TRUE(status->Ok()) << status->Describe() << "\n" << fDemo.DescribeOutput();
    }

    static Message Request(uint32_t what, const char* property, const std::vector<Step>& path)
    {
        Message msg(what);
        if (property) {
            EXPECT_EQ(kOk, msg.AddSpecifier(property));
        }
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            EXPECT_EQ(kOk, msg.AddSpecifier(it->property, it->index));
        }
        return msg;
    }

    Message Send(const Message& request, const Messenger* to = nullptr)
    {
        Message reply;
        const status_t status =
            (to ? *to : fTarget).SendMessage(request, &reply, kTimeout, kTimeout);
        EXPECT_EQ(status, kOk) << StatusText(status);
        return reply;
    }

    // The node at `path`, read with one request per property: its name, its most derived
    // suite, its number of children.
    Node ReadNode(const std::vector<Step>& path, const char* nameProperty, const char* children,
                  int32_t level)
    {
        Node node{"", "", level, 0, true};
        EXPECT_EQ(
            Send(Request(kGetProperty, nameProperty, path)).FindString(kResultField, &node.name),
            kOk);
        std::string suite;
        EXPECT_EQ(
            Send(Request(kGetSupportedSuites, nullptr, path)).FindString(kSuitesField, 0, &suite),
            kOk);
        node.kind = suite.substr(std::string("suite/vnd.Zyl-").size());
        EXPECT_EQ(
            Send(Request(kCountProperties, children, path)).FindInt32(kResultField, &node.count),
            kOk);
        return node;
    }

    void WalkViews(std::vector<Step> path, int32_t count, int32_t level, std::vector<Node>* out)
    {
        for (int32_t i = 0; i < count; ++i) {
            path.push_back({"View", i});
            const Node node = ReadNode(path, "InternalName", "View", level);
            out->push_back(node);
            WalkViews(path, node.count, level + 1, out);
            path.pop_back();
        }
    }

    // The whole application as a crawl sees it, node by node.
    std::vector<Node> Walk()
    {
        std::vector<Node> nodes{ReadNode({}, "Name", "Window", 0)};
        for (int32_t w = 0; w < nodes[0].count; ++w) {
            const Node window = ReadNode({{"Window", w}}, "Title", "View", 1);
            nodes.push_back(window);
            WalkViews({{"Window", w}}, window.count, 2, &nodes);
        }
        return nodes;
    }

    std::vector<Node> GetOutline(Message request, bool* truncated, const Messenger* to = nullptr)
    {
        Outline outline;
        EXPECT_TRUE(ReadOutline(Send(request, to), &outline));
        *truncated = outline.truncated;
        return outline.nodes;
    }

    static Message OutlineRequest(std::optional<int32_t> depth, const std::vector<Step>& path = {})
    {
        Message request = Request(kGetProperty, "Outline", path);
        if (depth) {
            EXPECT_EQ(kOk, request.AddInt32("depth", *depth));
        }
        return request;
    }

    TempRuntimeDir fRuntime;
    ChildProcess fDemo;
    Messenger fTarget;
};

TEST_F(DemoOutlineTest, OneReplyEqualsTheWalkNodeByNode)
{
    const std::vector<Node> walked = Walk();
    ASSERT_GT(walked.size(), 10u) << "the demo has windows with nested views";
    bool truncated = true;
    const std::vector<Node> outline = GetOutline(OutlineRequest(64), &truncated);
    EXPECT_EQ(outline, walked);
    EXPECT_FALSE(truncated);

    // The default depth: the application and its two windows, the views cut.
    const std::vector<Node> top = GetOutline(OutlineRequest({}), &truncated);
    EXPECT_EQ(top, (std::vector<Node>{walked[0], walked[1],
                                      *std::find_if(walked.begin() + 2, walked.end(),
                                                    [](const Node& n) { return n.level == 1; })}));
    EXPECT_TRUE(truncated);
}

TEST_F(DemoOutlineTest, AWindowOrAViewAnswersForItsSubtree)
{
    const std::vector<Node> walked = Walk();
    // The second window's subtree in the walk, one level up.
    auto second =
        std::find_if(walked.begin() + 2, walked.end(), [](const Node& n) { return n.level == 1; });
    ASSERT_NE(second, walked.end());
    std::vector<Node> expected;
    for (auto it = second; it != walked.end(); ++it)
        expected.push_back({it->name, it->kind, it->level - 1, it->count, true});
    bool truncated = true;
    EXPECT_EQ(GetOutline(OutlineRequest(64, {{"Window", 1}}), &truncated), expected);
    EXPECT_FALSE(truncated);

    // Through the messenger the application gives for the first window's first view, as
    // the browser's Send window is aimed.
    Message reply = Send(Request(kGetProperty, "Messenger", {{"Window", 0}, {"View", 0}}));
    Messenger view;
    ASSERT_EQ(reply.FindMessenger(kResultField, &view), kOk) << reply.ToString();
    const std::vector<Node> sub = GetOutline(OutlineRequest(1), &truncated, &view);
    ASSERT_FALSE(sub.empty());
    EXPECT_EQ(sub[0], (Node{walked[2].name, walked[2].kind, 0, walked[2].count, true}));
    EXPECT_EQ(int32_t(sub.size()), 1 + walked[2].count);
}

}  // namespace
}  // namespace zyl::test
