// The browser's crawl at start-up, seen from outside: scripted peers with chosen faults run in
// a private runtime directory, the real `vantrel` starts headless, and its list is read back
// through the protocol once its loop answers (which it does only after the crawl).
#include <chrono>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BrowserTestSupport.h"
#include "testsupport/TestSupport.h"

namespace zyl::browsertest {
namespace {

using zyl::test::ChildProcess;
using zyl::test::TempRuntimeDir;

// A scenario with no second initializer leaves `log` empty, so that peer's requests go unchecked.
// An engaged but empty vector would instead demand that the peer was asked nothing.
struct PeerSpec {
    std::string scenario;
    // The peer's whole request log after the crawl, when the case checks it.
    std::optional<std::vector<std::string>> log;
};

// The order of `peers` decides the order of the applications in `expected`, so the two lists must
// be changed together.
struct CrawlCase {
    const char* name;
    std::vector<PeerSpec> peers;  // started in this order, so registered in this order
    std::vector<Entry> expected;
};

// Argument-dependent lookup lets the test framework find this next to CrawlCase, so a failure
// shows the case's name instead of the raw bytes of the struct.
void PrintTo(const CrawlCase& c, std::ostream* os)
{
    *os << c.name;
}

// Log lines put the outermost specifier first, with 1 before a bare property and 2 before one with
// an index. The crawl goes depth first: a window's title, its view count, its views, then the next
// window. A title that gets no answer loses the window with its views, but an answer without a
// string loses only the window's entry. In "TitleWithoutStringKeepsViewsUnderPrecedingEntry",
// window 0 has no entry, so "f1" directly follows the application "U", and "t1" and "t2" of window
// 2 follow "m1" of window 1.
const CrawlCase kCrawlCases[] = {
    {"NoOtherApplication", {}, {}},
    {"FullTreeInCrawlOrder",
     {{R"(app "Shop"
window "Main"
  view "list"
  view "button"
window "Tools"
  view "palette"
)",
       std::vector<std::string>{
           R"(app PGET | 1 "Name")",
           R"(app PCNT | 1 "Window")",
           R"(app PGET | 2 "Window" 0 | 1 "Title")",
           R"(app PCNT | 2 "Window" 0 | 1 "View")",
           R"(app PGET | 2 "Window" 0 | 2 "View" 0 | 1 "InternalName")",
           R"(app PGET | 2 "Window" 0 | 2 "View" 1 | 1 "InternalName")",
           R"(app PGET | 2 "Window" 1 | 1 "Title")",
           R"(app PCNT | 2 "Window" 1 | 1 "View")",
           R"(app PGET | 2 "Window" 1 | 2 "View" 0 | 1 "InternalName")",
       }}},
     {App("Shop"), Win("Main"), View("list"), View("button"), Win("Tools"), View("palette")}},
    {"EmptyTextsAreEntries",
     {{R"(app ""
window ""
  view ""
)"}},
     {App(""), Win(""), View("")}},
    {"NameButNoWindowCount",
     {{R"(app "Solo"
fault not-understood PCNT Window
window "Unseen"
  view "unseen"
)",
       std::vector<std::string>{R"(app PGET | 1 "Name")", R"(app PCNT | 1 "Window")"}}},
     {App("Solo")}},
    {"WindowCountOfAnotherType",
     {{R"(app "Typed"
fault wrong-type PCNT Window
window "Unseen"
)"}},
     {App("Typed")}},
    {"NameWithoutStringResultListsNothing",
     {{R"(app "Nameless"
fault wrong-type PGET Name
window "Unseen"
)",
       std::vector<std::string>{R"(app PGET | 1 "Name")"}},
      {R"(app "Next"
)"}},
     {App("Next")}},
    {"UnansweredTitleDropsWindowAndViews",
     {{R"(app "T"
fault hang PGET Title Window[0]
window "Lost"
  view "lost-view"
window "Kept"
  view "kept-view"
)"}},
     {App("T"), Win("Kept"), View("kept-view")}},
    {"TitleWithoutStringKeepsViewsUnderPrecedingEntry",
     {{R"(app "U"
fault wrong-type PGET Title Window[0]
fault no-result PGET Title Window[2]
window "First"
  view "f1"
window "Mid"
  view "m1"
window "Third"
  view "t1"
  view "t2"
)"}},
     {App("U"), View("f1"), Win("Mid"), View("m1"), View("t1"), View("t2")}},
    {"ThirdOfFiveViewsFails",
     {{R"(app "V"
fault not-understood PGET InternalName View[2] Window[0]
window "Five"
  view "v1"
  view "v2"
  view "v3"
  view "v4"
  view "v5"
window "Next"
  view "n1"
)"}},
     {App("V"), Win("Five"), View("v1"), View("v2"), Win("Next"), View("n1")}},
    {"UnansweredViewCountSkipsOnlyThatWindow",
     {{R"(app "C"
fault no-result PCNT View Window[0]
window "NoCount"
  view "x"
window "Counted"
  view "y"
)"}},
     {App("C"), Win("NoCount"), Win("Counted"), View("y")}},
    {"ZeroWindowsAndZeroViews",
     {{R"(app "Bare"
)",
       std::vector<std::string>{R"(app PGET | 1 "Name")", R"(app PCNT | 1 "Window")"}},
      {R"(app "Empty"
window "Nothing inside"
)",
       std::vector<std::string>{R"(app PGET | 1 "Name")", R"(app PCNT | 1 "Window")",
                                R"(app PGET | 2 "Window" 0 | 1 "Title")",
                                R"(app PCNT | 2 "Window" 0 | 1 "View")"}}},
     {App("Bare"), App("Empty"), Win("Nothing inside")}},
    {"TwoApplicationsWithOneName",
     {{R"(app "Twin"
window "First"
)"},
      {R"(app "Twin"
window "Second"
)"}},
     {App("Twin"), Win("First"), App("Twin"), Win("Second")}},
    {"SilentApplicationIsAskedItsNameOnly",
     {{R"(app "Mute"
silent
window "Unseen"
)",
       std::vector<std::string>{R"(app PGET | 1 "Name")"}},
      {R"(app "After"
window "Seen"
)"}},
     {App("After"), Win("Seen")}},
};

class Crawl : public ::testing::TestWithParam<CrawlCase> {};

// The peers must be registered before the browser starts, because the crawl happens once, in its
// constructor. StartHeadless returns only when the browser answers, so both its list and the
// peers' logs are complete when they are read.
TEST_P(Crawl, ListsWhatAnswersInCrawlOrderAllCollapsed)
{
    const CrawlCase& c = GetParam();
    // Declared first and so destroyed last, after the peers and the browser that run in it.
    TempRuntimeDir dir;
    ASSERT_TRUE(dir.Ok()) << dir.Error();
    std::vector<Peer> peers(c.peers.size());
    // Start waits for the registration before the next peer is started, which is what makes the
    // registry order equal to the order in the case.
    for (size_t i = 0; i < peers.size(); ++i)
        ASSERT_TRUE(peers[i].Start(dir, "peer" + std::to_string(i), c.peers[i].scenario));

    ChildProcess browser;
    ASSERT_TRUE(StartHeadless(&browser, "vantrel"));
    std::vector<Entry> entries;
    ASSERT_TRUE(ReadEntries(browser.Pid(), &entries));
    // Entry's comparison includes `expanded`, and App, Win and View build collapsed entries, so an
    // item listed open fails here even when its text and level are right.
    EXPECT_EQ(entries, c.expected);

    for (size_t i = 0; i < peers.size(); ++i) {
        // The whole log is compared, so a repeated or needless request fails the case as much as a
        // missing one.
        if (c.peers[i].log) {
            EXPECT_EQ(peers[i].LogLines(), *c.peers[i].log) << "requests seen by peer " << i;
        }
    }
    // Closing the window ends the program normally.
    ASSERT_TRUE(CloseBrowserWindow(browser.Pid()));
    // CloseBrowserWindow only posts the quit request, so the exit has to be waited for. The status
    // is checked for a value before it is dereferenced below.
    auto status = browser.WaitExit(kStartLimit);
    ASSERT_TRUE(status.has_value()) << browser.DescribeOutput();
    EXPECT_TRUE(status->Ok()) << status->Describe() << "\n" << browser.DescribeOutput();
}

// The generator puts the case's name into the test's name in place of its index, so names must be
// unique in the table and hold only characters valid in a test name.
INSTANTIATE_TEST_SUITE_P(Cases, Crawl, ::testing::ValuesIn(kCrawlCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An application that answers nothing holds start-up up for its name request alone, and that
// for no more than the two time-outs.
TEST(CrawlTiming, SilentApplicationCostsAtMostTwoTimeOuts)
{
    TempRuntimeDir dir;
    ASSERT_TRUE(dir.Ok()) << dir.Error();
    Peer mute;
    ASSERT_TRUE(mute.Start(dir, "mute", "app \"Mute\"\nsilent\nwindow \"W\"\n"));

    // Taken once the peer is registered, so its own start-up does not count against the limit.
    const auto start = std::chrono::steady_clock::now();
    ChildProcess browser;
    ASSERT_TRUE(StartHeadless(&browser, "vantrel"));
    const auto waited = std::chrono::steady_clock::now() - start;
    // Two seconds of time-outs at most, plus start-up: anything near a second more would
    // mean a second request or a longer wait.
    EXPECT_LT(waited, std::chrono::milliseconds(2900));
    // Exactly one line: the crawl neither repeats the name request nor goes on to the window
    // count.
    EXPECT_EQ(mute.LogLines(), std::vector<std::string>{R"(app PGET | 1 "Name")"});
    std::vector<Entry> entries;
    ASSERT_TRUE(ReadEntries(browser.Pid(), &entries));
    EXPECT_TRUE(entries.empty());
}

// The program's own application is in the registry too; asking it fails at once (its loop does
// not run yet), so start-up does not wait out a time-out for itself and lists no entry for it.
TEST(CrawlTiming, OwnApplicationCostsNoTimeOut)
{
    TempRuntimeDir dir;
    ASSERT_TRUE(dir.Ok()) << dir.Error();
    const auto start = std::chrono::steady_clock::now();
    ChildProcess browser;
    ASSERT_TRUE(StartHeadless(&browser, "vantrel"));
    // The limit is well below the two seconds of time-outs allowed for a silent application, so
    // waiting those out for itself would fail the test.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    std::vector<Entry> entries;
    ASSERT_TRUE(ReadEntries(browser.Pid(), &entries));
    EXPECT_TRUE(entries.empty());
}

}  // namespace
}  // namespace zyl::browsertest

namespace zyl::browsertest {
namespace {

// One `views` value serves every window, since count-fixture gives the same view count whichever
// window is asked about.
struct CountCase {
    const char* name;
    int32_t windows;
    int32_t views;
    std::vector<Entry> expected;
    // Specifiers stand in the order they were added, the property first, and without indexes, so
    // the requests for window 0 and window 1 read alike.
    std::vector<std::string> requests;  // as the fixture prints them
};

void PrintTo(const CountCase& c, std::ostream* os)
{
    *os << c.name;
}

// The first three cases claim 3 views per window, yet no view may be asked for without a window.
// INT32_MIN is there because negating it or subtracting one from it overflows. With 2 windows of
// -5 views there are 2 + 2 * 2 = 6 requests and 3 entries; with 1 window of 2 views, 2 + 2 + 2 = 6
// requests and 4 entries.
const CountCase kCountCases[] = {
    {"NoWindows", 0, 3, {App("Counts")}, {"request: PGET Name", "request: PCNT Window"}},
    {"NegativeWindowCount", -1, 3, {App("Counts")}, {"request: PGET Name", "request: PCNT Window"}},
    {"MostNegativeWindowCount",
     INT32_MIN,
     3,
     {App("Counts")},
     {"request: PGET Name", "request: PCNT Window"}},
    {"NegativeViewCount",
     2,
     -5,
     {App("Counts"), Win("Window 0"), Win("Window 1")},
     {"request: PGET Name", "request: PCNT Window", "request: PGET Title Window",
      "request: PCNT View Window", "request: PGET Title Window", "request: PCNT View Window"}},
    {"ViewsCounted",
     1,
     2,
     {App("Counts"), Win("Window 0"), View("view 0"), View("view 1")},
     {"request: PGET Name", "request: PCNT Window", "request: PGET Title Window",
      "request: PCNT View Window", "request: PGET InternalName View Window",
      "request: PGET InternalName View Window"}},
};

class CrawlCounts : public ::testing::TestWithParam<CountCase> {};

// Checks the requests as well as the list, because a useless request that fails would leave the
// list unchanged.
TEST_P(CrawlCounts, ZeroOrNegativeCountsAskNothingMore)
{
    const CountCase& c = GetParam();
    TempRuntimeDir dir;
    ASSERT_TRUE(dir.Ok()) << dir.Error();
    ChildProcess fixture;
    ASSERT_TRUE(StartCountFixture(&fixture, c.windows, c.views));

    ChildProcess browser;
    ASSERT_TRUE(StartHeadless(&browser, "vantrel"));
    std::vector<Entry> entries;
    ASSERT_TRUE(ReadEntries(browser.Pid(), &entries));
    EXPECT_EQ(entries, c.expected);

    // The fixture prints and flushes a request's line before replying, so the lines of all
    // answered requests are out once the crawl is over. The filter drops its "ready" line.
    const std::vector<std::string> requests =
        LinesWith(zyl::test::SplitLines(fixture.Stdout()), "request: ");
    EXPECT_EQ(requests, c.requests);
}

INSTANTIATE_TEST_SUITE_P(Cases, CrawlCounts, ::testing::ValuesIn(kCountCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zyl::browsertest
