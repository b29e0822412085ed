// The bridge's model of an application, against bus-app.py: an accessible application written
// straight on the accessibility bus, whose answers and events the test controls. A cache that
// takes long to answer, a state change that reshapes the tree, a tree that changes without end,
// a browser without a cache whose roles are sorted out by its collection.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "A11yDesktop.h"
#include "messaging/Codes.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"
#include "testsupport/TestSupport.h"

namespace zyl::atspitest {
namespace {

using zyl::test::ChildProcess;
using zyl::test::Eventually;

constexpr const char* kPython = "/usr/bin/python3";
// Well inside the client's second, beyond the bridge's 200 ms of silence and its outline's
// 150 ms stall: the fault this shows is a busy application taken for a stopped one.
constexpr int kSlowItemsMs = 600;
// Beyond the outline's own time (900 ms) and the 1.2 s a request gets in all: an application
// still at work when the outline must answer.
constexpr int kSlowerItemsMs = 2000;
// A stopped application is answered by the bridge's deadline; this only bounds the test.
constexpr auto kNoAnswerLimit = 1500ms;
// How long a change may take to reach the bridge's outline.
constexpr auto kFollowLimit = 5s;
// The browser-like bus-app.py's table: rows of three cells, enough nodes (4 a row) for the model
// to sort their roles out by the collection rather than ask each node.
constexpr int kTableRows = 150;
// Churn: the proxy's resident size after kChurnLong replacements of a child against after
// kChurnShort. What a proxy kept of every replacement showed as about 380 bytes each (3.4 MB
// over these 9,000); allocator and bus buffers vary by far less than the bound.
constexpr int kChurnShort = 1000;
constexpr int kChurnLong = 10000;
constexpr long kChurnGrowthKiB = 1024;
// bus-app.py replaces a child about every millisecond, several times slower on a busy machine.
constexpr auto kChurnLimit = 120s;

// The lines of a whole-depth outline of `proxy` (see OutlineLines); none when it is not
// answered, `why` then saying why.
std::vector<std::string> DeepLines(const Messenger& proxy, Message* outline, int* incomplete,
                                   std::string* why)
{
    const ::testing::AssertionResult asked = AskOutline(proxy, outline, {{"depth", 64}});
    *why = asked ? "" : std::string(asked.message()) + "\n";
    return asked ? OutlineLines(*outline, incomplete) : std::vector<std::string>{};
}

// The resident size of a process in KiB, from /proc; -1 when unreadable.
long ResidentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

// The tree bus-app.py shows, as atspi-check prints it (path, name, role, children).
const std::vector<std::string> kBusAppTree = {
    "0\tBus window\tframe\t2",    "0,0\tFirst\tpush button\t0", "0,1\tRows\tlist\t3",
    "0,1,0\tRow 0\tlist item\t0", "0,1,1\tRow 1\tlist item\t0", "0,1,2\tRow 2\tlist item\t0",
};

class BusApps : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string missing = MissingPrograms();
        if (!missing.empty())
            GTEST_SKIP() << "needs " << missing << " (scripts/setup.sh installs them)";
        if (::access(kPython, X_OK) != 0)
            GTEST_SKIP() << "needs python3-gi (scripts/setup.sh installs it)";
        ASSERT_TRUE(fDesktop.Start({"--bare"}));
        ASSERT_TRUE(StartBridge(fDesktop, &fBridge));
    }

    void TearDown() override
    {
        for (ChildProcess& app : fApps) {
            kill(app.Pid(), SIGCONT);
            app.Stop(kStartLimit);
        }
        if (fBridge.Started())
            fBridge.Stop(kStartLimit);
        fDesktop.Stop();
    }

    // Starts bus-app.py as `name`; the messenger of the proxy that stands for it.
    // With `tableRows` above 0 it answers as a browser does, with a table of that many rows.
    ::testing::AssertionResult StartApp(const std::string& name, int itemsDelayMs, Messenger* proxy,
                                        int tableRows = 0)
    {
        fApps.emplace_back();
        ChildProcess& app = fApps.back();
        if (!app.Start(kPython,
                       {zyl::test::SourcePath("tests/integration/atspi/bus-app.py"), name,
                        std::to_string(itemsDelayMs), std::to_string(tableRows)},
                       fDesktop.AppEnv()))
            return ::testing::AssertionFailure() << "bus-app.py did not start";
        if (!app.WaitForOutput("ready", zyl::test::Deadline(kStartLimit)))
            return ::testing::AssertionFailure() << app.DescribeOutput();
        const std::string out = app.Stdout();
        const size_t at = out.find("ready ") + 6;
        fBusName = out.substr(at, out.find('\n', at) - at);
        const pid_t pid = WaitForNamed(name, zyl::test::Deadline(kStartLimit));
        if (pid == 0)
            return ::testing::AssertionFailure() << "the bridge did not register " << name << "\n"
                                                 << fBridge.DescribeOutput();
        *proxy = Messenger(pid);
        fProxyPid = pid;
        return ::testing::AssertionSuccess();
    }

