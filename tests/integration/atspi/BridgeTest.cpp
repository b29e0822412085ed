// The accessibility bridge (vantrel-atspi) on a headless accessibility desktop: a real GTK 3 and
// a real Qt 5 application, reached through vantrel-send (as a user's script would) and through the
// platform's messenger, each answer checked against atspi-check, which reads the accessibility
// bus directly. Every test brings its own desktop (its own X server and buses) and its own
// runtime directory, so tests can run side by side.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <deque>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "A11yDesktop.h"
#include "messaging/Codes.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"
#include "testsupport/TestSupport.h"

namespace zyl::atspitest {
namespace {

using zyl::test::ChildProcess;
using zyl::test::Deadline;
using zyl::test::Eventually;
using zyl::test::ExitStatus;

constexpr const char* kGtkName = "gtk3-widget-factory";
// The bridge's own bounds are 250 ms for an application that does not answer and 1 s for one
// that comes or goes; the tests allow more so that a loaded machine does not fail them, while a
// bridge that waits for libatspi's own time-outs (seconds) still does.
constexpr auto kNoAnswerLimit = 1500ms;
constexpr auto kComeAndGoLimit = 3s;
// How long a change made through the bridge may take to show on the accessibility bus.
constexpr auto kSettleLimit = 5s;
// How long an application's new name may take to reach its bridged application: the bridge reads
// it again every second when nothing tells it.
constexpr auto kRenameLimit = 4s;

// The small GTK 3 application that renames itself on SIGUSR1, and what it runs on.
constexpr const char* kPython = "/usr/bin/python3";
// The small GTK 3 application with a combo box, a table and a tree (widgets-app.py).
constexpr const char* kWidgetsName = "bridge-widgets";
// The columns of widgets-app.py's wide table: a spreadsheet row's worth of cells to read.
constexpr int kWideColumns = 64;
constexpr const char* kGtkTypelib = "/usr/lib/x86_64-linux-gnu/girepository-1.0/Gtk-3.0.typelib";

// One run of vantrel-send.
struct SendRun {
    ExitStatus status;
    std::string out;
    std::string err;
};

SendRun Send(const std::vector<std::string>& args)
{
    SendRun run;
    ChildProcess send;
    if (!send.Start(zyl::test::BinaryPath("vantrel-send"), args)) {
        ADD_FAILURE() << "vantrel-send did not start";
        return run;
    }
    std::optional<ExitStatus> status = send.WaitExit(kStartLimit);
    if (!status) {
        ADD_FAILURE() << "vantrel-send did not end\n" << send.DescribeOutput();
        return run;
    }
    run.status = *status;
    run.out = send.Stdout();
    run.err = send.Stderr();
    return run;
}

// The reply part of a transcript.
std::string ReplyPart(const std::string& transcript)
{
    const std::string heading = "Reply received: \n";
    const size_t at = transcript.find(heading);
    return at == std::string::npos ? "" : transcript.substr(at + heading.size());
}

// The value of the reply's "result" line as the dump shows it: "\"text\"" or "3L".
std::optional<std::string> DumpedResult(const std::string& transcript)
{
    const std::string reply = ReplyPart(transcript);
    if (reply.rfind("message what = ZYL_REPLY {", 0) != 0)
        return std::nullopt;
    const std::string key = "\tresult = ";
    const size_t at = reply.find(key);
    if (at == std::string::npos)
        return std::nullopt;
    const size_t start = at + key.size();
    size_t end = reply.find('\n', start);
    std::string value =
        reply.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (value.size() >= 2 && value.compare(value.size() - 2, 2, ", ") == 0)
        value.resize(value.size() - 2);
    return value;
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// Rows for vantrel-send that reach the node at `path`: the window, then each view.
std::vector<std::string> Rows(const NodePath& path)
{
    std::vector<std::string> rows;
    for (size_t i = 0; i < path.size(); ++i)
        rows.push_back((i == 0 ? "Window:index:" : "View:index:") + std::to_string(path[i]));
    return rows;
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A request for `property` below "Item" `item` (by index, or by reverse index) of the list view or
// table at `list`; with a null `property`, for the item itself.
Message ItemRequest(const char* property, const NodePath& list, int32_t item, bool reverse = false)
{
    Message request(kGetProperty);
    if (property)
        (void)request.AddSpecifier(property);
    Message specifier(reverse ? kReverseIndexSpecifier : kIndexSpecifier);
    (void)specifier.AddString(kPropertyField, "Item");
    (void)specifier.AddInt32(kIndexField, item);
    (void)request.AddSpecifier(specifier);
    for (size_t level = list.size(); level-- > 1;)
        (void)request.AddSpecifier("View", list[level]);
    (void)request.AddSpecifier("Window", list[0]);
    return request;
}

// The 'MNOT' error of a reply, or 0 for any other reply.
status_t RefusalOf(const Message& reply)
{
    int32_t error = 0;
    if (reply.what == kMessageNotUnderstood)
        (void)reply.FindInt32(kErrorField, &error);
    return error;
}

class AtspiBridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string missing = MissingPrograms();
        if (!missing.empty())
            GTEST_SKIP() << "needs " << missing << " (scripts/setup.sh installs them)";
        ASSERT_TRUE(fDir.Ok()) << fDir.Error();
        ASSERT_TRUE(fDesktop.Start());
        fQtName = fDesktop.QtName();
        ASSERT_FALSE(fQtName.empty());
        ASSERT_TRUE(StartBridge(fDesktop, &fBridge));
        fGtk = Messenger(WaitForNamed(kGtkName, kStartLimit));
        ASSERT_TRUE(fGtk.IsValid()) << "the bridge did not register " << kGtkName << "\n"
                                    << fBridge.DescribeOutput();
        fQt = Messenger(WaitForNamed(fQtName, kStartLimit));
        ASSERT_TRUE(fQt.IsValid()) << "the bridge did not register " << fQtName << "\n"
                                   << fBridge.DescribeOutput();
    }

    void TearDown() override
    {
        if (fBridge.Started() && !fBridge.Status()) {
            // SIGTERM: the bridge unregisters every application it stands for and exits, and
            // the processes it started for them end with it.
            const std::vector<pid_t> proxies = DescendantsOf(fBridge.Pid());
            EXPECT_FALSE(proxies.empty())
                << "the bridge serves its applications from processes of its own";
            const ExitStatus status = fBridge.Stop(kStartLimit);
            EXPECT_TRUE(status.Ok()) << status.Describe() << "\n" << fBridge.DescribeOutput();
            ExpectEnded(proxies);
            ExpectNothingRegistered();
        }
        for (ChildProcess& app : fApps)
            app.Stop(kStartLimit);
        fDesktop.Stop();
    }

    void ExpectEnded(const std::vector<pid_t>& pids)
    {
        for (pid_t pid : pids)
            EXPECT_TRUE(Eventually([&] { return !Alive(pid); },
                                   "process " + std::to_string(pid) + " to end"));
    }

    // No socket file of process `pid` is left in the platform's directory.
    bool NoSocketOf(pid_t pid)
    {
        const std::string prefix = std::to_string(pid) + "-";
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(fDir.PlatformDir(), error)) {
            if (entry.path().filename().string().rfind(prefix, 0) == 0 && entry.is_socket())
                return false;
        }
        return true;
    }

    // The registry is empty and no socket file is left in the platform's directory.
    void ExpectNothingRegistered()
    {
        EXPECT_TRUE(zyl::test::WaitForAppCount(0, kStartLimit));
        std::error_code error;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(fDir.PlatformDir(), error)) {
            EXPECT_FALSE(entry.is_socket()) << entry.path() << " is left behind";
        }
    }

    // The messenger of the application bridged under `name`.
    const Messenger& App(const std::string& name) const { return name == kGtkName ? fGtk : fQt; }
    std::vector<std::string> AppNames() const { return {kGtkName, fQtName}; }

