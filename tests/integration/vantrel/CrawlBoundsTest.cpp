// The browser's crawl against applications that claim more than any application has: the crawl
// ends, lists what its bounds allow, marks what it leaves out, and goes on with the next
// application. The real `vantrel` runs headless; count-fixture claims the counts.
#include <climits>
#include <string>
#include <utility>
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

// Item `index` of the browser's list, its text and level.
::testing::AssertionResult ReadEntry(pid_t browser, int32_t index, Entry* entry)
{
    const auto ask = [&](const char* property, Message* reply) {
        Message request(kGetProperty);
        EXPECT_EQ(kOk, request.AddSpecifier(property));
        EXPECT_EQ(kOk, request.AddSpecifier("Item", index));
        EXPECT_EQ(kOk, request.AddSpecifier("View", "ScriptView"));
        EXPECT_EQ(kOk, request.AddSpecifier("Window", "Vantrel"));
        return Ask(Messenger(browser), request, reply);
    };
    Message reply;
    if (ask("Text", &reply) != kOk || reply.FindString(kResultField, &entry->text) != kOk)
        return ::testing::AssertionFailure() << "no text for item " << index << ":\n"
                                             << reply.ToString();
    if (ask("Level", &reply) != kOk || reply.FindInt32(kResultField, &entry->level) != kOk)
        return ::testing::AssertionFailure() << "no level for item " << index << ":\n"
                                             << reply.ToString();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult CountEntries(pid_t browser, int32_t* count)
{
    Message request(kCountProperties);
    EXPECT_EQ(kOk, request.AddSpecifier("Item"));
    EXPECT_EQ(kOk, request.AddSpecifier("View", "ScriptView"));
    EXPECT_EQ(kOk, request.AddSpecifier("Window", "Vantrel"));
    Message reply;
    if (Ask(Messenger(browser), request, &reply) != kOk ||
        reply.FindInt32(kResultField, count) != kOk)
        return ::testing::AssertionFailure() << "no item count:\n" << reply.ToString();
    return ::testing::AssertionSuccess();
}

struct BoundCase {
    const char* name;
    int32_t windows;
    int32_t views;
    int32_t entries;  // the list's length, the application listed after the fixture included
    std::vector<std::pair<int32_t, Entry>> at;  // entries at chosen indexes
};

void PrintTo(const BoundCase& c, std::ostream* os)
{
    *os << c.name;
}

const BoundCase kBoundCases[] = {
    {"EndlessWindowCount",
     INT32_MAX,
     0,
     1 + 1000 + 1 + 1,
     {{0, App("Counts")},
      {1000, Win("Window 999")},
      {1001, Win("… (truncated: 2147483647 windows, the first 1000 listed)")},
      {1002, App("After")}}},
    {"EndlessViewCount",
     1,
     INT32_MAX,
     1 + 1 + 1000 + 1 + 1,
     {{1, Win("Window 0")},
      {1001, View("view 999")},
      {1002, View("… (truncated: 2147483647 views, the first 1000 listed)")},
      {1003, App("After")}}},
    // Four full windows of 1,001 entries each; the fifth window's views pass the bound on one
    // application's entries.
    {"EntriesOfOneApplication",
     INT32_MAX,
     INT32_MAX,
     1 + 4 * (1 + 1000 + 1) + 1 + 994 + 1 + 1,
     {{3006, View("… (truncated: 2147483647 views, the first 1000 listed)")},
      {3007, Win("Window 3")},
      {4008, View("… (truncated: 2147483647 views, the first 1000 listed)")},
      {4009, Win("Window 4")},
      {5003, View("view 993")},
      {5004, View("… (truncated: at most 5000 entries of one application)")},
      {5005, App("After")}}},
};

class CrawlBounds : public ::testing::TestWithParam<BoundCase> {};

TEST_P(CrawlBounds, EndAndMarkWhatIsLeftOut)
{
    const BoundCase& c = GetParam();
    TempRuntimeDir dir;
    ASSERT_TRUE(dir.Ok()) << dir.Error();
    ChildProcess fixture;
    ASSERT_TRUE(StartCountFixture(&fixture, c.windows, c.views));
    Peer after;
    ASSERT_TRUE(after.Start(dir, "after", "app \"After\"\n"));

    ChildProcess browser;
    ASSERT_TRUE(StartHeadless(&browser, "vantrel"));
    int32_t count = 0;
    ASSERT_TRUE(CountEntries(browser.Pid(), &count));
    EXPECT_EQ(count, c.entries);
    for (const auto& [index, expected] : c.at) {
        Entry entry;
        ASSERT_TRUE(ReadEntry(browser.Pid(), index, &entry));
        EXPECT_EQ(entry, expected) << "entry " << index;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CrawlBounds, ::testing::ValuesIn(kBoundCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zyl::browsertest
