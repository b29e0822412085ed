// The crawl with several applications asked at once lists exactly what the crawl of one
// application after the other lists, over applications that are stopped, slow, dying and
// refusing; the total bound cuts in registry order; and the time bound ends the crawl of an
// application that answers too slowly.
// Scripted peers run in a private runtime directory; the crawl runs in this process.
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BrowserTestSupport.h"
#include "Crawl.h"
#include "messaging/AppRegistry.h"
#include "testsupport/TestSupport.h"

namespace zyl::vantrel {

// Found by the test framework next to CrawlEntry, in its namespace.
void PrintTo(const CrawlEntry& entry, std::ostream* os)
{
    *os << "{" << entry.level << " \"" << entry.text << "\"" << (entry.cut ? " cut" : "") << "}";
}

}  // namespace zyl::vantrel

namespace zyl::browsertest {
namespace {

using namespace zyl::vantrel;

using zyl::test::TempRuntimeDir;

// In the order they are started, so registered.
const char* const kFaultScenarios[] = {
    // One fault of every kind on one application's steps.
    R"(app "Faulty Peer"
window "Slow Title"
  view "A"
window "No Title Reply"
  view "Listed Anyway"
window "Wrong Count"
  view "Never Listed"
window "Third View Fails"
  view "One"
  view "Two"
  view "Three"
window "Refuses Everything"
  view "Unseen"
fault delay 300 PGET Title Window[0]
fault no-result PGET Title Window[1]
fault wrong-type PCNT View Window[2]
fault drop PGET InternalName View[2] Window[3]
fault not-understood * ** Window[4]
)",
    // Stopped (SIGSTOP) once it runs: every request waits out its time-out.
    R"(app "Stopped"
window "Unseen"
)",
    // Dies when asked its second window's title: the rest fails at once.
    R"(app "Dying"
window "First"
  view "a"
window "Second"
  view "b"
fault exit 3 PGET Title Window[1]
)",
    // Refuses to count its windows.
    R"(app "Refusing"
window "Unseen"
fault not-understood PCNT Window
)",
    // Answers everything, each after 50 ms.
    R"(app "Slow"
window "S"
  view "s1"
  view "s2"
fault delay 50 * **
)",
    R"(app "Plain"
window "P"
  view "p"
)",
};
constexpr size_t kStoppedPeer = 1;

CrawlEntry A(const char* text)
{
    return {text, kAppLevel, false};
}
CrawlEntry W(const char* text)
{
    return {text, kWindowLevel, false};
}
CrawlEntry V(const char* text)
{
    return {text, kViewLevel, false};
}

// How the crawl learns the applications: from a list read before, or from the registry as it
// reads it.
enum class Listing { kReadBefore, kWhileCrawling };

// Starts the peers of kFaultScenarios afresh (the dying one dies in every crawl), crawls them at
// most `atOnce` at a time and stops them.
std::vector<CrawlEntry> CrawlFaultPeers(const TempRuntimeDir& dir, int atOnce,
                                        Listing listing = Listing::kReadBefore)
{
    std::vector<Peer> peers(std::size(kFaultScenarios));
    for (size_t i = 0; i < peers.size(); ++i) {
        EXPECT_TRUE(peers[i].Start(dir, "peer" + std::to_string(i), kFaultScenarios[i]));
    }
    peers[kStoppedPeer].Process().Kill(SIGSTOP);
    std::vector<pid_t> apps;
    EXPECT_EQ(kOk, AppRegistry().GetAppList(&apps));
    EXPECT_EQ(apps.size(), peers.size());
    std::vector<CrawlEntry> entries = listing == Listing::kReadBefore
                                          ? CrawlApplications(apps, atOnce)
                                          : CrawlRegisteredApplications(AppRegistry(), atOnce);
    peers[kStoppedPeer].Process().Kill(SIGCONT);
    for (Peer& peer : peers) {
        if (peer.Process().Running())
            peer.Process().Stop(kStartLimit);
    }
    EXPECT_TRUE(zyl::test::WaitForAppCount(0, kStartLimit));
    return entries;
}

TEST(CrawlOverlap, ListsWhatTheCrawlOfOneAtATimeLists)
{
    TempRuntimeDir dir;
    ASSERT_TRUE(dir.Ok()) << dir.Error();
    const std::vector<CrawlEntry> expected = {
        A("Faulty Peer"), W("Slow Title"),
        V("A"),           V("Listed Anyway"),
        W("Wrong Count"), W("Third View Fails"),
        V("One"),         V("Two"),
        A("Dying"),       W("First"),
        V("a"),           A("Refusing"),
        A("Slow"),        W("S"),
        V("s1"),          V("s2"),
        A("Plain"),       W("P"),
        V("p"),
    };
    EXPECT_EQ(CrawlFaultPeers(dir, 1), expected) << "one at a time";
    EXPECT_EQ(CrawlFaultPeers(dir, kMaxAppsAskedAtOnce), expected) << "all at once";
    EXPECT_EQ(CrawlFaultPeers(dir, 2), expected) << "two at once";
    EXPECT_EQ(CrawlFaultPeers(dir, kMaxAppsAskedAtOnce, Listing::kWhileCrawling), expected)
        << "all at once, listed while crawling";
    EXPECT_EQ(CrawlFaultPeers(dir, 1, Listing::kWhileCrawling), expected)
        << "one at a time, listed while crawling";
}