    // Starts a Qt 5 example on the desktop as a test-owned application.
    ChildProcess* StartQtExample(const std::string& name)
    {
        const std::string path = QtExample(name);
        if (path.empty()) {
            ADD_FAILURE() << "no Qt 5 example named " << name;
            return nullptr;
        }
        fApps.emplace_back();
        if (!fApps.back().Start(path, {}, fDesktop.AppEnv()))
            return nullptr;
        return &fApps.back();
    }

    // Starts widgets-app.py on the desktop; the messenger of its bridged application, invalid
    // (with a failure) when it does not come up. `app` gets the process.
    // `columns`: the table's (widgets-app.py's argument); 0 leaves its two.
    Messenger StartWidgets(ChildProcess** app = nullptr, int columns = 0)
    {
        if (access(kPython, X_OK) != 0 || access(kGtkTypelib, R_OK) != 0) {
            ADD_FAILURE() << "needs " << kPython << " with GTK 3 (python3-gi, gir1.2-gtk-3.0)";
            return Messenger();
        }
        fApps.emplace_back();
        ChildProcess& widgets = fApps.back();
        if (app)
            *app = &widgets;
        std::vector<std::string> args = {
            zyl::test::SourcePath("tests/integration/atspi/widgets-app.py")};
        if (columns > 0)
            args.push_back(std::to_string(columns));
        if (!widgets.Start(kPython, args, fDesktop.AppEnv())) {
            ADD_FAILURE() << "widgets-app.py did not start";
            return Messenger();
        }
        if (!widgets.WaitForOutput("ready\n", kStartLimit) ||
            !Eventually([&] { return OnTheBus(kWidgetsName); },
                        std::string(kWidgetsName) + " on the accessibility bus", kStartLimit)) {
            ADD_FAILURE() << widgets.DescribeOutput();
            return Messenger();
        }
        const pid_t proxy = WaitForNamed(kWidgetsName, kComeAndGoLimit);
        if (proxy == 0)
            ADD_FAILURE() << "the bridge did not register " << kWidgetsName << "\n"
                          << fBridge.DescribeOutput();
        return Messenger(proxy);
    }

    // A wide table of widgets-app.py, read once by an outline, then slowed by `signal` until
    // the fixture says `word`: the row requests below are left with their own calls only.
    // `table` gets the table's path, `app` the process.
    Messenger StartWideTable(int signal, const char* word, std::optional<NodePath>* table,
                             ChildProcess** app)
    {
        const Messenger widgets = StartWidgets(app, kWideColumns);
        if (!widgets.IsValid())
            return widgets;
        *table = Find(kWidgetsName, "table");
        Message outline;
        if (!*table || !Outline(widgets, &outline) || kill((*app)->Pid(), signal) != 0 ||
            !(*app)->WaitForOutput(std::string(word) + "\n", kStartLimit)) {
            ADD_FAILURE() << "the wide table did not come up slowed: " << (*app)->DescribeOutput();
            return Messenger();
        }
        return widgets;
    }

    // The text of the wide table's last row ("Cedar", 30, then its filler cells).
    static std::string WideLastRow()
    {
        std::string row = "Cedar\t30";
        for (int c = 2; c < kWideColumns; ++c)
            row += "\t2." + std::to_string(c);
        return row;
    }

    // Whether atspi-check lists an accessible application of that name.
    bool OnTheBus(const std::string& name)
    {
        std::optional<std::string> apps = Check(fDesktop, {"apps"});
        if (!apps)
            return false;
        for (const std::string& line : zyl::test::SplitLines(*apps)) {
            if (line.rfind(name + "\t", 0) == 0)
                return true;
        }
        return false;
    }

    // The path of the first showing node with that role (and state) that atspi-check finds.
    std::optional<NodePath> Find(const std::string& app, const std::string& role,
                                 const std::string& state = "")
    {
        std::vector<std::string> args = {"find", app, role};
        if (!state.empty())
            args.push_back(state);
        std::optional<std::string> out = Check(fDesktop, args);
        if (!out)
            return std::nullopt;
        return ParseNodePath(zyl::test::SplitLines(*out).at(0));
    }

    std::string CheckLine(const std::vector<std::string>& args)
    {
        std::optional<std::string> out = Check(fDesktop, args);
        std::vector<std::string> lines =
            out ? zyl::test::SplitLines(*out) : std::vector<std::string>();
        return lines.empty() ? "" : lines[0];
    }

    bool HasState(const std::string& app, const NodePath& path, const std::string& state)
    {
        const std::string line = " " + CheckLine({"states", app, FormatNodePath(path)}) + " ";
        return line.find(" " + state + " ") != std::string::npos;
    }

