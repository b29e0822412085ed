// The Inspector on a real X display (Xvfb in the test command, bare and under openbox), driven
// by the keyboard alone with xdotool: the tree is opened down to the sample application's
// "Beep" button, its properties are read, its label is set in place, the composer sends a
// request and copies it as a command, and the search filters the tree. What the window shows
// is read back through the protocol the Inspector answers; the label's change is checked on
// the sample application itself. Screenshots of each pane go to $ZYL_ARTIFACTS (default: the
// build's artifacts directory).
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "Probe.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"
#include "testsupport/TestSupport.h"
#include "testsupport/XScreen.h"
#include "testsupport/XTool.h"

namespace {

using namespace zyl::vantrel;

using namespace std::chrono_literals;
using zyl::Message;
using zyl::test::ChildProcess;
using zyl::test::Eventually;
using zyl::test::FindTool;

constexpr auto kSettle = 15s;
constexpr int64_t kRequestUs = 1000000;

class InspectorGui : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        ASSERT_TRUE(display != nullptr && *display != '\0')
            << "DISPLAY is not set: the GUI tests run on an X server (xvfb-run -a ctest -L gui)";
        ASSERT_TRUE(fScreen.IsOpen());
        fXdotool = FindTool("xdotool");
        ASSERT_FALSE(fXdotool.empty()) << "xdotool is not installed";
        ASSERT_TRUE(fRuntime.Ok()) << fRuntime.Error();
        ASSERT_TRUE(fDemo.Start(zyl::test::BinaryPath("vantrel-demo"), {}, {}, fRuntime.Path()));
        ASSERT_TRUE(zyl::test::WaitForApp(fDemo.Pid(), kSettle));
        ASSERT_TRUE(Eventually([&] { return !fScreen.Titled("Demo Notes").empty(); },
                               "the sample application on the screen", kSettle));
        ASSERT_TRUE(
            fInspector.Start(zyl::test::BinaryPath("vantrel-inspect"), {}, {}, fRuntime.Path()));
        ASSERT_TRUE(zyl::test::WaitForApp(fInspector.Pid(), kSettle));
        ASSERT_TRUE(Eventually([&] { return !fScreen.Titled("Inspector").empty(); },
                               "the Inspector on the screen", kSettle));
        fWindow = fScreen.Titled("Inspector").front();
    }

    void TearDown() override
    {
        if (fInspector.Started())
            fInspector.Stop(5s);
        if (fDemo.Started())
            fDemo.Stop(5s);
    }

    std::string Mode() const { return zyl::test::WindowManagerMode(); }

    void Screenshot(const std::string& name)
    {
        EXPECT_TRUE(
            zyl::test::SaveScreenshot(name + "-" + Mode(), INSPECT_GUI_DEFAULT_ARTIFACTS, kSettle));
    }

    ::testing::AssertionResult Tool(const std::vector<std::string>& args)
    {
        return zyl::test::RunTool(fXdotool, args, kSettle);
    }

    // Presses keys (xdotool names) in the Inspector window, then waits until its window has
    // handled them (it answers in order).
    ::testing::AssertionResult Keys(const std::vector<std::string>& keys)
    {
        if (!Tool({"windowfocus", "--sync", std::to_string(fWindow)}))
            (void)Tool({"windowfocus", std::to_string(fWindow)});
        std::vector<std::string> args = {"key", "--delay", "60"};
        args.insert(args.end(), keys.begin(), keys.end());
        auto pressed = Tool(args);
        if (!pressed)
            return pressed;
        return Get({}, "Title").empty() ? ::testing::AssertionFailure() << "no answer"
                                        : ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult Type(const std::string& text)
    {
        return Tool({"type", "--delay", "60", text});
    }

    // A text of one of the Inspector's views (by names below its window), or "".
    std::string Get(const std::vector<std::string>& views, const std::string& property,
                    const std::vector<SpecifierRow>& below = {})
    {
        std::vector<SpecifierRow> rows{{"Window", 2, "0"}};
        for (const std::string& view : views)
            rows.push_back({"View", 6, view});
        rows.insert(rows.end(), below.begin(), below.end());
        Message msg;
        Message reply;
        std::string text;
        if (BuildRequest(zyl::kGetProperty, rows, property, &msg, nullptr) &&
            zyl::Messenger(fInspector.Pid()).SendMessage(msg, &reply, kRequestUs, kRequestUs) ==
                zyl::kOk)
            (void)reply.FindString(zyl::kResultField, &text);
        return text;
    }

    std::string SelectedTreeRow()
    {
        const std::vector<std::string> tree = {"split", "TreePane", "Tree"};
        std::vector<SpecifierRow> rows{{"Window", 2, "0"}};
        for (const std::string& view : tree)
            rows.push_back({"View", 6, view});
        Message msg;
        Message reply;
        int32_t selection = -1;
        if (!BuildRequest(zyl::kGetProperty, rows, "Selection", &msg, nullptr) ||
            zyl::Messenger(fInspector.Pid()).SendMessage(msg, &reply, kRequestUs, kRequestUs) !=
                zyl::kOk ||
            reply.FindInt32(zyl::kResultField, &selection) != zyl::kOk || selection < 0)
            return "";
        return Get(tree, "", {{"Item", 2, std::to_string(selection)}});
    }

    int32_t TreeCount()
    {
        std::vector<SpecifierRow> rows{
            {"Window", 2, "0"}, {"View", 6, "split"}, {"View", 6, "TreePane"}, {"View", 6, "Tree"}};
        Message msg;
        Message reply;
        int32_t count = -1;
        if (BuildRequest(zyl::kCountProperties, rows, "Item", &msg, nullptr) &&
            zyl::Messenger(fInspector.Pid()).SendMessage(msg, &reply, kRequestUs, kRequestUs) ==
                zyl::kOk)
            (void)reply.FindInt32(zyl::kResultField, &count);
        return count;
    }

    std::string Status() { return Get({"split", "TreePane", "Status"}, "Label"); }

    // The frame of one of the Inspector's views, in its parent's coordinates; an empty one
    // when it cannot be read.
    zyl::Rect FrameOf(const std::vector<std::string>& views)
    {
        std::vector<SpecifierRow> rows{{"Window", 2, "0"}};
        for (const std::string& view : views)
            rows.push_back({"View", 6, view});
        Message msg;
        Message reply;
        zyl::Rect frame;
        if (BuildRequest(zyl::kGetProperty, rows, "Frame", &msg, nullptr) &&
            zyl::Messenger(fInspector.Pid()).SendMessage(msg, &reply, kRequestUs, kRequestUs) ==
                zyl::kOk)
            (void)reply.FindRect(zyl::kResultField, &frame);
        return frame;
    }

    // Steps down the tree with the keys until the selected row begins with `name`, expanding
    // it then; fails when it does not come.
    ::testing::AssertionResult Reach(const std::string& name, bool expand)
    {
        for (int step = 0; step < 12; ++step) {
            if (SelectedTreeRow().rfind(name + "\t", 0) == 0 ||
                SelectedTreeRow().find("  " + name + "\t") != std::string::npos) {
                if (!expand)
                    return ::testing::AssertionSuccess();
                const int32_t before = TreeCount();
                auto pressed = Keys({"Right"});
                if (!pressed)
                    return pressed;
                // Its children come from the workers: the tree grows by them.
                return Eventually([&] { return TreeCount() > before; }, name + "'s children",
                                  kSettle);
            }
            auto pressed = Keys({"Down"});
            if (!pressed)
                return pressed;
            std::this_thread::sleep_for(150ms);  // the next level's answers come meanwhile
        }
        return ::testing::AssertionFailure()
               << "no row \"" << name << "\" reached; at \"" << SelectedTreeRow() << "\"";
    }

    zyl::test::XScreen fScreen;
    std::string fXdotool;
    zyl::test::TempRuntimeDir fRuntime;
    ChildProcess fDemo;
    ChildProcess fInspector;
    zyl::test::XWindowId fWindow = 0;
};

