// The bridge's outline on large real applications: Firefox ESR showing a local page with a table
// of 2,000 rows that changes by itself a while after loading, and gtk4-demo, on a bare accessibility
// desktop of their own. Each outline is checked against atspi-check, which reads the bus
// directly: complete and equal, or marked incomplete; never silently short.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "A11yDesktop.h"
#include "messaging/Codes.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"
#include "testsupport/TestSupport.h"
#include "testsupport/XTool.h"

namespace zyl::atspitest {
namespace {

using zyl::test::ChildProcess;
using zyl::test::Eventually;

constexpr const char* kFirefox = "Firefox";
constexpr const char* kGtk4 = "gtk4-demo";
constexpr int kTableRows = 2000;
// The page has thousands of nodes once loaded (three cells and a row per table row).
constexpr size_t kLoadedNodes = 4 * kTableRows;
// When the page changes: after Firefox has started and the test has read the page (about 10 s
// on a quiet machine, three times that on a busy one).
constexpr int kChangeAfterMs = 45000;
// Firefox takes a few seconds to start and lay out the page; a busy machine takes longer.
constexpr auto kFirefoxLimit = 120s;
// How long the bridge may take to have read a large application whole, outline after outline.
constexpr auto kWholeLimit = 60s;

bool Installed(const char* path)
{
    return ::access(path, X_OK) == 0;
}

// Where two outlines part: the first line that differs and a few after it.
std::string Difference(const std::vector<std::string>& got, const std::vector<std::string>& want)
{
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i])
        ++i;
    std::string text = std::to_string(got.size()) + " lines where the bus shows " +
                       std::to_string(want.size()) + "; from line " + std::to_string(i) + ":\n";
    for (size_t k = i; k < i + 6; ++k)
        text += "  got  " + (k < got.size() ? got[k] : "-") + "\n  want " +
                (k < want.size() ? want[k] : "-") + "\n";
    return text;
}

class LargeApps : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string missing = MissingPrograms();
        if (!missing.empty())
            GTEST_SKIP() << "needs " << missing << " (scripts/setup.sh installs them)";
        if (!Installed("/usr/bin/firefox-esr") || !Installed("/usr/bin/gtk4-demo"))
            GTEST_SKIP() << "needs firefox-esr and gtk-4-examples (scripts/setup.sh installs them)";
        ASSERT_TRUE(fDir.Ok()) << fDir.Error();
        ASSERT_TRUE(fDesktop.Start({"--bare"}));
        ASSERT_TRUE(StartBridge(fDesktop, &fBridge));
        const std::string url = WriteLargePage(fDesktop.Dir(), kTableRows, kChangeAfterMs);
        ASSERT_FALSE(url.empty());
        ASSERT_TRUE(StartFirefox(fDesktop, fDesktop.Dir(), url, &fFirefox));
        ASSERT_TRUE(fGtk4.Start("/usr/bin/gtk4-demo", {}, fDesktop.AppEnv()));
    }

    void TearDown() override
    {
        StopTree(&fFirefox);
        fGtk4.Stop(kStartLimit);
        if (fBridge.Started())
            fBridge.Stop(kStartLimit);
        fDesktop.Stop();
    }

    // Outline after outline until one is complete (each reads further), or the limit passes;
    // the last one's lines.
    ::testing::AssertionResult WholeOutline(const Messenger& app, std::vector<std::string>* lines,
                                            int* rounds)
    {
        zyl::test::Deadline deadline(kWholeLimit);
        *rounds = 0;
        while (!deadline.Expired()) {
            Message outline;
            ::testing::AssertionResult asked = AskOutline(app, &outline, {{"depth", 64}});
            ++*rounds;
            if (!asked) {
                // Honest too: a busy application (or a slow, instrumented bridge) may leave
                // the proxy without a reply for a while; the next request goes on reading.
                if (std::string(asked.message()).find("does not respond") != std::string::npos)
                    continue;
                return asked;
            }
            int incomplete = 0;
            *lines = OutlineLines(outline, &incomplete);
            if (incomplete == 0)
                return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "no complete outline after " << *rounds;
    }

    zyl::test::TempRuntimeDir fDir;
    A11yDesktop fDesktop;
    ChildProcess fBridge;
    ChildProcess fFirefox;
    ChildProcess fGtk4;
};