    // The whole tree as the bridge shows it, in atspi-check's "tree" format.
    ::testing::AssertionResult BridgeTree(const Messenger& app, std::vector<std::string>* lines)
    {
        int32_t windows = 0;
        ::testing::AssertionResult counted =
            AskInt32(app, NodeRequest(kCountProperties, "Window", {}), &windows);
        if (!counted)
            return counted << " (counting the windows)";
        for (int32_t w = 0; w < windows; ++w) {
            ::testing::AssertionResult walked = BridgeWalk(app, {w}, lines);
            if (!walked)
                return walked;
        }
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult Outline(const Messenger& app, Message* outline,
                                       std::vector<std::pair<const char*, int32_t>> fields = {
                                           {"depth", 64}})
    {
        // A busy machine (an instrumented bridge, a loaded CI) can leave the application silent
        // past the bridge's deadline while one large bus call is under way; that request is
        // answered that the application does not respond, and the next one reads on. Ask again
        // for a while before taking the refusal as the answer.
        zyl::test::Deadline deadline(10s);
        for (;;) {
            ::testing::AssertionResult asked = AskOutline(app, outline, fields);
            if (asked || deadline.Expired() ||
                std::string(asked.message()).find("does not respond") == std::string::npos)
                return asked;
            *outline = Message();
        }
    }

    ::testing::AssertionResult BridgeWalk(const Messenger& app, const NodePath& path,
                                          std::vector<std::string>* lines)
    {
        std::string name, role;
        int32_t children = 0;
        // A window has a title where a view has an internal name.
        const char* naming = path.size() == 1 ? "Title" : "InternalName";
        ::testing::AssertionResult asked =
            AskString(app, NodeRequest(kGetProperty, naming, path), &name);
        if (asked)
            asked = AskString(app, NodeRequest(kGetProperty, "Role", path), &role);
        if (asked)
            asked = AskInt32(app, NodeRequest(kCountProperties, "View", path), &children);
        if (!asked)
            return asked << " at " << FormatNodePath(path);
        lines->push_back(FormatNodePath(path) + "\t" + name + "\t" + role + "\t" +
                         std::to_string(children));
        for (int32_t i = 0; i < children; ++i) {
            NodePath child = path;
            child.push_back(i);
            ::testing::AssertionResult walked = BridgeWalk(app, child, lines);
            if (!walked)
                return walked;
        }
        return ::testing::AssertionSuccess();
    }

    // Declared first: destroyed last, after every process has been stopped.
    zyl::test::TempRuntimeDir fDir;
    A11yDesktop fDesktop;
    ChildProcess fBridge;
    std::deque<ChildProcess> fApps;  // a deque: StartQtExample hands out pointers
    std::string fQtName;
    Messenger fGtk;
    Messenger fQt;
};

TEST_F(AtspiBridge, ListsBothApplicationsWithTheirWindows)
{
    std::optional<std::string> listed = Check(fDesktop, {"apps"});
    ASSERT_TRUE(listed);
    const std::vector<std::string> lines = zyl::test::SplitLines(*listed);
    for (const std::string& name : AppNames()) {
        SCOPED_TRACE(name);
        // The windows atspi-check lists under the application's line.
        auto it = std::find_if(lines.begin(), lines.end(),
                               [&](const std::string& l) { return l.rfind(name + "\t", 0) == 0; });
        ASSERT_NE(it, lines.end()) << *listed;
        std::vector<std::string> titles;
        for (++it; it != lines.end() && !it->empty() && (*it)[0] == '\t'; ++it)
            titles.push_back(it->substr(1));
        ASSERT_FALSE(titles.empty()) << name << " shows no window\n" << *listed;

        SendRun count = Send({name, "count", "Window"});
        EXPECT_TRUE(count.status.Ok()) << count.status.Describe() << "\n" << count.err;
        EXPECT_EQ(DumpedResult(count.out), std::to_string(titles.size()) + "L") << count.out;
        for (size_t w = 0; w < titles.size(); ++w) {
            SendRun title = Send({name, "get", "Window:index:" + std::to_string(w), "Title"});
            EXPECT_EQ(DumpedResult(title.out), Quoted(titles[w])) << title.out;
        }
        // The last window by reverse index, and a titled window by its title.
        SendRun last = Send({name, "get", "Window:rindex:0", "Title"});
        EXPECT_EQ(DumpedResult(last.out), Quoted(titles.back())) << last.out;
        auto titled = std::find_if(titles.begin(), titles.end(),
                                   [](const std::string& t) { return !t.empty(); });
        if (titled != titles.end()) {
            // Its views, counted by name and by index alike, as many as the bus shows.
            const std::string index = std::to_string(titled - titles.begin());
            const std::string line = [&] {
                for (const std::string& l :
                     zyl::test::SplitLines(Check(fDesktop, {"tree", name}).value_or("")))
                    if (l.rfind(index + "\t", 0) == 0)
                        return l;
                return std::string();
            }();
            ASSERT_FALSE(line.empty());
            SendRun byName = Send({name, "count", "Window:name:" + *titled, "View"});
            EXPECT_EQ(DumpedResult(byName.out), line.substr(line.rfind('\t') + 1) + "L")
                << byName.out;
        }
        // What cannot be done is refused with a reason: a window's title is not the bridge's to set.
        Message rename = NodeRequest(kSetProperty, "Title", {0});
        (void)rename.AddString(kDataField, "renamed");
        Message reply;
        ASSERT_EQ(Ask(App(name), rename, &reply), kOk);
        EXPECT_EQ(reply.what, kMessageNotUnderstood);
        std::string message;
        EXPECT_EQ(reply.FindString(kMessageField, &message), kOk);
        EXPECT_FALSE(message.empty());
    }
}

TEST_F(AtspiBridge, WalksTheWholeTreeOfEachApplicationAsTheBusShowsIt)
{
    for (const std::string& name : AppNames()) {
        SCOPED_TRACE(name);
        std::optional<std::string> expected = Check(fDesktop, {"tree", name});
        ASSERT_TRUE(expected);
        const std::vector<std::string> direct = zyl::test::SplitLines(*expected);
        ASSERT_GT(direct.size(), 20u) << "a real application has more than a handful of nodes\n"
                                      << *expected;
        std::vector<std::string> bridged;
        ASSERT_TRUE(BridgeTree(App(name), &bridged));
        EXPECT_EQ(bridged, direct);
    }
}

// Continues a stopped process however the test ends.
struct Continue {
    pid_t pid;
    ~Continue() { kill(pid, SIGCONT); }
};

// A request that has to reach the application: setting an entry's text cannot be answered from
// anything the bridge may have kept.
Message SetTextRequest(const NodePath& entry, const std::string& text)
{
    Message request = NodeRequest(kSetProperty, "Text", entry);
    (void)request.AddString(kDataField, text);
    return request;
}

TEST_F(AtspiBridge, AnOutlineInOneReplyEqualsTheTreeTheBusShows)
{
    for (const std::string& name : AppNames()) {
        SCOPED_TRACE(name);
        std::optional<std::string> expected = Check(fDesktop, {"tree", name});
        ASSERT_TRUE(expected);
        const std::vector<std::string> direct = zyl::test::SplitLines(*expected);
        // Cold, then warm from the model: the same both times. A cold outline on a busy machine
        // may answer with what it has read so far, marked, or that the application does not
        // respond while one large call is under way; the next request reads on, so the cold
        // round asks until an outline is complete.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            Message outline;
            int incomplete = 0;
            std::vector<std::string> lines;
            zyl::test::Deadline deadline(20s);
            for (;;) {
                outline = Message();
                ::testing::AssertionResult asked = Outline(App(name), &outline);
                const bool retry =
                    round == 0 && !deadline.Expired() &&
                    (asked ? (lines = OutlineLines(outline, &incomplete), incomplete > 0)
                           : std::string(asked.message()).find("does not respond") !=
                                 std::string::npos);
                if (!retry) {
                    ASSERT_TRUE(asked);
                    lines = OutlineLines(outline, &incomplete);
                    break;
                }
            }
            EXPECT_EQ(lines, direct);
            EXPECT_EQ(incomplete, 0);
            bool truncated = true;
            EXPECT_EQ(outline.FindBool("truncated", &truncated), kOk);
            EXPECT_FALSE(truncated);
            std::string first;
            EXPECT_EQ(outline.FindString("name", 0, &first), kOk);
            EXPECT_EQ(first, name);
        }
    }
}

TEST_F(AtspiBridge, AnOutlineKeepsToItsDepthAndLimitAndRefusesBadOnes)
{
    Message outline;
    ASSERT_TRUE(Outline(fGtk, &outline, {}));  // the default depth: the windows
    int32_t windows = 0;
    ASSERT_TRUE(AskInt32(fGtk, NodeRequest(kCountProperties, "Window", {}), &windows));
    int32_t count = 0, level = 0;
    EXPECT_EQ(outline.FindInt32("count", 0, &count), kOk);
    EXPECT_EQ(count, windows);
    EXPECT_EQ(outline.FindInt32("level", windows, &level), kOk);
    EXPECT_EQ(level, 1);
    EXPECT_NE(outline.FindInt32("level", windows + 1, &level), kOk);
    bool truncated = false;
    EXPECT_EQ(outline.FindBool("truncated", &truncated), kOk);
    EXPECT_TRUE(truncated) << "the windows have views the depth left out";

    ASSERT_TRUE(Outline(fGtk, &outline, {{"depth", 64}, {"limit", 5}}));
    EXPECT_EQ(outline.FindInt32("level", 4, &level), kOk);
    EXPECT_NE(outline.FindInt32("level", 5, &level), kOk);
    EXPECT_EQ(outline.FindBool("truncated", &truncated), kOk);
    EXPECT_TRUE(truncated);

    // Aimed at a window: that window first, at level 0.
    Message request(kGetProperty);
    (void)request.AddSpecifier("Outline");
    (void)request.AddSpecifier("Window", int32_t(0));
    Message reply;
    ASSERT_EQ(Ask(fGtk, request, &reply), kOk);
    ASSERT_EQ(reply.what, kReply);
    ASSERT_EQ(reply.FindMessage(kResultField, &outline), kOk);
    std::string title, kind;
    ASSERT_TRUE(AskString(fGtk, NodeRequest(kGetProperty, "Title", {0}), &title));
    EXPECT_EQ(outline.FindString("name", 0, &kind), kOk);
    EXPECT_EQ(kind, title);

    for (auto [field, value] :
         std::vector<std::pair<const char*, int32_t>>{{"depth", -1}, {"limit", 0}}) {
        SCOPED_TRACE(field);
        Message bad(kGetProperty);
        (void)bad.AddSpecifier("Outline");
        (void)bad.AddInt32(field, value);
        ASSERT_EQ(Ask(fGtk, bad, &reply), kOk);
        EXPECT_EQ(reply.what, kMessageNotUnderstood);
        int32_t error = 0;
        EXPECT_EQ(reply.FindInt32(kErrorField, &error), kOk);
        EXPECT_EQ(error, kErrBadValue);
    }
}