TEST_F(InspectorGui, TheKeyboardReachesAButtonSetsItsLabelAndCopiesTheRequest)
{
    Screenshot("inspector-start");
    // The tree has the focus at first: down to the demo's Beep button, expanding on the way.
    ASSERT_TRUE(Keys({"Down"}));
    ASSERT_TRUE(
        Eventually([&] { return SelectedTreeRow().find("vantrel-demo\t") != std::string::npos; },
                   "the demo selected", kSettle))
        << SelectedTreeRow();
    ASSERT_TRUE(Reach("vantrel-demo", true));
    ASSERT_TRUE(Reach("Vantrel Demo", true));
    ASSERT_TRUE(Reach("Main", true));
    ASSERT_TRUE(Reach("Counter", true));
    ASSERT_TRUE(Reach("Beep", false));
    ASSERT_TRUE(Eventually(
        [&] {
            return Get({"split", "right", "PropertiesPane", "PropertiesTitle"}, "Label")
                       .rfind("Properties of Beep", 0) == 0;
        },
        "the properties of Beep", kSettle));
    Screenshot("inspector-tree");

    // The properties: type-ahead to "Label", Enter opens its value in place with the text
    // selected, a new text replaces it, Enter sends it.
    ASSERT_TRUE(Keys({"ctrl+2"}));
    ASSERT_TRUE(Type("Lab"));
    ASSERT_TRUE(Eventually(
        [&] {
            return Get({"split", "right", "PropertiesPane", "PropertyHint"}, "Label")
                       .rfind("Enter edits Label in place", 0) == 0;
        },
        "the label's row selected", kSettle))
        << Get({"split", "right", "PropertiesPane", "PropertyHint"}, "Label");
    ASSERT_TRUE(Keys({"Return"}));
    EXPECT_TRUE(Eventually([&] { return Status().rfind("Editing Label", 0) == 0; },
                           "the editor open", kSettle))
        << Status();
    ASSERT_TRUE(Type("Ring"));
    Screenshot("inspector-properties");
    ASSERT_TRUE(Keys({"Return"}));
    auto demoLabel = [&] {
        Message labelRequest;
        Message reply;
        std::string label;
        if (BuildRequest(zyl::kGetProperty,
                         {{"Window", 2, "0"}, {"View", 2, "0"}, {"View", 2, "0"}, {"View", 2, "0"}},
                         "Label", &labelRequest, nullptr))
            (void)zyl::Messenger(fDemo.Pid())
                .SendMessage(labelRequest, &reply, kRequestUs, kRequestUs);
        (void)reply.FindString(zyl::kResultField, &label);
        return label;
    };
    EXPECT_TRUE(Eventually([&] { return demoLabel() == "Ring"; },
                           "the demo's button to read \"Ring\"", kSettle))
        << Status();
    EXPECT_TRUE(Eventually([&] { return Status().find("set Label: done") == 0; },
                           "the set reported", kSettle))
        << Status();
    // Escape closes the editor and sends nothing.
    ASSERT_TRUE(Keys({"Return"}));
    ASSERT_TRUE(Eventually([&] { return Status().rfind("Editing Label", 0) == 0; },
                           "the editor open again", kSettle))
        << Status();
    ASSERT_TRUE(Type("Nope"));
    ASSERT_TRUE(Keys({"Escape"}));
    EXPECT_TRUE(Eventually([&] { return Status() == "Editing Label cancelled; nothing was sent."; },
                           "the edit cancelled", kSettle))
        << Status();
    EXPECT_EQ(demoLabel(), "Ring");
    // A value that does not parse as the property's type ('LONG' for the button's "Value") is
    // not sent, and the window says why.
    ASSERT_TRUE(Keys({"Down"}));
    ASSERT_TRUE(Eventually(
        [&] {
            return Get({"split", "right", "PropertiesPane", "PropertyHint"}, "Label")
                       .rfind("Enter edits Value in place", 0) == 0;
        },
        "the value's row selected", kSettle))
        << Get({"split", "right", "PropertiesPane", "PropertyHint"}, "Label");
    ASSERT_TRUE(Keys({"Return"}));
    ASSERT_TRUE(Eventually([&] { return Status().rfind("Editing Value", 0) == 0; },
                           "the value's editor open", kSettle))
        << Status();
    ASSERT_TRUE(Type("12x"));
    ASSERT_TRUE(Keys({"Return"}));
    EXPECT_TRUE(Eventually([&] { return Status().rfind("Not sent: ", 0) == 0; },
                           "the bad value refused in the window", kSettle))
        << Status();
    EXPECT_NE(Get({"split", "right", "ComposerPane", "TranscriptScroller", "Transcript"}, "Text")
                  .find("Not sent (set Value): "),
              std::string::npos);
    ASSERT_TRUE(Keys({"Up"}));  // back on the label's row for the composer below

    // The composer already names the button and its property: send it, copy it.
    ASSERT_TRUE(Keys({"ctrl+Return"}));
    EXPECT_TRUE(Eventually(
        [&] {
            return Get({"split", "right", "ComposerPane", "TranscriptScroller", "Transcript"},
                       "Text")
                       .find("\"Ring\"") != std::string::npos;
        },
        "the reply with the new label in the transcript", kSettle));
    ASSERT_TRUE(Keys({"ctrl+shift+c"}));
    const std::string copied = "Copied: vantrel-send " + std::to_string(fDemo.Pid()) +
                               " get Window:index:0 View:index:0 View:index:0 View:index:0 Label";
    EXPECT_TRUE(Eventually([&] { return Status() == copied; }, "the command copied", kSettle))
        << Status();
    Screenshot("inspector-composer");

    // The other form: the messenger the path resolves to, with only the row below it; the
    // copied line reaches it with --at, and the request goes through it.
    const std::vector<std::string> composer = {"split", "right", "ComposerPane"};
    auto composerView = [&](const std::string& view) {
        std::vector<std::string> views = composer;
        views.push_back(view);
        return views;
    };
    ASSERT_TRUE(Keys({"ctrl+m"}));
    EXPECT_TRUE(Eventually(
        [&] {
            return Get(composerView("RowsLabel"), "Label")
                       .rfind("To messenger pid " + std::to_string(fDemo.Pid()) + " token ", 0) ==
                   0;
        },
        "the messenger resolved", kSettle))
        << Get(composerView("RowsLabel"), "Label");
    EXPECT_EQ(Get(composerView("Rows"), "Text"), "Label\n");
    ASSERT_TRUE(Keys({"ctrl+shift+c"}));
    const std::string aimed = "Copied: vantrel-send --at Window:index:0 --at View:index:0 --at "
                              "View:index:0 --at View:index:0 " +
                              std::to_string(fDemo.Pid()) + " get Label";
    EXPECT_TRUE(Eventually([&] { return Status() == aimed; }, "the --at line copied", kSettle))
        << Status();
    ASSERT_TRUE(Keys({"ctrl+Return"}));
    EXPECT_TRUE(Eventually(
        [&] {
            const std::string transcript =
                Get({"split", "right", "ComposerPane", "TranscriptScroller", "Transcript"}, "Text");
            const size_t through = transcript.rfind("(through messenger pid ");
            return through != std::string::npos &&
                   transcript.find("\"Ring\"", through) != std::string::npos;
        },
        "the reply through the messenger in the transcript", kSettle));
    Screenshot("inspector-messenger");
    // And back: the path is on top of the rows again.
    ASSERT_TRUE(Keys({"ctrl+m"}));
    EXPECT_TRUE(Eventually(
        [&] {
            return Get(composerView("Rows"), "Text") ==
                   "Window:index:0\nView:index:0\nView:index:0\nView:index:0\nLabel\n";
        },
        "the rows in path form", kSettle))
        << Get(composerView("Rows"), "Text");

    // The search: everything named "Log" with its ancestors; Enter loads what is not loaded
    // (the scroller holding the log was never expanded) and selects the first match.
    ASSERT_TRUE(Keys({"ctrl+f"}));
    ASSERT_TRUE(Type("Log"));
    ASSERT_TRUE(Keys({"Return"}));
    EXPECT_TRUE(Eventually([&] { return SelectedTreeRow().rfind("Log\t", 0) == 0; },
                           "the log selected", kSettle))
        << SelectedTreeRow() << " / " << Status();
    EXPECT_TRUE(Eventually(
        [&] {
            std::string all;
            for (int i = 0; i < 8; ++i)
                all +=
                    Get({"split", "TreePane", "Tree"}, "", {{"Item", 2, std::to_string(i)}}) + "\n";
            return all.find("\nLog\ttext-view") != std::string::npos &&
                   all.find("Demo Notes") == std::string::npos;
        },
        "the tree filtered to the log", kSettle));
    Screenshot("inspector-find");

    // Ctrl+W closes the window, and the Inspector ends with it.
    ASSERT_TRUE(Keys({"ctrl+1"}));
    ASSERT_TRUE(Tool({"key", "ctrl+w"}));
    auto status = fInspector.WaitExit(kSettle);
    ASSERT_TRUE(status.has_value()) << fInspector.DescribeOutput();
    EXPECT_TRUE(status->Ok()) << status->Describe() << "\n" << fInspector.DescribeOutput();
}