TEST_F(LargeApps, OutlinesAreCompleteAndEqualToTheBusAndFollowAPageChange)
{
    const Messenger gtk4(WaitForNamed(kGtk4, kFirefoxLimit));
    ASSERT_TRUE(gtk4.IsValid()) << "the bridge did not register " << kGtk4;
    const Messenger firefox(WaitForNamed(kFirefox, kFirefoxLimit));
    ASSERT_TRUE(firefox.IsValid()) << "the bridge did not register " << kFirefox;
    std::optional<std::vector<std::string>> direct =
        SettledTree(fDesktop, kFirefox, kLoadedNodes, kFirefoxLimit);
    ASSERT_TRUE(direct) << "Firefox's page did not finish loading";

    // The first, cold outline of Firefox while another application is asked all along: it
    // answers every time.
    std::atomic<bool> walking{true};
    std::atomic<int> answered{0}, failed{0};
    std::thread other([&] {
        while (walking.load()) {
            int32_t windows = 0;
            if (AskInt32(gtk4, NodeRequest(kCountProperties, "Window", {}), &windows) &&
                windows >= 1)
                ++answered;
            else
                ++failed;
        }
    });
    std::vector<std::string> lines;
    int rounds = 0;
    const ::testing::AssertionResult whole = WholeOutline(firefox, &lines, &rounds);
    walking.store(false);
    other.join();
    ASSERT_TRUE(whole);
    EXPECT_EQ(lines, *direct) << "after " << rounds << " outlines";
    EXPECT_GT(answered.load(), 0);
    EXPECT_EQ(failed.load(), 0);

    // gtk4-demo, read from its cache in one call.
    std::optional<std::vector<std::string>> gtk4Direct = SettledTree(fDesktop, kGtk4, 20, 30s);
    ASSERT_TRUE(gtk4Direct);
    ASSERT_TRUE(WholeOutline(gtk4, &lines, &rounds));
    EXPECT_EQ(lines, *gtk4Direct);

    // The page changes by itself: the outline follows.
    std::optional<std::vector<std::string>> changed;
    ASSERT_TRUE(Eventually(
        [&] {
            changed = SettledTree(fDesktop, kFirefox, kLoadedNodes, 10s);
            if (!changed)
                return false;
            for (const std::string& line : *changed) {
                if (line.find("Bridge page changed") != std::string::npos)
                    return true;
            }
            return false;
        },
        "the page to change", 60s));
    EXPECT_TRUE(
        Eventually([&] { return WholeOutline(firefox, &lines, &rounds) && lines == *changed; },
                   "the outline to follow the page's change"))
        << Difference(lines, *changed);
}

// Types `keys` (xdotool's names, "ctrl+t") into Firefox's visible window.
::testing::AssertionResult TypeInto(const A11yDesktop& desktop, pid_t firefox,
                                    const std::string& keys)
{
    ChildProcess search;
    if (!search.Start("/usr/bin/env",
                      {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(firefox)},
                      desktop.Env()))
        return ::testing::AssertionFailure() << "xdotool did not start";
    const auto found = search.WaitExit(zyl::test::Deadline(kStartLimit));
    const std::vector<std::string> windows = zyl::test::SplitLines(search.Stdout());
    if (!found || !found->Ok() || windows.empty())
        return ::testing::AssertionFailure() << "no window of Firefox: " << search.DescribeOutput();
    ChildProcess type;
    if (!type.Start("/usr/bin/env",
                    {"xdotool", "windowfocus", windows.back(), "key", "--clearmodifiers", keys},
                    desktop.Env()))
        return ::testing::AssertionFailure() << "xdotool did not start";
    const auto typed = type.WaitExit(zyl::test::Deadline(kStartLimit));
    if (!typed || !typed->Ok())
        return ::testing::AssertionFailure() << type.DescribeOutput();
    return ::testing::AssertionSuccess();
}

// atspi-check's settled tree of Firefox if it shows `tabs` tabs.
std::optional<std::vector<std::string>> TreeWithTabs(const A11yDesktop& desktop, size_t tabs)
{
    std::optional<std::vector<std::string>> tree =
        SettledTree(desktop, kFirefox, kLoadedNodes, 10s);
    if (!tree)
        return std::nullopt;
    const auto n = std::count_if(tree->begin(), tree->end(), [](const std::string& line) {
        return line.find("\tpage tab\t") != std::string::npos;
    });
    return size_t(n) == tabs ? tree : std::nullopt;
}