TEST_F(AtspiBridge, AnApplicationStoppedMidOutlineIsMarkedIncompleteWhileTheOtherAnswers)
{
    const pid_t gtk = fDesktop.GtkPid();
    ASSERT_GT(gtk, 0);
    // Stopped before its tree was read: nothing can come back.
    ASSERT_EQ(kill(gtk, SIGSTOP), 0);
    {
        Continue later{gtk};
        Message request(kGetProperty);
        (void)request.AddSpecifier("Outline");
        (void)request.AddInt32("depth", 64);
        Message reply;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(Ask(fGtk, request, &reply), kOk);
        EXPECT_LT(std::chrono::steady_clock::now() - start, kNoAnswerLimit);
        EXPECT_EQ(reply.what, kMessageNotUnderstood);
        int32_t error = 0;
        EXPECT_EQ(reply.FindInt32(kErrorField, &error), kOk);
        EXPECT_EQ(error, kErrTimedOut);
        // Meanwhile the other application answers.
        int32_t qtWindows = 0;
        EXPECT_TRUE(AskInt32(fQt, NodeRequest(kCountProperties, "Window", {}), &qtWindows));
        EXPECT_GE(qtWindows, 1);
    }
    // Continued, it answers whole again.
    Message outline;
    EXPECT_TRUE(Eventually(
        [&] {
            int incomplete = 0;
            return Outline(fGtk, &outline) && !OutlineLines(outline, &incomplete).empty() &&
                   incomplete == 0;
        },
        "the continued application's whole outline"));

    // Stopped mid-walk: the Qt application (which offers no cache to read in one call) once its
    // windows are read. What the model holds is answered, what it lacks is marked.
    const pid_t qt = fDesktop.QtPid();
    ASSERT_GT(qt, 0);
    ASSERT_TRUE(Outline(fQt, &outline, {{"depth", 1}}));
    ASSERT_EQ(kill(qt, SIGSTOP), 0);
    Continue later{qt};
    ASSERT_TRUE(Outline(fQt, &outline));
    int incomplete = 0;
    const std::vector<std::string> lines = OutlineLines(outline, &incomplete);
    EXPECT_FALSE(lines.empty());
    std::string first;
    EXPECT_EQ(outline.FindString("name", 0, &first), kOk);
    EXPECT_EQ(first, fQtName);
    bool complete = false;
    EXPECT_EQ(outline.FindBool("complete", 0, &complete), kOk);
    EXPECT_TRUE(complete) << "its windows were read before it stopped";
    EXPECT_GT(incomplete, 0) << "the views below its windows were never read";
}

TEST_F(AtspiBridge, TheSendToolPrintsEachApplicationsWholeTree)
{
    for (const std::string& name : AppNames()) {
        SCOPED_TRACE(name);
        std::optional<std::string> direct = Check(fDesktop, {"tree", name});
        ASSERT_TRUE(direct);
        // The outline's lines: the application, then each node indented by its depth, with the
        // row that reaches it from its parent and its title or internal name.
        std::vector<std::string> expected = {std::to_string(App(name).Team()) + " " + Quoted(name)};
        for (const std::string& line : zyl::test::SplitLines(*direct)) {
            const size_t tab = line.find('\t');
            const NodePath path = ParseNodePath(line.substr(0, tab));
            const std::string text = line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1);
            expected.push_back(std::string(2 * path.size(), ' ') +
                               (path.size() == 1 ? "Window:index:" : "View:index:") +
                               std::to_string(path.back()) + " " + Quoted(text));
        }
        SendRun tree = Send({"--tree", name});
        ASSERT_TRUE(tree.status.Ok()) << tree.status.Describe() << "\n" << tree.err;
        EXPECT_EQ(zyl::test::SplitLines(tree.out), expected);
    }
}

TEST_F(AtspiBridge, TheSendToolPrintsAWindowsViewsAndANodesSuites)
{
    // Through vantrel-send only, as a script would: the first window's views and a node's suites.
    SendRun views = Send({kGtkName, "count", "Window:index:0", "View"});
    ASSERT_TRUE(views.status.Ok()) << views.err;
    std::optional<std::string> count = DumpedResult(views.out);
    ASSERT_TRUE(count) << views.out;
    const std::string line = CheckLine({"tree", kGtkName});
    // atspi-check's first line is window 0: PATH NAME ROLE CHILDREN.
    EXPECT_EQ(*count, line.substr(line.rfind('\t') + 1) + "L");

    std::optional<NodePath> box = Find(kGtkName, "check box");
    ASSERT_TRUE(box);
    SendRun suites = Send(Concat({kGtkName, "suites"}, Rows(*box)));
    ASSERT_TRUE(suites.status.Ok()) << suites.err;
    const std::string reply = ReplyPart(suites.out);
    EXPECT_NE(reply.find("suite/vnd.Zyl-view"), std::string::npos) << suites.out;
    EXPECT_NE(reply.find("\"Action\""), std::string::npos) << "a check box has an action\n"
                                                           << suites.out;
}

TEST_F(AtspiBridge, ATableAnswersAsAListOfItsRows)
{
    for (const std::string& name : AppNames()) {
        SCOPED_TRACE(name);
        std::optional<NodePath> table = Find(name, "table");
        ASSERT_TRUE(table);
        std::optional<std::string> listed = Check(fDesktop, {"rows", name, FormatNodePath(*table)});
        ASSERT_TRUE(listed);
        const std::vector<std::string> rows = zyl::test::SplitLines(*listed);
        ASSERT_FALSE(rows.empty());

        int32_t items = 0;
        ASSERT_TRUE(AskInt32(App(name), NodeRequest(kCountProperties, "Item", *table), &items));
        EXPECT_EQ(items, int32_t(rows.size()));
        for (size_t i = 0; i < rows.size(); ++i) {
            Message request(kGetProperty);
            (void)request.AddSpecifier("Text");
            (void)request.AddSpecifier("Item", int32_t(i));
            // "Text" below "Item" i, below the table's own path.
            for (size_t level = table->size(); level-- > 1;)
                (void)request.AddSpecifier("View", (*table)[level]);
            (void)request.AddSpecifier("Window", (*table)[0]);
            std::string text;
            EXPECT_TRUE(AskString(App(name), request, &text)) << "row " << i;
            EXPECT_EQ(text, rows[i]) << "row " << i;
        }
        // Its rows are items, not views.
        int32_t views = -1;
        EXPECT_TRUE(AskInt32(App(name), NodeRequest(kCountProperties, "View", *table), &views));
        EXPECT_EQ(views, 0);
        NodePath child = *table;
        child.push_back(0);
        Message reply;
        ASSERT_EQ(Ask(App(name), NodeRequest(kGetProperty, "InternalName", child), &reply), kOk);
        EXPECT_EQ(reply.what, kMessageNotUnderstood);
    }
}

TEST_F(AtspiBridge, SetsAnEntrysTextAndReadsItBack)
{
    for (const std::string& name : AppNames()) {
        SCOPED_TRACE(name);
        std::optional<NodePath> entry = Find(name, "text", "editable");
        ASSERT_TRUE(entry);
        const std::string path = FormatNodePath(*entry);

        // Through the send tool, as a script would.
        const std::string typed = "typed by a script: " + name;
        SendRun set = Send(
            Concat(Concat({"--data", "string:" + typed, name, "set"}, Rows(*entry)), {"Text"}));
        ASSERT_TRUE(set.status.Ok()) << set.status.Describe() << "\n" << set.err;
        EXPECT_NE(ReplyPart(set.out).find("ZYL_REPLY"), std::string::npos) << set.out;
        EXPECT_TRUE(Eventually(
            [&] {
                return CheckLine({"text", name, path}) == typed;
            },
            "the text on the accessibility bus", kSettleLimit));

        // Through the platform's messenger, read back through the send tool.
        const std::string text = "Vantrel was here: " + name;
        Message request = NodeRequest(kSetProperty, "Text", *entry);
        (void)request.AddString(kDataField, text);
        Message reply;
        ASSERT_EQ(Ask(App(name), request, &reply), kOk);
        std::string message;
        (void)reply.FindString(kMessageField, &message);
        ASSERT_EQ(reply.what, kReply) << message;
        SendRun get = Send(Concat(Concat({name, "get"}, Rows(*entry)), {"Text"}));
        EXPECT_EQ(DumpedResult(get.out), Quoted(text)) << get.out;
        EXPECT_TRUE(Eventually(
            [&] {
                return CheckLine({"text", name, path}) == text;
            },
            "the text on the accessibility bus", kSettleLimit));
    }
}