    // Waits until the last application started has answered every call made of it so far (the
    // libatspi of the bridge's supervisor and proxy read its cache when it comes): it answers
    // in order, so one more call's answer says so.
    ::testing::AssertionResult WaitIdle()
    {
        ChildProcess call;
        if (!call.Start("/usr/bin/env",
                        {"gdbus", "call", "--address", fDesktop.Value("AT_SPI_BUS_ADDRESS"),
                         "--dest", fBusName, "--object-path", "/org/a11y/atspi/accessible/root",
                         "--method", "org.freedesktop.DBus.Properties.Get",
                         "org.a11y.atspi.Accessible", "Name"},
                        fDesktop.Env()))
            return ::testing::AssertionFailure() << "gdbus did not start";
        auto status = call.WaitExit(zyl::test::Deadline(kStartLimit));
        if (!status || !status->Ok())
            return ::testing::AssertionFailure() << call.DescribeOutput();
        return ::testing::AssertionSuccess();
    }

    // Starts an application, lets it answer what the bridge asks of it at start, and stops it
    // (SIGSTOP) when `stopped`: what is asked next is the first thing a cold model reads.
    ::testing::AssertionResult StartSettled(const std::string& name, int itemsDelayMs, bool stopped,
                                            Messenger* proxy)
    {
        if (auto started = StartApp(name, itemsDelayMs, proxy); !started)
            return started;
        if (auto idle = WaitIdle(); !idle)
            return idle;
        if (stopped && kill(fApps.back().Pid(), SIGSTOP) != 0)
            return ::testing::AssertionFailure() << "could not stop " << name;
        return ::testing::AssertionSuccess();
    }

    A11yDesktop fDesktop;
    ChildProcess fBridge;
    std::string fBusName;  // the last application's
    pid_t fProxyPid = 0;   // the last application's proxy
    std::vector<ChildProcess> fApps;
};

Message DeepOutline()
{
    Message request(kGetProperty);
    (void)request.AddSpecifier("Outline");
    (void)request.AddInt32("depth", 64);
    return request;
}

TEST_F(BusApps, ABusyApplicationIsWaitedForAndAStoppedOneIsNot)
{
    // One cold outline each, the first thing asked of the model: the cache's answer comes
    // kSlowItemsMs later, while the application answers nothing else.
    struct Case {
        const char* name;
        bool stopped;
    };
    for (const Case& c : {Case{"Busy app", false}, Case{"Stopped app", true}}) {
        SCOPED_TRACE(c.name);
        Messenger proxy;
        ASSERT_TRUE(StartSettled(c.name, kSlowItemsMs, c.stopped, &proxy));
        Message reply;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(Ask(proxy, DeepOutline(), &reply), kOk);
        const auto took = std::chrono::steady_clock::now() - start;
        if (c.stopped) {
            EXPECT_LT(took, kNoAnswerLimit);
            EXPECT_EQ(reply.what, kMessageNotUnderstood);
            int32_t error = 0;
            EXPECT_EQ(reply.FindInt32(kErrorField, &error), kOk);
            EXPECT_EQ(error, kErrTimedOut);
            continue;
        }
        ASSERT_EQ(reply.what, kReply);
        Message outline;
        ASSERT_EQ(reply.FindMessage(kResultField, &outline), kOk);
        int incomplete = 0;
        EXPECT_EQ(OutlineLines(outline, &incomplete), kBusAppTree);
        EXPECT_EQ(incomplete, 0) << "the first outline is whole: the application was at work\n"
                                 << fApps.back().DescribeOutput();
        std::optional<std::string> direct = Check(fDesktop, {"tree", c.name});
        ASSERT_TRUE(direct);
        EXPECT_EQ(zyl::test::SplitLines(*direct), kBusAppTree);
    }
}