TEST_F(LargeApps, AnOutlineFollowsATabOpenedAndClosed)
{
    if (zyl::test::FindTool("xdotool").empty())
        GTEST_SKIP() << "needs xdotool (scripts/setup.sh installs it)";
    const Messenger firefox(WaitForNamed(kFirefox, kFirefoxLimit));
    ASSERT_TRUE(firefox.IsValid()) << "the bridge did not register " << kFirefox;
    std::optional<std::vector<std::string>> direct =
        SettledTree(fDesktop, kFirefox, kLoadedNodes, kFirefoxLimit);
    ASSERT_TRUE(direct) << "Firefox's page did not finish loading";
    std::vector<std::string> lines;
    int rounds = 0;
    ASSERT_TRUE(WholeOutline(firefox, &lines, &rounds));
    EXPECT_EQ(lines, *direct) << Difference(lines, *direct);

    // A new tab, then closed again: the model drops the closed tab's subtree (the large page
    // stays), and the outline is the bus's tree again. The bus's tree is read again each time:
    // the page changes by itself meanwhile.
    for (const auto& step : {std::pair<const char*, size_t>{"ctrl+t", 2}, {"ctrl+w", 1}}) {
        const std::string keys = step.first;
        const size_t tabs = step.second;
        SCOPED_TRACE(keys);
        ASSERT_TRUE(TypeInto(fDesktop, fFirefox.Pid(), keys));
        ASSERT_TRUE(Eventually([&] { return bool(direct = TreeWithTabs(fDesktop, tabs)); },
                               "Firefox to show " + std::to_string(tabs) + " tabs", 60s));
        const auto settled = std::chrono::steady_clock::now();
        EXPECT_TRUE(Eventually(
            [&] {
                return WholeOutline(firefox, &lines, &rounds) &&
                       (lines == *direct ||
                        ((direct = TreeWithTabs(fDesktop, tabs)) && lines == *direct));
            },
            "the outline to show the tabs as the bus does"))
            << Difference(lines, direct ? *direct : std::vector<std::string>{});
        // Not a limit (speed is the bench's business): for the record of the run.
        RecordProperty("equal_after_ms_" + keys,
                       int(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - settled)
                               .count()));
    }
}

TEST_F(LargeApps, AnApplicationKilledMidOutlineIsNeverReportedWhole)
{
    const Messenger firefox(WaitForNamed(kFirefox, kFirefoxLimit));
    ASSERT_TRUE(firefox.IsValid()) << "the bridge did not register " << kFirefox;
    std::optional<std::vector<std::string>> direct =
        SettledTree(fDesktop, kFirefox, kLoadedNodes, kFirefoxLimit);
    ASSERT_TRUE(direct) << "Firefox's page did not finish loading";
    // A cold model: the outline reads thousands of nodes while Firefox is killed under it.
    Message outline;
    Message reply;
    Message request(kGetProperty);
    (void)request.AddSpecifier("Outline");
    (void)request.AddInt32("depth", 64);
    status_t asked = kErrTimedOut;
    std::thread walk([&] { asked = Ask(firefox, request, &reply); });
    std::this_thread::sleep_for(50ms);
    const std::vector<pid_t> below = DescendantsOf(fFirefox.Pid());
    fFirefox.Kill();
    for (pid_t pid : below)
        ::kill(pid, SIGKILL);
    walk.join();
    if (asked != kOk) {
        // The proxy went with its application before it could answer: the client hears that
        // it has gone, not a short outline.
        EXPECT_EQ(asked, kErrGone);
        return;
    }
    if (reply.what == kReply) {
        ASSERT_EQ(reply.FindMessage(kResultField, &outline), kOk);
        int incomplete = 0;
        const std::vector<std::string> lines = OutlineLines(outline, &incomplete);
        // Whole only if it was read whole before the kill.
        if (incomplete == 0)
            EXPECT_EQ(lines, *direct);
        else
            EXPECT_LT(lines.size(), direct->size() + 1);
    } else {
        EXPECT_EQ(reply.what, kMessageNotUnderstood);
    }
    // Gone from the registry, and the other application still answers.
    EXPECT_TRUE(Eventually([&] { return NoneNamed(kFirefox); }, "Firefox to leave"));
    const Messenger gtk4(WaitForNamed(kGtk4, kStartLimit));
    int32_t windows = 0;
    EXPECT_TRUE(AskInt32(gtk4, NodeRequest(kCountProperties, "Window", {}), &windows));
}

}  // namespace
}  // namespace zyl::atspitest