TEST_F(AtspiBridge, SetsASpinButtonsAndASlidersValue)
{
    struct Case {
        std::string app;
        std::string role;
    };
    const std::vector<Case> cases = {
        {kGtkName, "spin button"}, {fQtName, "slider"}, {fQtName, "spin button"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.app + ": " + c.role);
        std::optional<NodePath> node = Find(c.app, c.role);
        ASSERT_TRUE(node);
        int32_t minimum = 0, maximum = 0;
        ASSERT_TRUE(AskInt32(App(c.app), NodeRequest(kGetProperty, "Minimum", *node), &minimum));
        ASSERT_TRUE(AskInt32(App(c.app), NodeRequest(kGetProperty, "Maximum", *node), &maximum));
        ASSERT_LT(minimum, maximum);
        int32_t before = 0;
        ASSERT_TRUE(AskInt32(App(c.app), NodeRequest(kGetProperty, "Value", *node), &before));
        // A whole value inside the range that differs from the current one.
        const int32_t target = before == maximum ? minimum : maximum;
        Message set = NodeRequest(kSetProperty, "Value", *node);
        (void)set.AddInt32(kDataField, target);
        Message reply;
        ASSERT_EQ(Ask(App(c.app), set, &reply), kOk);
        ASSERT_EQ(reply.what, kReply);
        int32_t after = 0;
        EXPECT_TRUE(AskInt32(App(c.app), NodeRequest(kGetProperty, "Value", *node), &after));
        EXPECT_EQ(after, target);
        EXPECT_TRUE(Eventually(
            [&] {
                return CheckLine({"value", c.app, FormatNodePath(*node)}) == std::to_string(target);
            },
            "the value on the accessibility bus", kSettleLimit));
        // Back to where it was, through the send tool.
        SendRun back = Send(
            Concat(Concat({"--data", "int32:" + std::to_string(before), c.app, "set"}, Rows(*node)),
                   {"Value"}));
        EXPECT_NE(ReplyPart(back.out).find("ZYL_REPLY"), std::string::npos) << back.out;
        EXPECT_TRUE(Eventually(
            [&] {
                return CheckLine({"value", c.app, FormatNodePath(*node)}) == std::to_string(before);
            },
            "the value on the accessibility bus", kSettleLimit));
        // A value of the wrong type is refused, and the value stays.
        Message wrong = NodeRequest(kSetProperty, "Value", *node);
        (void)wrong.AddBool(kDataField, true);
        ASSERT_EQ(Ask(App(c.app), wrong, &reply), kOk);
        EXPECT_EQ(reply.what, kMessageNotUnderstood);
        EXPECT_EQ(CheckLine({"value", c.app, FormatNodePath(*node)}), std::to_string(before));
    }
}

TEST_F(AtspiBridge, TogglesACheckBoxByItsActionAndTheBusShowsIt)
{
    for (const std::string& name : AppNames()) {
        SCOPED_TRACE(name);
        std::optional<NodePath> box = Find(name, "check box", "enabled");
        ASSERT_TRUE(box);
        const bool was = HasState(name, *box, "checked");
        // 'PEXE' aimed at the node's "Action" directly runs its first action: a check box's toggle.
        // Sent through the messenger the bridge hands out for the node (--at), as the Send window does.
        std::vector<std::string> at;
        for (const std::string& row : Rows(*box))
            at.insert(at.end(), {"--at", row});
        SendRun toggle = Send(Concat(at, {name, "execute", "Action"}));
        ASSERT_TRUE(toggle.status.Ok()) << toggle.err;
        EXPECT_NE(ReplyPart(toggle.out).find("ZYL_REPLY"), std::string::npos) << toggle.out;
        EXPECT_TRUE(Eventually([&] { return HasState(name, *box, "checked") != was; },
                               "the check box's state to flip on the accessibility bus",
                               kSettleLimit));
        // Its actions by count and the first one's name.
        int32_t actions = 0;
        EXPECT_TRUE(AskInt32(App(name), NodeRequest(kCountProperties, "Action", *box), &actions));
        EXPECT_GE(actions, 1);
    }
}

TEST_F(AtspiBridge, AStoppedApplicationIsReportedInTimeWhileTheOtherKeepsAnswering)
{
    const pid_t gtk = fDesktop.GtkPid();
    ASSERT_GT(gtk, 0);
    std::optional<NodePath> entry = Find(kGtkName, "text", "editable");
    ASSERT_TRUE(entry);
    Message reply;
    ASSERT_EQ(Ask(fGtk, SetTextRequest(*entry, "before"), &reply), kOk);
    ASSERT_EQ(reply.what, kReply);
    ASSERT_EQ(kill(gtk, SIGSTOP), 0);
    Continue later{gtk};

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(
            Ask(fGtk, SetTextRequest(*entry, "while stopped " + std::to_string(round)), &reply),
            kOk);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(reply.what, kMessageNotUnderstood);
        std::string message;
        EXPECT_EQ(reply.FindString(kMessageField, &message), kOk);
        EXPECT_NE(message.find("does not respond"), std::string::npos) << message;
        EXPECT_LT(took, kNoAnswerLimit)
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        // Meanwhile the other application answers as usual, reads and writes alike.
        int32_t qtWindows = 0;
        EXPECT_TRUE(AskInt32(fQt, NodeRequest(kCountProperties, "Window", {}), &qtWindows));
        EXPECT_GE(qtWindows, 1);
        std::optional<NodePath> qtEntry = Find(fQtName, "text", "editable");
        ASSERT_TRUE(qtEntry);
        EXPECT_EQ(Ask(fQt, SetTextRequest(*qtEntry, "still here " + std::to_string(round)), &reply),
                  kOk);
        EXPECT_EQ(reply.what, kReply);
    }
    // The same through the send tool: a reply, not a time-out.
    SendRun send = Send(
        Concat(Concat({"--data", "string:from the send tool", std::to_string(fGtk.Team()), "set"},
                      Rows(*entry)),
               {"Text"}));
    EXPECT_TRUE(send.status.Ok()) << send.status.Describe() << "\n" << send.err;
    EXPECT_NE(ReplyPart(send.out).find("does not respond"), std::string::npos) << send.out;

    // Once continued, it answers again.
    kill(gtk, SIGCONT);
    EXPECT_TRUE(Eventually(
        [&] {
            return Ask(fGtk, SetTextRequest(*entry, "after"), &reply) == kOk &&
                   reply.what == kReply;
        },
        "the continued application to answer again"));
    EXPECT_TRUE(Eventually(
        [&] {
            return CheckLine({"text", kGtkName, FormatNodePath(*entry)}) == "after";
        },
        "the text set after the application went on", kSettleLimit));
}

TEST_F(AtspiBridge, AStoppedApplicationKeepsItsNameSoItCanBeFoundByIt)
{
    // A bridged application's name is the bridge's to give: a script or the browser finds a
    // hung application by it and then learns that it does not respond.
    const pid_t gtk = fDesktop.GtkPid();
    ASSERT_GT(gtk, 0);
    std::optional<NodePath> entry = Find(kGtkName, "text", "editable");
    ASSERT_TRUE(entry);
    ASSERT_EQ(kill(gtk, SIGSTOP), 0);
    Continue later{gtk};
    Message reply;
    ASSERT_EQ(Ask(fGtk, SetTextRequest(*entry, "while stopped"), &reply), kOk);
    ASSERT_EQ(reply.what, kMessageNotUnderstood);
    std::string name;
    EXPECT_TRUE(AskString(fGtk, NodeRequest(kGetProperty, "Name", {}), &name));
    EXPECT_EQ(name, kGtkName);
    SendRun send =
        Send(Concat(Concat({"--data", "string:by name", kGtkName, "set"}, Rows(*entry)), {"Text"}));
    EXPECT_TRUE(send.status.Ok()) << send.status.Describe() << "\n" << send.err;
    EXPECT_NE(ReplyPart(send.out).find("does not respond"), std::string::npos) << send.out;
}