CrawlEntry Cut(const char* text, uint32_t level)
{
    return {text, level, true};
}

// The total bound cuts in registry order, whichever application's crawl gets there first: the
// outline is the same one at a time and all at once, markers of other bounds before the cut
// included.
TEST(CrawlOverlap, TotalBoundCutsInRegistryOrder)
{
    TempRuntimeDir dir;
    ASSERT_TRUE(dir.Ok()) << dir.Error();
    std::vector<Peer> peers(3);
    for (size_t i = 0; i < peers.size(); ++i) {
        ASSERT_TRUE(peers[i].Start(dir, "peer" + std::to_string(i),
                                   "app \"P" + std::to_string(i) + "\"\n" +
                                       "window \"A\"\n  view \"a1\"\n  view \"a2\"\n"
                                       "window \"B\"\n  view \"b1\"\n  view \"b2\"\n"));
    }
    std::vector<pid_t> apps;
    ASSERT_EQ(kOk, AppRegistry().GetAppList(&apps));
    CrawlBounds bounds;
    bounds.views = 1;
    bounds.entries = 9;
    const char* views = "… (truncated: 2 views, the first 1 listed)";
    const std::vector<CrawlEntry> expected = {
        A("P0"),
        W("A"),
        V("a1"),
        Cut(views, kViewLevel),
        W("B"),
        V("b1"),
        Cut(views, kViewLevel),
        A("P1"),
        W("A"),
        V("a1"),
        Cut(views, kViewLevel),
        W("B"),
        Cut("… (truncated: at most 9 entries in all)", kViewLevel),
    };
    EXPECT_EQ(CrawlApplications(apps, 1, bounds), expected) << "one at a time";
    EXPECT_EQ(CrawlApplications(apps, kMaxAppsAskedAtOnce, bounds), expected) << "all at once";
}

// An application that answers each title after 0.3 s takes longer than the crawl gives one
// application (2 s here): what it had not been asked when the time ran out is marked, and the
// application after it, asked meanwhile, is listed whole.
TEST(CrawlOverlap, TimeBoundEndsTheCrawlOfOneApplication)
{
    TempRuntimeDir dir;
    ASSERT_TRUE(dir.Ok()) << dir.Error();
    std::string scenario = "app \"Sluggish\"\nfault delay 300 PGET Title Window[*]\n";
    constexpr int kWindows = 20;  // 6 s of titles, more than the 2 s an application gets
    for (int w = 0; w < kWindows; ++w)
        scenario += "window \"W" + std::to_string(w) + "\"\n";
    Peer sluggish;
    ASSERT_TRUE(sluggish.Start(dir, "sluggish", scenario));
    Peer after;
    ASSERT_TRUE(after.Start(dir, "after", "app \"After\"\nwindow \"Seen\"\n"));

    std::vector<pid_t> apps;
    ASSERT_EQ(kOk, AppRegistry().GetAppList(&apps));
    CrawlBounds bounds;
    bounds.timePerAppUs = 2'000'000;
    const std::vector<CrawlEntry> entries = CrawlApplications(apps, kMaxAppsAskedAtOnce, bounds);

    ASSERT_GE(entries.size(), 4u);
    EXPECT_EQ(entries.front(), A("Sluggish"));
    // The marker stands at the level of the request the time ran out before: a window's title
    // or its view count.
    const CrawlEntry& marker = entries[entries.size() - 3];
    EXPECT_EQ(marker.text, "… (incomplete: the application took more than 2 s)");
    EXPECT_TRUE(marker.cut);
    EXPECT_TRUE(marker.level == kWindowLevel || marker.level == kViewLevel) << marker.level;
    const std::vector<CrawlEntry> last(entries.end() - 2, entries.end());
    EXPECT_EQ(last, (std::vector<CrawlEntry>{A("After"), W("Seen")}));
    // The windows listed before the time ran out, in order.
    const size_t listed = entries.size() - 4;
    EXPECT_GT(listed, 0u);
    EXPECT_LT(listed, size_t(kWindows));
    for (size_t w = 0; w < listed; ++w) {
        EXPECT_EQ(entries[1 + w], W(("W" + std::to_string(w)).c_str()));
    }
}

}  // namespace
}  // namespace zyl::browsertest