TEST_F(BusApps, AnApplicationAtWorkPastTheOutlinesTimeIsAnsweredWithWhatIsKnown)
{
    // The cache's answer takes longer than the outline may wait. The application is slow, not
    // hung: the outline answers with its top marked incomplete (a window's facts, asked behind
    // the cache, are not known yet; the application's, asked before it, are), and once the
    // cache has come a later outline is whole.
    struct Case {
        const char* name;
        bool window;  // the outline of the application's window, else of the application
        const char* top;
    };
    for (const Case& c :
         {Case{"Slower app", false, "Slower app"}, Case{"Slower window", true, ""}}) {
        SCOPED_TRACE(c.name);
        Messenger proxy;
        ASSERT_TRUE(StartSettled(c.name, kSlowerItemsMs, false, &proxy));
        Message request = DeepOutline();
        if (c.window) {
            ASSERT_EQ(request.AddSpecifier("Window", 0), kOk);
        }
        Message reply;
        ASSERT_EQ(Ask(proxy, request, &reply), kOk);
        ASSERT_EQ(reply.what, kReply) << reply.ToString();
        Message outline;
        ASSERT_EQ(reply.FindMessage(kResultField, &outline), kOk);
        std::string name;
        EXPECT_EQ(outline.FindString("name", 0, &name), kOk);
        EXPECT_EQ(name, c.top);
        bool complete = true;
        EXPECT_EQ(outline.FindBool("complete", 0, &complete), kOk);
        EXPECT_FALSE(complete) << "the application's cache had not come";

        int incomplete = 0;
        std::vector<std::string> lines;
        std::string why;  // why the last outline was not answered
        EXPECT_TRUE(Eventually(
            [&] {
                lines = DeepLines(proxy, &outline, &incomplete, &why);
                return lines == kBusAppTree && incomplete == 0;
            },
            "a later outline to be whole", kFollowLimit))
            << why << ::testing::PrintToString(lines);
    }
}

TEST_F(BusApps, ARequestOutOfTimeWhileTheApplicationWorksIsAnsweredThatItIsBusy)
{
    // A window found by its name on a cold model waits for the cache, which the application
    // works on for longer than a request may take: it is busy, not hung, and the refusal says
    // so. Stopped, the same request is answered that the application does not respond.
    struct Case {
        const char* name;
        bool stopped;
        const char* says;
    };
    for (const Case& c : {Case{"Working app", false, "\"Working app\" is busy"},
                          Case{"Halted app", true, "\"Halted app\" does not respond"}}) {
        SCOPED_TRACE(c.name);
        Messenger proxy;
        ASSERT_TRUE(StartSettled(c.name, kSlowerItemsMs, c.stopped, &proxy));
        Message request(kGetProperty);
        ASSERT_EQ(request.AddSpecifier("Name"), kOk);
        ASSERT_EQ(request.AddSpecifier("Window", "Bus window"), kOk);
        Message reply;
        ASSERT_EQ(Ask(proxy, request, &reply), kOk);
        ASSERT_EQ(reply.what, kMessageNotUnderstood) << reply.ToString();
        int32_t error = 0;
        EXPECT_EQ(reply.FindInt32(kErrorField, &error), kOk);
        EXPECT_EQ(error, kErrTimedOut);
        std::string message;
        EXPECT_EQ(reply.FindString(kMessageField, &message), kOk);
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
}

TEST_F(BusApps, AStateThatShapesTheTreeIsFollowed)
{
    Messenger proxy;
    ASSERT_TRUE(StartApp("Managing app", 0, &proxy));
    Message outline;
    int incomplete = 0;
    ASSERT_TRUE(AskOutline(proxy, &outline, {{"depth", 64}}));
    ASSERT_EQ(OutlineLines(outline, &incomplete), kBusAppTree);

    // The list starts managing its descendants: a bridged list view then shows no children.
    // The application says so only to a listener that has asked for state changes.
    ChildProcess& app = fApps.back();
    ASSERT_EQ(kill(app.Pid(), SIGUSR1), 0);
    ASSERT_TRUE(app.WaitForOutput("managing ", zyl::test::Deadline(kStartLimit)));
    EXPECT_NE(app.Stdout().find("managing told"), std::string::npos)
        << "nobody asked the application for its state changes";
    const std::vector<std::string> managed(kBusAppTree.begin(), kBusAppTree.begin() + 3);
    std::vector<std::string> lines;
    std::string why;  // why the last outline was not answered
    EXPECT_TRUE(Eventually(
        [&] {
            lines = DeepLines(proxy, &outline, &incomplete, &why);
            return lines.size() == 3 && lines[2] == "0,1\tRows\tlist\t0";
        },
        "the outline to show the list without its rows", kFollowLimit))
        << why << ::testing::PrintToString(lines);
    EXPECT_EQ(incomplete, 0);
    std::optional<std::string> direct = Check(fDesktop, {"tree", "Managing app"});
    ASSERT_TRUE(direct);
    std::vector<std::string> want = managed;
    want[2] = "0,1\tRows\tlist\t0";
    EXPECT_EQ(zyl::test::SplitLines(*direct), want);
    EXPECT_EQ(lines, want);
}

TEST_F(BusApps, AProxyDoesNotGrowWhileItsApplicationReplacesAChildWithoutEnd)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps freed memory aside: resident size says nothing";
#endif
    Messenger proxy;
    ASSERT_TRUE(StartApp("Churning app", 0, &proxy));
    Message outline;
    ASSERT_TRUE(AskOutline(proxy, &outline, {{"depth", 64}}));  // the model knows the list
    ChildProcess& app = fApps.back();
    ASSERT_EQ(kill(app.Pid(), SIGUSR2), 0);
    const zyl::test::Deadline deadline(kChurnLimit);
    ASSERT_TRUE(app.WaitForOutput("churn " + std::to_string(kChurnShort) + "\n", deadline));
    const long early = ResidentKiB(fProxyPid);
    ASSERT_GT(early, 0);
    ASSERT_TRUE(app.WaitForOutput("churn " + std::to_string(kChurnLong) + "\n", deadline));
    const long late = ResidentKiB(fProxyPid);
    EXPECT_LT(late - early, kChurnGrowthKiB)
        << "resident " << early << " KiB after " << kChurnShort << " replacements, " << late
        << " KiB after " << kChurnLong;
    // And the model still follows: the list has its three rows, the last one the newest.
    ASSERT_EQ(kill(app.Pid(), SIGUSR2), 0);
    ASSERT_TRUE(app.WaitForOutput("churn stopped", deadline));
    std::vector<std::string> lines;
    std::string why;  // why the last outline was not answered
    int incomplete = 0;
    EXPECT_TRUE(Eventually(
        [&] {
            lines = DeepLines(proxy, &outline, &incomplete, &why);
            return lines.size() == kBusAppTree.size() && incomplete == 0;
        },
        "a whole outline once the churn has stopped", kFollowLimit))
        << why << ::testing::PrintToString(lines);
    std::optional<std::string> direct = Check(fDesktop, {"tree", "Churning app"});
    ASSERT_TRUE(direct);
    EXPECT_EQ(lines, zyl::test::SplitLines(*direct));
    ASSERT_EQ(lines.size(), kBusAppTree.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
              std::vector<std::string>(kBusAppTree.begin(), kBusAppTree.begin() + 5));
    EXPECT_EQ(lines[5].rfind("0,1,2\tChurn ", 0), 0u) << lines[5];
}