TEST_F(AtspiBridge, AnApplicationThatStartsJoinsAndOneThatExitsLeaves)
{
    const std::string name = "lineedits";
    ASSERT_TRUE(NoneNamed(name));
    ChildProcess* app = StartQtExample(name);
    ASSERT_TRUE(app);
    ASSERT_TRUE(
        Eventually([&] { return OnTheBus(name); }, name + " on the accessibility bus", kStartLimit))
        << app->DescribeOutput();
    const pid_t joined = WaitForNamed(name, kComeAndGoLimit);
    ASSERT_NE(joined, 0) << "the bridge did not register " << name << "\n"
                         << fBridge.DescribeOutput();
    std::string title;
    EXPECT_TRUE(AskString(Messenger(joined), NodeRequest(kGetProperty, "Title", {0}), &title));

    const ExitStatus ended = app->Stop(kStartLimit);
    EXPECT_TRUE(ended.Ok() || ended.signal == SIGTERM) << ended.Describe();
    EXPECT_TRUE(zyl::test::WaitForAppGone(joined, kComeAndGoLimit));
    EXPECT_TRUE(NoneNamed(name));
    // The process that stood for it has gone, and its socket with it.
    EXPECT_TRUE(Eventually([&] { return !Alive(joined); },
                           "the process that stood for " + name + " to end"));
    EXPECT_TRUE(NoSocketOf(joined))
        << "the socket of process " << joined << ", which stood for " << name << ", is left behind";
    // The others stay.
    EXPECT_NE(WaitForNamed(kGtkName, kStartLimit), 0);
    EXPECT_NE(WaitForNamed(fQtName, kStartLimit), 0);
}

TEST_F(AtspiBridge, AnApplicationThatRenamesItselfIsAnsweredAndFoundByItsNewName)
{
    if (access(kPython, X_OK) != 0 || access(kGtkTypelib, R_OK) != 0)
        GTEST_SKIP() << "needs " << kPython << " with GTK 3 (python3-gi, gir1.2-gtk-3.0)";
    // GTK 3 says nothing on the bus when its program name changes ("quiet"); an application may
    // still announce it ("told"). Either way the bridge answers the new name.
    const std::vector<std::string> ways = {"quiet", "told"};
    for (const std::string& how : ways) {
        SCOPED_TRACE(how);
        const std::string first = "renaming-" + how;
        const std::string renamed = "renamed-" + how;
        fApps.emplace_back();
        ChildProcess& app = fApps.back();
        ASSERT_TRUE(app.Start(
            kPython,
            {zyl::test::SourcePath("tests/integration/atspi/renaming-app.py"), first, renamed, how},
            fDesktop.AppEnv()));
        ASSERT_TRUE(Eventually([&] { return OnTheBus(first); }, first + " on the accessibility bus",
                               kStartLimit))
            << app.DescribeOutput();
        const pid_t proxy = WaitForNamed(first, kComeAndGoLimit);
        ASSERT_NE(proxy, 0) << "the bridge did not register " << first << "\n"
                            << fBridge.DescribeOutput();

        ASSERT_EQ(kill(app.Pid(), SIGUSR1), 0);
        ASSERT_TRUE(Eventually([&] { return app.Stdout().find("renamed") != std::string::npos; },
                               first + " to rename itself", kStartLimit))
            << app.DescribeOutput();
        // The bus, read directly, has the new name: the bridge is to follow it.
        ASSERT_TRUE(Eventually([&] { return OnTheBus(renamed); },
                               renamed + " on the accessibility bus", kSettleLimit));
        EXPECT_EQ(WaitForNamed(renamed, kRenameLimit), proxy)
            << "the process that stood for " << first << " does not answer " << renamed;
        EXPECT_TRUE(NoneNamed(first));
        std::string name;
        EXPECT_TRUE(AskString(Messenger(proxy), NodeRequest(kGetProperty, "Name", {}), &name));
        EXPECT_EQ(name, renamed);
        Message outline;
        ASSERT_TRUE(Outline(Messenger(proxy), &outline, {{"depth", 0}}));
        std::string root;
        EXPECT_EQ(outline.FindString("name", 0, &root), kOk);
        EXPECT_EQ(root, renamed);
        // A script finds it by the new name.
        SendRun send = Send({renamed, "get", "Name"});
        EXPECT_TRUE(send.status.Ok()) << send.status.Describe() << "\n" << send.err;
        EXPECT_EQ(DumpedResult(send.out), Quoted(renamed)) << send.out;

        const ExitStatus ended = app.Stop(kStartLimit);
        EXPECT_TRUE(ended.Ok() || ended.signal == SIGTERM) << ended.Describe();
        EXPECT_TRUE(zyl::test::WaitForAppGone(proxy, kComeAndGoLimit));
    }
}

TEST_F(AtspiBridge, ExitsWithStatusOneAndLeavesNothingWhenTheBusGoesAway)
{
    const pid_t bus = fDesktop.Pid("A11Y_DESKTOP_A11Y_BUS_PID");
    ASSERT_GT(bus, 0);
    const std::vector<pid_t> proxies = DescendantsOf(fBridge.Pid());
    std::string listed = "the bridge " + std::to_string(fBridge.Pid()) + ", its processes";
    for (pid_t pid : proxies)
        listed += " " + std::to_string(pid);
    SCOPED_TRACE(listed);
    ASSERT_EQ(kill(bus, SIGTERM), 0);
    std::optional<ExitStatus> status = fBridge.WaitExit(kStartLimit);
    ASSERT_TRUE(status) << "the bridge kept running without its bus\n" << fBridge.DescribeOutput();
    EXPECT_TRUE(status->exited && status->code == 1) << status->Describe();
    EXPECT_FALSE(fBridge.Stderr().empty()) << "the bridge should say why it stopped";
    ExpectEnded(proxies);
    ExpectNothingRegistered();
    if (HasFailure())
        ADD_FAILURE() << "what the bridge said:\n" << fBridge.DescribeOutput();
}

TEST_F(AtspiBridge, AnApplicationThatIsKilledLeavesAndItsMessengerReachesNobody)
{
    // A crash rather than a quit: the application has no chance to say goodbye on the bus.
    const pid_t proxy = fQt.Team();
    ASSERT_GT(proxy, 0);
    ASSERT_EQ(kill(fDesktop.QtPid(), SIGKILL), 0);
    EXPECT_TRUE(zyl::test::WaitForAppGone(proxy, kComeAndGoLimit));
    EXPECT_TRUE(Eventually([&] { return !Alive(proxy); }, "the process that stood for it to end"));
    EXPECT_TRUE(NoSocketOf(proxy)) << "the socket of process " << proxy << " is left behind";
    Message reply;
    EXPECT_NE(Ask(fQt, NodeRequest(kCountProperties, "Window", {}), &reply), kOk)
        << "a request to an application that has gone should fail, not be answered";
    int32_t windows = 0;
    EXPECT_TRUE(AskInt32(fGtk, NodeRequest(kCountProperties, "Window", {}), &windows));
}

