/*
 * Starts a private accessibility desktop through a script, turns the variables it prints into the
 * environment of every program run on it, and checks that it goes away again. The helpers look at
 * the applications from two sides: one runs atspi-check and reads its output, the other sends
 * property requests to an application and unpacks the reply. Both sides use the same node paths
 * and tree lines, so a test can compare them. Start must succeed first, because the environment,
 * process ids and directory come from the map it fills. The rest runs Firefox on a generated page.
 */
#include "A11yDesktop.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <signal.h>

#include <unistd.h>

#include "messaging/AppRegistry.h"
#include "messaging/Codes.h"

namespace zyl::atspitest {

using zyl::test::ChildProcess;
using zyl::test::Deadline;
using zyl::test::EnvList;

namespace {

// Where Debian puts the accessibility services and the Qt 5 examples.
constexpr const char* kLibexec = "/usr/libexec";
constexpr const char* kQtExamples = "/usr/lib/x86_64-linux-gnu/qt5/examples/widgets";
// The desktop's own stop: SIGTERM to everything, SIGKILL after 5 s, then the directory.
constexpr auto kStopLimit = 15s;
// A name request to one application while looking for another: short, a hung one is skipped.
constexpr int64_t kNameTimeoutUs = 500000;

bool OnPath(const std::string& program)
{
    // A name with a slash is tested as a path and not searched for, which is how the kLibexec
    // entries of MissingPrograms are handled.
    if (program.find('/') != std::string::npos)
        return access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // For "/usr/bin:/bin" the first pass takes "/usr/bin" and moves start to 9; the second finds
    // no colon, takes the remainder "/bin" and ends. After a trailing colon start equals the size,
    // which substr still accepts and turns into an empty entry.
    while (start <= dirs.size()) {
        size_t colon = dirs.find(':', start);
        std::string dir =
            dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // An empty entry is skipped: joined with the slash it would test the program in the root
        // directory.
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    return false;
}

}  // namespace

std::string MissingPrograms()
{
    std::string missing;
    const std::vector<std::string> programs = {
        "Xvfb",
        "dbus-daemon",
        "gdbus",
        "setpriv",
        "ps",
        std::string(kLibexec) + "/at-spi-bus-launcher",
        std::string(kLibexec) + "/at-spi2-registryd",
        "gtk3-widget-factory",
    };
    for (const std::string& program : programs) {
        if (!OnPath(program))
            missing += (missing.empty() ? "" : " ") + program;
    }
    // One example is taken as the sign that the whole package is installed; the others are not
    // looked for here.
    if (QtExample("gallery").empty())
        missing +=
            std::string(missing.empty() ? "" : " ") + "the Qt 5 example gallery (qtbase5-examples)";
    return missing;
}

std::string QtExample(const std::string& name)
{
    std::error_code error;
    // Passing the error code keeps a missing directory from throwing: the iterator then equals the
    // end, the loop body never runs and the result is "". An error while advancing ends the search
    // in the same way.
    for (auto it = std::filesystem::recursive_directory_iterator(kQtExamples, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        // Directories have to be ruled out, since one may carry the example's own name and also
        // pass the X_OK test.
        if (it->is_regular_file() && it->path().filename() == name &&
            access(it->path().c_str(), X_OK) == 0)
            return it->path().string();
    }
    return "";
}

A11yDesktop::~A11yDesktop()
{
    // A test that returns early still gets the checks in Stop, which report through EXPECT_TRUE
    // and so need no caller to look at the result.
    Stop();
}

::testing::AssertionResult A11yDesktop::Start(const std::vector<std::string>& options)
{
    std::vector<std::string> args = {"serve", "--watch", std::to_string(getpid())};
    args.insert(args.end(), options.begin(), options.end());
    ::testing::AssertionResult started =
        fProcess.Start(zyl::test::SourcePath("scripts/a11y-desktop.sh"), args);
    if (!started)
        return started;
    ::testing::AssertionResult ready = fProcess.WaitForOutput("\nready\n", kDesktopLimit);
    if (!ready)
        return ready;
    // The output is parsed once, here, so the script has to print its variables before the ready
    // line.
    for (const std::string& line : zyl::test::SplitLines(fProcess.Stdout())) {
        // export NAME='value'
        const std::string prefix = "export ";
        const size_t equals = line.find('=');
        // The shortest line accepted is NAME='' with nothing between the quotes, hence the 3: the
        // equals sign and two quotes.
        if (line.rfind(prefix, 0) != 0 || equals == std::string::npos || line.size() < equals + 3)
            continue;
        // For export DISPLAY=':99' the equals sign is at 14 and the line is 20 long: the name is 7
        // characters from 7, the value 3 characters from 16, which gives :99 without its quotes.
        // Nothing inside the quotes is unescaped.
        fValues[line.substr(prefix.size(), equals - prefix.size())] =
            line.substr(equals + 2, line.size() - equals - 3);
    }
    // Only what Env and Dir rely on is required. The process ids and the Qt name may be absent, as
    // on a bare desktop.
    for (const char* name :
         {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "A11Y_DESKTOP_DIR"}) {
        if (Value(name).empty())
            return ::testing::AssertionFailure() << "the desktop printed no " << name << "\n"
                                                 << fProcess.DescribeOutput();
    }
    return ::testing::AssertionSuccess();
}

bool A11yDesktop::Stop()
{
    // Makes Stop repeatable: after an explicit call the destructor finds an exit status and does
    // nothing more.
    if (!fProcess.Started() || fProcess.Status())
        return true;
    const zyl::test::ExitStatus status = fProcess.Stop(kStopLimit);
    const bool clean = status.Ok();
    EXPECT_TRUE(clean) << "the desktop did not stop by itself: " << status.Describe() << "\n"
                       << fProcess.DescribeOutput();
    // The values outlive the process, so the directory is still known here. It is empty when Start
    // failed before reading the output, and then there is nothing to check.
    const std::string dir = Dir();
    EXPECT_TRUE(dir.empty() || !std::filesystem::exists(dir)) << dir << " is left behind";
    return clean;
}

std::string A11yDesktop::Value(const std::string& name) const
{
    auto it = fValues.find(name);
    return it == fValues.end() ? "" : it->second;
}

pid_t A11yDesktop::Pid(const std::string& name) const
{
    // An absent variable gives 0, so test for that before signalling: kill with 0 reaches the
    // caller's whole process group.
    return pid_t(std::atoi(Value(name).c_str()));
}

EnvList A11yDesktop::Env() const
{
    return {{"DISPLAY", Value("DISPLAY")},
            {"DBUS_SESSION_BUS_ADDRESS", Value("DBUS_SESSION_BUS_ADDRESS")},
            {"AT_SPI_BUS_ADDRESS", Value("AT_SPI_BUS_ADDRESS")}};
}

EnvList A11yDesktop::AppEnv() const
{
    EnvList env = Env();
    // Besides accessibility, these make Qt use the X display, keep GSettings in memory and away
    // from the user's stored settings, and make GIO do without its virtual file system services.
    env.insert(env.end(), {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
                           {"QT_QPA_PLATFORM", "xcb"},
                           {"GSETTINGS_BACKEND", "memory"},
                           {"GIO_USE_VFS", "local"}});
    return env;
}

std::optional<std::string> Check(const A11yDesktop& desktop, const std::vector<std::string>& args)
{
    ChildProcess check;
    if (!check.Start(zyl::test::BinaryPath("atspi-check"), args, desktop.Env())) {
        ADD_FAILURE() << "atspi-check did not start";
        return std::nullopt;
    }
    std::optional<zyl::test::ExitStatus> status = check.WaitExit(kStartLimit);
    // No status means that the program was still running at the limit, which is why the message
    // below describes the status only when there is one.
    if (!status || !status->Ok()) {
        std::string joined;
        for (const std::string& arg : args)
            joined += " " + arg;
        ADD_FAILURE() << "atspi-check" << joined << ": "
                      << (status ? status->Describe() : "did not end") << "\n"
                      << check.DescribeOutput();
        return std::nullopt;
    }
    return check.Stdout();
}

namespace {

// The application named `name` among those registered now, or 0.
pid_t FindNamed(const std::string& name)
{
    std::vector<pid_t> apps;
    // A registry that cannot be read counts as one without the name, so WaitForNamed simply polls
    // again.
    if (AppRegistry(RuntimeDirectory()).GetAppList(&apps) != kOk)
        return 0;
    for (pid_t pid : apps) {
        Message request(kGetProperty);
        (void)request.AddSpecifier("Name");
        Message reply;
        std::string text;
        // An application that times out, refuses or answers with another name does not end the
        // search. A mute one can cost both time-outs, 1 s together, in every round.
        if (Messenger(pid).SendMessage(request, &reply, kNameTimeoutUs, kNameTimeoutUs) == kOk &&
            reply.FindString(kResultField, &text) == kOk && text == name)
            return pid;
    }
    return 0;
}

}  // namespace

pid_t WaitForNamed(const std::string& name, Deadline deadline)
{
    pid_t found = 0;
    // The condition stores the process id as it tests it, so the id returned is the one that ended
    // the wait and no second lookup can disagree with it.
    zyl::test::WaitUntil([&] { return (found = FindNamed(name)) != 0; }, deadline,
                         std::chrono::milliseconds(20));
    return found;
}

bool NoneNamed(const std::string& name)
{
    return FindNamed(name) == 0;
}

NodePath ParseNodePath(const std::string& text)
{
    NodePath path;
    size_t start = 0;
    while (start < text.size()) {
        size_t comma = text.find(',', start);
        // Without a further comma the length wraps to a huge number and substr cuts it at the end
        // of the text. "0,1,3" gives {0, 1, 3}; an empty text never enters the loop and gives the
        // empty path, the application itself.
        path.push_back(std::atoi(text.substr(start, comma - start).c_str()));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return path;
}

std::string FormatNodePath(const NodePath& path)
{
    std::string out;
    for (size_t i = 0; i < path.size(); ++i)
        out += (i ? "," : "") + std::to_string(path[i]);
    return out;
}

Message NodeRequest(uint32_t what, const char* property, const NodePath& path)
{
    // For the path {0, 1, 3} the order is the property, View 3, View 1, Window 0. The loop stops
    // before index 0 because that entry counts windows, not views.
    Message request(what);
    (void)request.AddSpecifier(property);
    // The specifier added last is resolved first: the window, then each view below it.
    for (size_t i = path.size(); i-- > 1;)
        (void)request.AddSpecifier("View", path[i]);
    if (!path.empty())
        (void)request.AddSpecifier("Window", path[0]);
    return request;
}

status_t Ask(const Messenger& target, const Message& request, Message* reply)
{
    return target.SendMessage(request, reply, kAskTimeoutUs, kAskTimeoutUs);
}

namespace {

::testing::AssertionResult Describe(status_t status, const Message& reply)
{
    // Called only once a check has failed, so both branches return a failure: either nothing came
    // back, or a reply came that did not fit.
    if (status != kOk)
        return ::testing::AssertionFailure() << "the send failed with status " << status;
    std::string message;
    (void)reply.FindString(kMessageField, &message);
    return ::testing::AssertionFailure()
           << "the reply has what " << std::hex << reply.what << std::dec
           << " and no result of the type asked for; message: \"" << message << "\"";
}

}  // namespace

::testing::AssertionResult AskString(const Messenger& target, const Message& request,
                                     std::string* out)
{
    Message reply;
    const status_t status = Ask(target, request, &reply);
    // A status of kOk says only that some reply arrived, and a refusal is a reply too. The code
    // and the type of the result field are therefore tested as well.
    if (status == kOk && reply.what == kReply && reply.FindString(kResultField, out) == kOk)
        return ::testing::AssertionSuccess();
    return Describe(status, reply);
}

::testing::AssertionResult AskInt32(const Messenger& target, const Message& request, int32_t* out)
{
    Message reply;
    const status_t status = Ask(target, request, &reply);
    if (status == kOk && reply.what == kReply && reply.FindInt32(kResultField, out) == kOk)
        return ::testing::AssertionSuccess();
    return Describe(status, reply);
}

namespace {

// The children of `pid`, from /proc (the kernel's list of each thread's children).
std::vector<pid_t> ChildrenOf(pid_t pid)
{
    std::vector<pid_t> out;
    std::error_code error;
    // The kernel lists a child under the thread that created it, so reading the main thread alone
    // would miss children started by others. A process that has gone gives an error and an empty
    // list.
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream in(task.path() / "children");
        pid_t child = 0;
        while (in >> child)
            out.push_back(child);
    }
    return out;
}

}  // namespace

std::vector<pid_t> DescendantsOf(pid_t pid)
{
    std::vector<pid_t> all;
    // Each child comes before its own descendants. The list is a snapshot: a process started
    // during or after the reading may not be in it.
    for (pid_t child : ChildrenOf(pid)) {
        all.push_back(child);
        for (pid_t below : DescendantsOf(child))
            all.push_back(below);
    }
    return all;
}

bool Alive(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // There is no stat file once the process is gone and reaped.
    if (!std::getline(stat, line))
        return false;
    // The program's name stands in parentheses and may itself contain some, so the last one is the
    // end of it. In "12 (a) b) S 1" the state S is two characters after that.
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

::testing::AssertionResult StartBridge(const A11yDesktop& desktop, ChildProcess* bridge)
{
    return bridge->Start(zyl::test::BinaryPath("vantrel-atspi"), {}, desktop.Env());
}

}  // namespace zyl::atspitest

namespace zyl::atspitest {

std::string WriteLargePage(const std::string& dir, int rows, int changeAfterMs)
{
    std::string table;
    // The cells can be worked out from the row number: row 15 reads r15, 105, v2.
    for (int i = 0; i < rows; ++i)
        table += "<tr><td>r" + std::to_string(i) + "</td><td>" + std::to_string(i * 7) +
                 "</td><td>v" + std::to_string(i % 13) + "</td></tr>\n";
    // The timer starts when the parser reaches the script, which stands before the list and the
    // table. The delay has to outlast the parsing of the list, and the time to load a long table
    // counts against it.
    const std::string page =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Bridge page</title></head>"
        "<body><h1>Large table</h1>\n"
        // Nothing a client can do through the accessibility bus makes Firefox run a page's
        // script (a text set there fires no input event and does not even change the value),
        // so the page changes by itself, late enough for a test to have read it first.
        "<script>setTimeout(() => {"
        " document.getElementById('list').innerHTML ="
        " '<li>changed one</li><li>changed two</li><li>changed three</li>';"
        " document.title = 'Bridge page changed'; }, " +
        std::to_string(changeAfterMs) +
        ");</script>\n"
        "<ul id=\"list\"><li>first</li><li>second</li></ul>\n"
        "<table><tbody>\n" +
        table + "</tbody></table></body></html>\n";
    const std::string path = dir + "/page.html";
    if (!zyl::test::WriteFile(path, page))
        return "";
    // The directory must be an absolute path for this to be a valid file URL.
    return "file://" + path;
}

::testing::AssertionResult StartFirefox(const A11yDesktop& desktop, const std::string& dir,
                                        const std::string& url, ChildProcess* firefox)
{
    const std::string profile = dir + "/firefox-profile";
    std::error_code error;
    std::filesystem::create_directories(profile, error);
    // No first-run pages, no updates, no telemetry: only the page asked for.
    (void)zyl::test::WriteFile(
        profile + "/user.js",
        "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
        "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
        "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
        "user_pref(\"app.update.auto\", false);\n"
        "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
        "user_pref(\"browser.tabs.warnOnClose\", false);\n");
    EnvList env = desktop.AppEnv();
    env.push_back({"GNOME_ACCESSIBILITY", "1"});  // accessibility on without a screen reader
    // Whatever goes by the home directory lands in the test's directory and not in the user's own.
    env.push_back({"HOME", dir});
    env.push_back({"MOZ_CRASHREPORTER_DISABLE", "1"});
    // --no-remote keeps the URL from being handed to a Firefox that is already running, which
    // would leave this process without the page.
    return firefox->Start("/usr/bin/firefox-esr", {"--no-remote", "--profile", profile, url}, env);
}

void StopTree(ChildProcess* process)
{
    if (!process->Started() || !process->Running())
        return;
    // Taken before the stop: once the parent has ended, its children are given to another parent
    // and can no longer be found from its id.
    const std::vector<pid_t> below = DescendantsOf(process->Pid());
    process->Stop(kStartLimit);
    for (pid_t pid : below) {
        // Many will have ended together with the parent; only those still running are killed.
        if (Alive(pid))
            ::kill(pid, SIGKILL);
    }
}

std::optional<std::vector<std::string>>
SettledTree(const A11yDesktop& desktop, const std::string& app, size_t nodes, Deadline deadline)
{
    std::vector<std::string> last;
    // The deadline is looked at between reads, so a read already begun may run past it by up to
    // kStartLimit.
    while (!deadline.Expired()) {
        ChildProcess check;
        if (!check.Start(zyl::test::BinaryPath("atspi-check"), {"tree", app}, desktop.Env()))
            return std::nullopt;
        std::optional<zyl::test::ExitStatus> status = check.WaitExit(kStartLimit);
        // A read of a tree that changes under it may fail: the next one is taken.
        if (status && status->Ok()) {
            std::vector<std::string> lines = zyl::test::SplitLines(check.Stdout());
            // The lines are compared whole, so a changed name or child count also starts the wait
            // anew. With at least one node asked for, the first read can never match, as the list
            // before it is empty.
            if (lines.size() >= nodes && lines == last)
                return lines;
            last = std::move(lines);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return std::nullopt;
}

}  // namespace zyl::atspitest

namespace zyl::atspitest {

::testing::AssertionResult AskOutline(const Messenger& app, Message* outline,
                                      const std::vector<std::pair<const char*, int32_t>>& fields)
{
    Message request(kGetProperty);
    (void)request.AddSpecifier("Outline");
    // The fields travel beside the specifier in the request itself, not inside it.
    for (const auto& [name, value] : fields)
        (void)request.AddInt32(name, value);
    Message reply;
    const status_t asked = Ask(app, request, &reply);
    if (asked != kOk)
        return ::testing::AssertionFailure() << "no reply to the outline: " << asked;
    if (reply.what != kReply || reply.FindMessage(kResultField, outline) != kOk) {
        std::string message;
        (void)reply.FindString(kMessageField, &message);
        return ::testing::AssertionFailure() << "the outline was refused: " << message;
    }
    return ::testing::AssertionSuccess();
}

std::vector<std::string> OutlineLines(const Message& outline, int* incomplete)
{
    std::vector<std::string> lines;
    std::vector<int32_t> at;  // the index of the current node at each level
    *incomplete = 0;
    // The outline is a set of parallel arrays with one entry per node in each. The first index
    // without a name ends it, and the other four fields are expected wherever there is a name.
    for (int32_t i = 0;; ++i) {
        std::string name, kind;
        int32_t level = 0, count = 0;
        bool complete = false;
        if (outline.FindString("name", i, &name) != kOk)
            break;
        EXPECT_EQ(outline.FindString("kind", i, &kind), kOk);
        EXPECT_EQ(outline.FindInt32("level", i, &level), kOk);
        EXPECT_EQ(outline.FindInt32("count", i, &count), kOk);
        EXPECT_EQ(outline.FindBool("complete", i, &complete), kOk);
        // Counted before the application's own entry is skipped, so an incomplete application is
        // included.
        if (!complete)
            ++*incomplete;
        if (level == 0)
            continue;
        // Levels 1, 2, 2, 1 give the paths 0, then 0,0, then 0,1, then 1. Growing adds a -1 that
        // the next line turns into 0; shrinking drops the deeper indexes, so the children of the
        // next node count from 0 again. This needs the nodes in pre-order.
        at.resize(size_t(level), -1);
        ++at.back();
        // Below the windows a node goes by its role's name when it has none, as atspi-check
        // prints it.
        if (name.empty() && level > 1)
            name = kind;
        lines.push_back(FormatNodePath(NodePath(at.begin(), at.end())) + "\t" + name + "\t" + kind +
                        "\t" + std::to_string(count));
    }
    return lines;
}

}  // namespace zyl::atspitest