// A browser without a cache: its window is listed by the collection and its nodes' roles are
// sorted out by a few collection calls (cells, then rows, then the rest). Each node's role must
// still be its own: a node taken for the common role it lacks, or left without one, shows here.
TEST_F(BusApps, RolesSortedOutByTheCollectionAreEachNodesOwn)
{
    Messenger proxy;
    ASSERT_TRUE(StartApp("Table app", 0, &proxy, kTableRows));
    ChildProcess& app = fApps.back();
    Message outline;
    std::vector<std::string> lines;
    std::string why;  // why the last outline was not answered
    int incomplete = 0;
    const size_t nodes = kBusAppTree.size() + 1 + 4 * kTableRows;
    EXPECT_TRUE(Eventually(
        [&] {
            lines = DeepLines(proxy, &outline, &incomplete, &why);
            return lines.size() == nodes && incomplete == 0;
        },
        "a whole outline", kFollowLimit))
        << why << lines.size() << " lines, " << incomplete << " incomplete";
    // Counted before the direct reader asks every node's role itself.
    ASSERT_EQ(kill(app.Pid(), SIGHUP), 0);
    ASSERT_TRUE(app.WaitForOutput("calls GetRole ", zyl::test::Deadline(kStartLimit)));
    int roleCalls = -1, matchCalls = -1;
    const std::string out = app.Stdout();
    ASSERT_EQ(std::sscanf(out.c_str() + out.find("calls GetRole "),
                          "calls GetRole %d GetMatches %d", &roleCalls, &matchCalls),
              2);
    std::optional<std::string> direct = Check(fDesktop, {"tree", "Table app"});
    ASSERT_TRUE(direct);
    EXPECT_EQ(lines, zyl::test::SplitLines(*direct));
    ASSERT_GT(lines.size(), 8u);
    EXPECT_EQ(lines[6], "0,2\tSheet\ttable\t" + std::to_string(kTableRows));
    EXPECT_EQ(lines[8], "0,2,0,0\tr0 c0\ttable cell\t0");
    EXPECT_EQ(lines[9], "0,2,0,1\tr0 c1\tlink\t0");
    // The roles came in bulk: a sample and a few stragglers asked one by one, not every node.
    EXPECT_LT(roleCalls, kTableRows) << matchCalls << " collection calls";
    EXPECT_GE(matchCalls, 2);
}

}  // namespace
}  // namespace zyl::atspitest