TEST_F(AtspiBridge, ATablesRowsReadAsTheirCellsShowThemWhateverTheTableShows)
{
    const Messenger widgets = StartWidgets();
    ASSERT_TRUE(widgets.IsValid());
    // A table and a tree of the fixture, with what a user sees in each row; atspi-check's direct
    // read of the rows agrees.
    struct Case {
        const char* role;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        {"table", {"Alder\t12", "Birch\t7", "Cedar\t30"}},
        {"tree table",
         {"Fruit\tgroup", "Apple\ttree", "Bramley\tcooking", "Pear\ttree", "Vegetable\tgroup",
          "Leek\tstem"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        std::optional<NodePath> table = Find(kWidgetsName, c.role);
        ASSERT_TRUE(table);
        std::optional<std::string> direct =
            Check(fDesktop, {"rows", kWidgetsName, FormatNodePath(*table)});
        ASSERT_TRUE(direct);
        EXPECT_EQ(zyl::test::SplitLines(*direct), c.rows);
        int32_t items = 0;
        ASSERT_TRUE(AskInt32(widgets, NodeRequest(kCountProperties, "Item", *table), &items));
        EXPECT_EQ(items, int32_t(c.rows.size()));
        for (size_t i = 0; i < c.rows.size(); ++i) {
            std::string text;
            EXPECT_TRUE(AskString(widgets, ItemRequest("Text", *table, int32_t(i)), &text));
            EXPECT_EQ(text, c.rows[i]) << "row " << i;
            // "Item" alone reads the same text.
            std::string item;
            EXPECT_TRUE(AskString(widgets, ItemRequest(nullptr, *table, int32_t(i)), &item));
            EXPECT_EQ(item, c.rows[i]) << "row " << i;
        }
        // The last row by reverse index 0.
        std::string last;
        EXPECT_TRUE(AskString(widgets, ItemRequest("Text", *table, 0, true), &last));
        EXPECT_EQ(last, c.rows.back());
        // Past the last row: refused with the count.
        Message reply;
        ASSERT_EQ(Ask(widgets, ItemRequest("Text", *table, int32_t(c.rows.size())), &reply), kOk);
        EXPECT_EQ(RefusalOf(reply), kErrBadIndex);
        std::string message;
        (void)reply.FindString(kMessageField, &message);
        EXPECT_NE(message.find("(" + std::to_string(c.rows.size()) + " items)"), std::string::npos)
            << message;
    }
}

TEST_F(AtspiBridge, ATreesItemsTellTheirLevelAndWhetherTheyAreExpanded)
{
    const Messenger widgets = StartWidgets();
    ASSERT_TRUE(widgets.IsValid());
    std::optional<NodePath> tree = Find(kWidgetsName, "tree table");
    ASSERT_TRUE(tree);
    const struct {
        const char* text;
        int32_t level;
        bool expanded;
    } rows[] = {
        {"Fruit", 0, true}, {"Apple", 1, true},     {"Bramley", 2, false},
        {"Pear", 1, false}, {"Vegetable", 0, true}, {"Leek", 1, false},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].text);
        int32_t level = -1;
        EXPECT_TRUE(AskInt32(widgets, ItemRequest("Level", *tree, int32_t(i)), &level));
        EXPECT_EQ(level, rows[i].level);
        Message reply;
        ASSERT_EQ(Ask(widgets, ItemRequest("Expanded", *tree, int32_t(i)), &reply), kOk);
        ASSERT_EQ(reply.what, kReply);
        bool expanded = !rows[i].expanded;
        EXPECT_EQ(reply.FindBool(kResultField, &expanded), kOk);
        EXPECT_EQ(expanded, rows[i].expanded);
    }
    // A flat table's rows are all at the top.
    std::optional<NodePath> table = Find(kWidgetsName, "table");
    ASSERT_TRUE(table);
    int32_t level = -1;
    EXPECT_TRUE(AskInt32(widgets, ItemRequest("Level", *table, 2), &level));
    EXPECT_EQ(level, 0);
    // The suites list it where "Expanded" is listed.
    SendRun suites = Send(Concat({kWidgetsName, "suites"}, Rows(*tree)));
    ASSERT_TRUE(suites.status.Ok()) << suites.err;
    EXPECT_NE(ReplyPart(suites.out).find("\"Level\""), std::string::npos) << suites.out;
}

TEST_F(AtspiBridge, AComboBoxsValueIsTheItemItShowsAndSettingItChoosesAnother)
{
    const Messenger widgets = StartWidgets();
    ASSERT_TRUE(widgets.IsValid());
    std::optional<NodePath> combo = Find(kWidgetsName, "combo box");
    ASSERT_TRUE(combo);
    const std::string path = FormatNodePath(*combo);
    auto value = [&] {
        std::string text;
        EXPECT_TRUE(AskString(widgets, NodeRequest(kGetProperty, "Value", *combo), &text));
        return text;
    };
    EXPECT_EQ(value(), "Apple");
    // By the item's text and by its index; the combo box shows it (GTK names it after the
    // shown item, as atspi-check reads it).
    const struct {
        std::string text;
        int32_t index;
    } choices[] = {{"Plum", -1}, {"", 1}};
    for (const auto& choice : choices) {
        const std::string wanted = choice.index < 0 ? choice.text : "Pear";
        SCOPED_TRACE(wanted);
        Message set = NodeRequest(kSetProperty, "Value", *combo);
        if (choice.index < 0)
            (void)set.AddString(kDataField, choice.text);
        else
            (void)set.AddInt32(kDataField, choice.index);
        Message reply;
        ASSERT_EQ(Ask(widgets, set, &reply), kOk);
        EXPECT_EQ(reply.what, kReply) << RefusalOf(reply);
        EXPECT_TRUE(Eventually(
            [&] {
                std::optional<std::string> tree = Check(fDesktop, {"tree", kWidgetsName});
                for (const std::string& l : zyl::test::SplitLines(tree.value_or("")))
                    if (l.rfind(path + "\t", 0) == 0)
                        return l.find("\t" + wanted + "\t") != std::string::npos;
                return false;
            },
            "the combo box to show " + wanted, kSettleLimit));
        EXPECT_EQ(value(), wanted);
    }
    // What cannot be chosen is refused, and the choice stays.
    struct Refused {
        const char* what;
        std::function<void(Message*)> data;
        status_t error;
    };
    const std::vector<Refused> refusals = {
        {"an item that is not there", [](Message* m) { (void)m->AddString(kDataField, "Kiwi"); },
         kErrNameNotFound},
        {"an index past the last item", [](Message* m) { (void)m->AddInt32(kDataField, 3); },
         kErrBadIndex},
        {"a value of another type", [](Message* m) { (void)m->AddBool(kDataField, true); },
         kErrBadValue},
    };
    for (const Refused& r : refusals) {
        SCOPED_TRACE(r.what);
        Message set = NodeRequest(kSetProperty, "Value", *combo);
        r.data(&set);
        Message reply;
        ASSERT_EQ(Ask(widgets, set, &reply), kOk);
        EXPECT_EQ(RefusalOf(reply), r.error);
    }
    EXPECT_EQ(value(), "Pear");

    // Qt's combo box shows its item as its name, and offers no way to choose one on the bus.
    std::optional<NodePath> qtCombo = Find(fQtName, "combo box");
    ASSERT_TRUE(qtCombo);
    std::string shown;
    ASSERT_TRUE(AskString(fQt, NodeRequest(kGetProperty, "Value", *qtCombo), &shown));
    std::string name;
    ASSERT_TRUE(AskString(fQt, NodeRequest(kGetProperty, "Label", *qtCombo), &name));
    EXPECT_EQ(shown, name);
    EXPECT_FALSE(shown.empty());
    Message set = NodeRequest(kSetProperty, "Value", *qtCombo);
    (void)set.AddInt32(kDataField, 0);
    Message reply;
    ASSERT_EQ(Ask(fQt, set, &reply), kOk);
    EXPECT_EQ(RefusalOf(reply), kErrNotAllowed);
}

TEST_F(AtspiBridge, RequestsNodeByNodeFollowTheTreeWhenItChanges)
{
    ChildProcess* app = nullptr;
    const Messenger widgets = StartWidgets(&app);
    ASSERT_TRUE(widgets.IsValid());
    // Once with nothing read, once with the whole tree in the model (an outline read it): the
    // same tree as the bus shows, before the change and after it.
    std::optional<std::string> before = Check(fDesktop, {"tree", kWidgetsName});
    ASSERT_TRUE(before);
    std::vector<std::string> walked;
    ASSERT_TRUE(BridgeTree(widgets, &walked));
    EXPECT_EQ(walked, zyl::test::SplitLines(*before));
    Message outline;
    ASSERT_TRUE(Outline(widgets, &outline));

    ASSERT_EQ(kill(app->Pid(), SIGUSR1), 0);
    ASSERT_TRUE(app->WaitForOutput("changed\n", kStartLimit));
    std::vector<std::string> direct;
    ASSERT_TRUE(Eventually(
        [&] {
            direct = zyl::test::SplitLines(Check(fDesktop, {"tree", kWidgetsName}).value_or(""));
            return direct != zyl::test::SplitLines(*before);
        },
        "the change on the accessibility bus", kSettleLimit));
    EXPECT_TRUE(Eventually(
        [&] {
            walked.clear();
            return BridgeTree(widgets, &walked) && walked == direct;
        },
        "the bridge to show the changed tree", kSettleLimit))
        << ::testing::PrintToString(walked) << "\nthe bus:\n"
        << ::testing::PrintToString(direct);
    // The tree moved up to view 1 of the box, and there is no view 2 any more.
    std::string role;
    EXPECT_TRUE(AskString(widgets, NodeRequest(kGetProperty, "Role", {0, 0, 1}), &role));
    EXPECT_EQ(role, "tree table");
    Message reply;
    ASSERT_EQ(Ask(widgets, NodeRequest(kGetProperty, "Role", {0, 0, 2}), &reply), kOk);
    EXPECT_EQ(RefusalOf(reply), kErrBadIndex);
}

