// Invoking entries of the browser's list: the probe build of the browser (the real
// ScriptApplication, window and list, with a driver thread that double-clicks entries) runs
// headless beside scripted peers; the peers' request logs show the messenger requests, the
// probe's standard output shows what Invoke printed, and the protocol shows the Send windows.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "BrowserTestSupport.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"
#include "testsupport/TestSupport.h"

namespace zyl::browsertest {
namespace {

using zyl::test::ChildProcess;
using zyl::test::TempRuntimeDir;

const char kTargetScenario[] = R"(app "Target"
window "Main"
  view "list"
  view "button"
window "Tools"
  view "palette"
)";

// Entries of the probe's list for kTargetScenario alone.
constexpr int kTargetApp = 0;
constexpr int kMainWindow = 1;
constexpr int kListView = 2;

// The messenger request as Invoke builds it, specifiers in the order added.
Message MessengerRequest(const std::vector<std::pair<const char*, const char*>>& names)
{
    Message request(kGetProperty);
    EXPECT_EQ(kOk, request.AddSpecifier("Messenger"));
    for (const auto& [property, name] : names)
        EXPECT_EQ(kOk, request.AddSpecifier(property, name));
    return request;
}

Message NameRequest()
{
    Message request(kGetProperty);
    EXPECT_EQ(kOk, request.AddSpecifier("Name"));
    return request;
}

// Checks that `parts` appear in `text` in this order, each after the previous one.
::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& parts)
{
    size_t at = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        size_t found = text.find(parts[i], at);
        if (found == std::string::npos)
            return ::testing::AssertionFailure() << "part " << i << " missing (or out of order):\n"
                                                 << parts[i] << "\nin:\n"
                                                 << text;
        at = found + parts[i].size();
    }
    return ::testing::AssertionSuccess();
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size()))
        ++n;
    return n;
}

class Invoke : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fDir.Ok()) << fDir.Error(); }
    // Every probe ends by closing its browser window, so that it exits by itself and a
    // sanitizer build checks what it left behind.
    void TearDown() override
    {
        if (fProbe.Started() && !fProbe.Status()) {
            EXPECT_TRUE(Finish());
        }
    }

    // Starts the probe with these actions and waits until its crawl is over. After them it
    // waits for Finish.
    ::testing::AssertionResult StartProbe(std::vector<std::string> actions)
    {
        actions.insert(actions.end(), {"await", fDir.File("finish"), "close"});
        return StartHeadless(&fProbe, "browser-probe", actions);
    }
    ::testing::AssertionResult WaitFor(const std::string& line)
    {
        return fProbe.WaitForOutput("probe: " + line + "\n", kStartLimit);
    }
    // Lets the probe close its browser window and checks that it then ends with status 0.
    ::testing::AssertionResult Finish()
    {
        if (!zyl::test::WriteFile(fDir.File("finish"), ""))
            return ::testing::AssertionFailure() << "cannot write " << fDir.File("finish");
        auto status = fProbe.WaitExit(kStartLimit);
        if (!status)
            return ::testing::AssertionFailure() << "the probe did not end\n"
                                                 << fProbe.DescribeOutput();
        if (!status->Ok())
            return ::testing::AssertionFailure()
                   << "the probe ended with " << status->Describe() << "\n"
                   << fProbe.DescribeOutput();
        return ::testing::AssertionSuccess();
    }
    std::vector<std::string> ProbeWindows()
    {
        std::vector<std::string> titles;
        EXPECT_TRUE(ReadWindowTitles(fProbe.Pid(), &titles));
        return titles;
    }

    TempRuntimeDir fDir;
    ChildProcess fProbe;
};

struct TargetCase {
    const char* name;
    std::string scenario;
    int entry;
    std::string logLine;  // the messenger request as the peer logged it
    bool opensSendWindow;
};

void PrintTo(const TargetCase& c, std::ostream* os)
{
    *os << c.name;
}

const char kTitlelessSecond[] = R"(app "Gap"
fault no-result PGET Title Window[1]
window "A"
  view "a1"
window "B"
  view "b1"
)";
const char kTitlelessFirst[] = R"(app "Gap"
fault no-result PGET Title Window[0]
window "A"
  view "a1"
)";