TEST_F(InspectorGui, TheDividersMoveByMouseAndByKeyboard)
{
    const std::vector<std::string> treePane = {"split", "TreePane"};
    const std::vector<std::string> propertiesPane = {"split", "right", "PropertiesPane"};
    const zyl::Rect start = FrameOf(treePane);
    ASSERT_TRUE(start.IsValid());
    ASSERT_NEAR(start.Width(), 548, 1);  // half of the 1096 units the two panes share

    // Dragged by the mouse from the middle of the side-by-side divider to x = 400.
    const std::string window = std::to_string(fWindow);
    const std::string middle = std::to_string(int(start.right) + 2);
    ASSERT_TRUE(Tool({"mousemove", "--window", window, middle, "300"}));
    ASSERT_TRUE(Tool({"mousedown", "1"}));
    ASSERT_TRUE(Tool({"mousemove", "--window", window, "470", "300"}));
    ASSERT_TRUE(Tool({"mousemove", "--window", window, "400", "300"}));
    ASSERT_TRUE(Tool({"mouseup", "1"}));
    EXPECT_TRUE(Eventually([&] { return FrameOf(treePane).Width() == 398; },
                           "the tree pane 398 wide", kSettle))
        << FrameOf(treePane).Width();
    Screenshot("inspector-divider");

    // By the keyboard: from the tree, Tab reaches the stacked divider below it in the cycle
    // (the properties pane's), and Down moves it by 10 units a press, Shift+Down by one.
    const float propertiesHeight = FrameOf(propertiesPane).Height();
    ASSERT_TRUE(Keys({"ctrl+1", "Tab", "Down", "Down", "shift+Down"}));
    EXPECT_TRUE(
        Eventually([&] { return FrameOf(propertiesPane).Height() == propertiesHeight + 21; },
                   "the properties pane 21 higher", kSettle))
        << FrameOf(propertiesPane).Height() << " from " << propertiesHeight;
    // Shift+Tab three times from the tree: "Load all", the search, then the side-by-side
    // divider; Home takes it to its end, where the tree keeps a tenth of the room.
    ASSERT_TRUE(Keys({"ctrl+1", "shift+Tab", "shift+Tab", "shift+Tab", "Home"}));
    EXPECT_TRUE(Eventually([&] { return FrameOf(treePane).Width() == 110; },
                           "the tree pane at its smallest", kSettle))
        << FrameOf(treePane).Width();
}

}  // namespace