TEST_F(AtspiBridge, AnApplicationThatAnswersSlowlyIsAnsweredNotReportedAsHung)
{
    ChildProcess* app = nullptr;
    const Messenger widgets = StartWidgets(&app);
    ASSERT_TRUE(widgets.IsValid());
    std::optional<NodePath> tree = Find(kWidgetsName, "tree table");
    ASSERT_TRUE(tree);
    // The model holds the tree (an outline read it): what is left for the requests below is the
    // dozen calls of their own that reading a row and a combo box's choice take.
    Message outline;
    ASSERT_TRUE(Outline(widgets, &outline));
    // From now on each call waits up to 90 ms: well inside the 200 ms the bridge allows between
    // two answers, while those calls take longer than that together.
    ASSERT_EQ(kill(app->Pid(), SIGUSR2), 0);
    ASSERT_TRUE(app->WaitForOutput("slow\n", kStartLimit));
    std::string text;
    EXPECT_TRUE(AskString(widgets, ItemRequest("Text", *tree, 2), &text));
    EXPECT_EQ(text, "Bramley\tcooking");
    std::string name;
    EXPECT_TRUE(AskString(widgets, NodeRequest(kGetProperty, "Value", {0, 0, 0}), &name));
    EXPECT_EQ(name, "Apple");
}

TEST_F(AtspiBridge, AWideRowOfASlowApplicationIsReadInTime)
{
    // Each cell of a row costs a few calls; one after another, a row of kWideColumns cells of an
    // application that takes up to 90 ms over each call took longer than a request may (the
    // rows of a spreadsheet far down). Its cells' calls in flight together, it is read.
    ChildProcess* app = nullptr;
    std::optional<NodePath> table;
    const Messenger widgets = StartWideTable(SIGUSR2, "slow", &table, &app);
    ASSERT_TRUE(widgets.IsValid());
    const std::string want = WideLastRow();
    // By index and by reverse index: the last row is the first from the end.
    for (auto [index, reverse] : {std::pair{2, false}, std::pair{0, true}}) {
        SCOPED_TRACE(reverse ? "reverse index" : "index");
        Message reply;
        ASSERT_EQ(Ask(widgets, ItemRequest("Text", *table, index, reverse), &reply), kOk);
        std::string text;
        EXPECT_EQ(reply.FindString(kResultField, &text), kOk) << reply.ToString();
        EXPECT_EQ(text, want);
    }
}

// The refusal text of a reply ("" for a reply that is not a refusal).
std::string RefusalText(const Message& reply)
{
    std::string text;
    if (reply.what == kMessageNotUnderstood)
        (void)reply.FindString(kMessageField, &text);
    return text;
}

TEST_F(AtspiBridge, AWideRowOfALabouringApplicationIsBusyNotHungAndAStoppedOneDoesNotRespond)
{
    // The fixture labouring answers one call every 20 ms or so: the 64 cells' calls of a row,
    // sent together, come back one after another over more than a second, every one of them
    // progress. That is an application at work, as a spreadsheet making its far cells is.
    ChildProcess* app = nullptr;
    std::optional<NodePath> table;
    const Messenger widgets = StartWideTable(SIGHUP, "labouring", &table, &app);
    ASSERT_TRUE(widgets.IsValid());
    const Message lastRow = ItemRequest("Text", *table, 0, true);

    Message reply;
    ASSERT_EQ(Ask(widgets, lastRow, &reply), kOk);
    EXPECT_EQ(RefusalOf(reply), kErrTimedOut) << reply.ToString();
    EXPECT_NE(RefusalText(reply).find("is busy"), std::string::npos) << reply.ToString();
    // Asked again at once, while it works through what it was sent: busy again (or, on a quick
    // machine, the row), never that it does not respond.
    ASSERT_EQ(Ask(widgets, lastRow, &reply), kOk);
    EXPECT_EQ(RefusalText(reply).find("does not respond"), std::string::npos) << reply.ToString();

    {
        // Stopped in the middle of a row: no progress at all, so it does not respond, well
        // before the time a busy one is given.
        Continue later{app->Pid()};
        std::thread stopper([&] {
            std::this_thread::sleep_for(300ms);
            kill(app->Pid(), SIGSTOP);
        });
        const auto start = std::chrono::steady_clock::now();
        const status_t asked = Ask(widgets, lastRow, &reply);
        const auto took = std::chrono::steady_clock::now() - start;
        stopper.join();
        ASSERT_EQ(asked, kOk);
        EXPECT_EQ(RefusalOf(reply), kErrTimedOut) << reply.ToString();
        EXPECT_NE(RefusalText(reply).find("does not respond"), std::string::npos)
            << reply.ToString();
        EXPECT_LT(took, kNoAnswerLimit)
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    }
    // Continued and rested, it reads its row again.
    ASSERT_EQ(kill(app->Pid(), SIGHUP), 0);
    ASSERT_TRUE(app->WaitForOutput("rested\n", kStartLimit));
    const std::string want = WideLastRow();
    std::string text;
    EXPECT_TRUE(Eventually(
        [&] {
            return Ask(widgets, lastRow, &reply) == kOk &&
                   reply.FindString(kResultField, &text) == kOk && text == want;
        },
        "the rested application's last row", kSettleLimit))
        << reply.ToString();
}

TEST_F(AtspiBridge, AnOutlineCutShortWhileTheApplicationWorksIsMarkedBusyAndTheNextIsWhole)
{
    // bus-app.py works on the processor for this long over the cache's answer, longer than an
    // outline may take, and answers nothing else meanwhile.
    constexpr int kCacheWorkMs = 2000;
    if (access(kPython, X_OK) != 0)
        GTEST_SKIP() << "needs " << kPython << " (python3-gi)";
    const std::string name = "Working app";
    fApps.emplace_back();
    ChildProcess& app = fApps.back();
    ASSERT_TRUE(app.Start(kPython,
                          {zyl::test::SourcePath("tests/integration/atspi/bus-app.py"), name,
                           std::to_string(kCacheWorkMs)},
                          fDesktop.AppEnv()));
    ASSERT_TRUE(app.WaitForOutput("ready", kStartLimit)) << app.DescribeOutput();
    const pid_t proxy = WaitForNamed(name, kStartLimit);
    ASSERT_NE(proxy, 0) << fBridge.DescribeOutput();
    // A client time-out well past the outline's own time: the reply, not the client, decides.
    const std::vector<std::string> tree = {"--timeout", "5000000", "--tree", std::to_string(proxy)};
    SendRun first = Send(tree);
    const std::string mark = "incomplete: the application is busy";
    EXPECT_TRUE(first.status.exited && first.status.code == 3) << first.status.Describe();
    EXPECT_NE(first.out.find("\u2026 (" + mark + ")\n"), std::string::npos) << first.out;
    EXPECT_EQ(first.err, "vantrel-send: the outline of process " + std::to_string(proxy) +
                             " is marked: " + mark + "\n");
    // Asked again once it is done, the whole tree, with no mark.
    SendRun again;
    EXPECT_TRUE(Eventually(
        [&] {
            again = Send(tree);
            return again.status.Ok();
        },
        "a later walk to be whole", kSettleLimit))
        << again.out << again.err;
    EXPECT_NE(again.out.find("\"Rows\""), std::string::npos) << again.out;
}

}  // namespace
}  // namespace zyl::atspitest