const TargetCase kTargetCases[] = {
    {"ViewEntry", kTargetScenario, kListView,
     R"(app PGET | 6 "Window" "Main" | 6 "View" "list" | 1 "Messenger")", true},
    {"WindowEntry", kTargetScenario, kMainWindow, R"(app PGET | 6 "Window" "Main" | 1 "Messenger")",
     true},
    {"ApplicationEntry", kTargetScenario, kTargetApp, R"(app PGET | 1 "Messenger")", true},
    {"SecondWindowsView", kTargetScenario, 5,
     R"(app PGET | 6 "Window" "Tools" | 6 "View" "palette" | 1 "Messenger")", true},
    // Entries: Gap, A, a1, b1: b1's super entry is window A's.
    {"ViewUnderPrecedingWindowEntry", kTitlelessSecond, 3,
     R"(app PGET | 6 "Window" "A" | 6 "View" "b1" | 1 "Messenger")", false},
    // Entries: Gap, a1: the view's super entry is the application's, so no "Window" specifier.
    {"ViewDirectlyUnderApplication", kTitlelessFirst, 1,
     R"(app PGET | 6 "View" "a1" | 1 "Messenger")", false},
};

class InvokeTarget : public Invoke, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(InvokeTarget, SendsTheEntryChainAsSpecifiers)
{
    const TargetCase& c = GetParam();
    Peer peer;
    ASSERT_TRUE(peer.Start(fDir, "target", c.scenario));
    const std::string entry = std::to_string(c.entry);
    ASSERT_TRUE(StartProbe({"invoke", entry}));
    ASSERT_TRUE(WaitFor("invoke " + entry + " done")) << fProbe.DescribeOutput();

