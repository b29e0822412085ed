// The browser on a headless accessibility desktop with the bridge running: the window titled
// "Vantrel" comes up on the desktop's X screen and its outline lists the GTK application with its
// windows and their top-level views, as the accessibility bus shows them (read independently by
// atspi-check), and the Qt application beside it. Closing the browser ends it with status 0.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "A11yDesktop.h"
#include "BrowserTestSupport.h"
#include "testsupport/TestSupport.h"
#include "testsupport/XScreen.h"

namespace zyl::atspitest {
namespace {

using zyl::browsertest::Entry;
using zyl::test::ChildProcess;

constexpr const char* kGtkName = "gtk3-widget-factory";
// How long the browser's window may take to appear on the screen or go from it.
constexpr auto kWindowLimit = 15s;

std::string Artifacts()
{
    const char* dir = std::getenv("ZYL_ARTIFACTS");
    return dir && *dir ? dir : ATSPI_GUI_DEFAULT_ARTIFACTS;
}

// The entries the browser should show for one application: its name, then each window's title
// followed by the names of that window's top-level views, from atspi-check's tree.
std::optional<std::vector<Entry>> ExpectedEntries(const A11yDesktop& desktop, const std::string& app)
{
    std::optional<std::string> tree = Check(desktop, {"tree", app});
    if (!tree)
        return std::nullopt;
    std::vector<Entry> entries = {zyl::browsertest::App(app)};
    for (const std::string& line : zyl::test::SplitLines(*tree)) {
        // PATH NAME ROLE CHILDREN
        const size_t tab = line.find('\t');
        const NodePath path = ParseNodePath(line.substr(0, tab));
        const std::string name = line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1);
        if (path.size() == 1)
            entries.push_back(zyl::browsertest::Win(name));
        else if (path.size() == 2)
            entries.push_back(zyl::browsertest::View(name));
    }
    return entries;
}

// The entries from the one that is application `app` up to the next application's.
std::vector<Entry> EntriesOf(const std::vector<Entry>& all, const std::string& app)
{
    std::vector<Entry> out;
    for (const Entry& entry : all) {
        if (entry.level == 0) {
            if (!out.empty())
                break;
            if (entry.text != app)
                continue;
        }
        if (!out.empty() || entry.level == 0)
            out.push_back(entry);
    }
    return out;
}

TEST(AtspiBrowserGui, TheOutlineListsTheBridgedApplications)
{
    const std::string missing = MissingPrograms();
    if (!missing.empty())
        GTEST_SKIP() << "needs " << missing << " (scripts/setup.sh installs them)";
    zyl::test::TempRuntimeDir dir;
    ASSERT_TRUE(dir.Ok()) << dir.Error();
    A11yDesktop desktop;
    ASSERT_TRUE(desktop.Start());
    ChildProcess bridge;
    ASSERT_TRUE(StartBridge(desktop, &bridge));
    ASSERT_NE(WaitForNamed(kGtkName, kStartLimit), 0) << bridge.DescribeOutput();
    ASSERT_NE(WaitForNamed(desktop.QtName(), kStartLimit), 0) << bridge.DescribeOutput();
    std::optional<std::vector<Entry>> expected = ExpectedEntries(desktop, kGtkName);
    ASSERT_TRUE(expected);
    ASSERT_GE(expected->size(), 3u) << "the application, a window and a view at least";

    // This test looks at the desktop's screen, not at the one the test command may provide.
    // Set before any thread of this test starts.
    setenv("DISPLAY", desktop.Value("DISPLAY").c_str(), 1);
    zyl::test::XScreen screen;
    ASSERT_TRUE(screen.IsOpen()) << "cannot open the desktop's X display";

    zyl::test::EnvList onScreen = desktop.Env();
    onScreen.push_back({"ZYL_DISPLAY", "fltk"});
    ChildProcess browser;
    ASSERT_TRUE(browser.Start(zyl::test::BinaryPath("vantrel"), {}, onScreen));
    auto window = screen.WaitForTitled("Vantrel", kWindowLimit);
    ASSERT_TRUE(window.has_value()) << "no window titled \"Vantrel\"\n" << browser.DescribeOutput();
    ASSERT_TRUE(zyl::browsertest::WaitUntilAnswering(browser.Pid(), kStartLimit));

    std::vector<Entry> entries;
    ASSERT_TRUE(zyl::browsertest::ReadEntries(browser.Pid(), &entries));
    EXPECT_EQ(EntriesOf(entries, kGtkName), *expected);
    EXPECT_EQ(EntriesOf(entries, desktop.QtName()).size() > 1, true)
        << desktop.QtName() << " should be listed with its window";
    const std::string shot = "mkdir -p '" + Artifacts() + "' && import -window root '" + Artifacts() +
                             "/atspi-browser.png' 2>/dev/null";
    EXPECT_EQ(std::system(shot.c_str()), 0) << "no screenshot";

    ASSERT_TRUE(screen.RequestClose(*window)) << "the browser window does not take WM_DELETE_WINDOW";
    auto status = browser.WaitExit(kWindowLimit);
    ASSERT_TRUE(status.has_value()) << "still running after its window closed\n" << browser.DescribeOutput();
    EXPECT_TRUE(status->Ok()) << status->Describe() << "\n" << browser.DescribeOutput();

    const zyl::test::ExitStatus stopped = bridge.Stop(kStartLimit);
    EXPECT_TRUE(stopped.Ok()) << stopped.Describe() << "\n" << bridge.DescribeOutput();
    EXPECT_TRUE(zyl::test::WaitForAppCount(0, kStartLimit));
}

}  // namespace
}  // namespace zyl::atspitest