    const std::vector<std::string> log = peer.LogLines();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), c.logLine);
    EXPECT_EQ(LinesWith(log, "\"Messenger\"").size(), 1u);
    if (c.opensSendWindow) {
        EXPECT_EQ(ProbeWindows(), (std::vector<std::string>{"Vantrel", "Send"}));
        EXPECT_EQ(Count(fProbe.Stdout(), "probe: default invocation"), 0u);
    } else {
        // The application answered without a messenger: the list's default invocation ran.
        EXPECT_TRUE(WaitFor("default invocation index=" + entry));
        EXPECT_EQ(ProbeWindows(), std::vector<std::string>{"Vantrel"});
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, InvokeTarget, ::testing::ValuesIn(kTargetCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Standard output of a successful invocation: the name reply of every application asked before
// the match, "string compare", the messenger request and the reply that holds the messenger.
TEST_F(Invoke, PrintsNameRepliesCompareRequestAndReply)
{
    Peer other;
    Peer target;
    ASSERT_TRUE(other.Start(fDir, "other", "app \"Other\"\n"));
    ASSERT_TRUE(target.Start(fDir, "target", kTargetScenario));
    // Entries: Other (0), Target (1), Main (2), list (3).
    ASSERT_TRUE(StartProbe({"invoke", "3"}));
    ASSERT_TRUE(WaitFor("invoke 3 done")) << fProbe.DescribeOutput();

    // What the same requests give when sent from here, rendered as the probe rendered them.
    const Message request = MessengerRequest({{"View", "list"}, {"Window", "Main"}});
    Message otherName;
    Message targetName;
    Message messengerReply;
    ASSERT_EQ(Ask(Messenger(other.Pid()), NameRequest(), &otherName), kOk);
    ASSERT_EQ(Ask(Messenger(target.Pid()), NameRequest(), &targetName), kOk);
    ASSERT_EQ(Ask(Messenger(target.Pid()), request, &messengerReply), kOk);
    Messenger view;
    ASSERT_EQ(messengerReply.FindMessenger(kResultField, &view), kOk);
    EXPECT_EQ(view.Team(), target.Pid());

    const std::string out = fProbe.Stdout();
    EXPECT_TRUE(InOrder(out, {otherName.ToString() + "\n", targetName.ToString() + "\n",
                              "string compare\n", request.ToString() + "\n",
                              messengerReply.ToString() + "\n", "probe: invoke 3 done"}));
    EXPECT_EQ(Count(out, "string compare\n"), 1u);
    // The walk stopped at the match: the probe's own application was not asked.
    EXPECT_EQ(Count(out, "browser-probe"), 0u);
}

// Two applications with one name: the first in the registry's order is asked first; when it
// answers without a messenger, the second one gets the request and its messenger wins.
TEST_F(Invoke, SameNameTriesTheNextApplication)
{
    Peer first;
    Peer second;
    ASSERT_TRUE(first.Start(fDir, "first",
                            "app \"Twin\"\nfault no-result PGET Messenger **\nwindow \"W\"\n"));
    ASSERT_TRUE(second.Start(fDir, "second", "app \"Twin\"\nwindow \"W\"\n"));
    // Entries: Twin (0), W (1), Twin (2), W (3). Invoking the second one still asks the first.
    ASSERT_TRUE(StartProbe({"invoke", "3"}));
    ASSERT_TRUE(WaitFor("invoke 3 done")) << fProbe.DescribeOutput();

    const std::string messengerLine = R"(app PGET | 6 "Window" "W" | 1 "Messenger")";
    EXPECT_EQ(LinesWith(first.LogLines(), "\"Messenger\""),
              std::vector<std::string>{messengerLine});
    EXPECT_EQ(LinesWith(second.LogLines(), "\"Messenger\""),
              std::vector<std::string>{messengerLine});
    EXPECT_EQ(Count(fProbe.Stdout(), "string compare\n"), 2u);
    EXPECT_EQ(ProbeWindows(), (std::vector<std::string>{"Vantrel", "Send"}));
}

// The first application of that name answers with a messenger: the second is never asked.
TEST_F(Invoke, SameNameFirstOneWins)
{
    Peer first;
    Peer second;
    ASSERT_TRUE(first.Start(fDir, "first", "app \"Twin\"\n"));
    ASSERT_TRUE(second.Start(fDir, "second", "app \"Twin\"\n"));
    ASSERT_TRUE(StartProbe({"invoke", "1"}));
    ASSERT_TRUE(WaitFor("invoke 1 done")) << fProbe.DescribeOutput();
    EXPECT_EQ(LinesWith(first.LogLines(), "\"Messenger\"").size(), 1u);
    EXPECT_EQ(LinesWith(second.LogLines(), "\"Messenger\"").size(), 0u);
    // The second one answered its crawl requests only.
    EXPECT_EQ(second.LogLines().size(), 2u);
}

// The application has quit since the crawl: nothing visible happens, the default invocation runs.
TEST_F(Invoke, ApplicationGoneSinceCrawlFallsBack)
{
    Peer gone;
    ASSERT_TRUE(gone.Start(fDir, "gone", kTargetScenario));
    const std::string go = fDir.File("go");
    ASSERT_TRUE(StartProbe({"await", go, "invoke", std::to_string(kListView)}));
    gone.Process().Kill();
    ASSERT_TRUE(gone.Process().WaitExit(kStartLimit).has_value());
    ASSERT_TRUE(zyl::test::WriteFile(go, ""));

    ASSERT_TRUE(WaitFor("invoke 2 done")) << fProbe.DescribeOutput();
    EXPECT_TRUE(WaitFor("default invocation index=2")) << fProbe.DescribeOutput();
    EXPECT_EQ(Count(fProbe.Stdout(), "string compare"), 0u);
    EXPECT_EQ(ProbeWindows(), std::vector<std::string>{"Vantrel"});
}

// The same entry invoked twice opens two Send windows, each after its own request.
TEST_F(Invoke, TwiceOpensTwoSendWindows)
{
    Peer target;
    ASSERT_TRUE(target.Start(fDir, "target", kTargetScenario));
    ASSERT_TRUE(StartProbe({"invoke", "1", "invoke", "1"}));
    ASSERT_TRUE(WaitFor("invoke 1 done")) << fProbe.DescribeOutput();
    // The second invocation's line follows the first one's.
    const zyl::test::Deadline deadline(kStartLimit);
    while (Count(fProbe.Stdout(), "probe: invoke 1 done\n") < 2 && !deadline.Expired() &&
           fProbe.Running())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(Count(fProbe.Stdout(), "probe: invoke 1 done\n"), 2u) << fProbe.DescribeOutput();
    EXPECT_EQ(LinesWith(target.LogLines(), "\"Messenger\"").size(), 2u);
    EXPECT_EQ(ProbeWindows(), (std::vector<std::string>{"Vantrel", "Send", "Send"}));
}

// Closing the browser window ends the program with status 0 even with Send windows open, and
// it leaves no registry entry behind.
TEST_F(Invoke, ClosingTheBrowserWithSendWindowsOpenExitsZero)
{
    Peer target;
    ASSERT_TRUE(target.Start(fDir, "target", kTargetScenario));
    ASSERT_TRUE(StartProbe({"invoke", "0", "invoke", "2"}));
    ASSERT_TRUE(WaitFor("invoke 2 done")) << fProbe.DescribeOutput();
    EXPECT_EQ(ProbeWindows(), (std::vector<std::string>{"Vantrel", "Send", "Send"}));
    ASSERT_TRUE(Finish());
    EXPECT_EQ(Count(fProbe.Stdout(), "string compare"), 2u);
    EXPECT_TRUE(zyl::test::WaitForAppGone(fProbe.Pid(), kStartLimit));
}

}  // namespace
}  // namespace zyl::browsertest
