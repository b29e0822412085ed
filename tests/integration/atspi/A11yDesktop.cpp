#include "A11yDesktop.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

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
    if (program.find('/') != std::string::npos)
        return access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t colon = dirs.find(':', start);
        std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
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
        "Xvfb", "dbus-daemon", "gdbus", "setpriv", "ps", std::string(kLibexec) + "/at-spi-bus-launcher",
        std::string(kLibexec) + "/at-spi2-registryd", "gtk3-widget-factory",
    };
    for (const std::string& program : programs) {
        if (!OnPath(program))
            missing += (missing.empty() ? "" : " ") + program;
    }
    if (QtExample("gallery").empty())
        missing += std::string(missing.empty() ? "" : " ") + "the Qt 5 example gallery (qtbase5-examples)";
    return missing;
}

std::string QtExample(const std::string& name)
{
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(kQtExamples, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file() && it->path().filename() == name && access(it->path().c_str(), X_OK) == 0)
            return it->path().string();
    }
    return "";
}

A11yDesktop::~A11yDesktop()
{
    Stop();
}

::testing::AssertionResult A11yDesktop::Start(const std::vector<std::string>& options)
{
    std::vector<std::string> args = {"serve", "--watch", std::to_string(getpid())};
    args.insert(args.end(), options.begin(), options.end());
    ::testing::AssertionResult started = fProcess.Start(zyl::test::SourcePath("scripts/a11y-desktop.sh"), args);
    if (!started)
        return started;
    ::testing::AssertionResult ready = fProcess.WaitForOutput("\nready\n", kDesktopLimit);
    if (!ready)
        return ready;
    for (const std::string& line : zyl::test::SplitLines(fProcess.Stdout())) {
        // export NAME='value'
        const std::string prefix = "export ";
        const size_t equals = line.find('=');
        if (line.rfind(prefix, 0) != 0 || equals == std::string::npos || line.size() < equals + 3)
            continue;
        fValues[line.substr(prefix.size(), equals - prefix.size())] = line.substr(equals + 2, line.size() - equals - 3);
    }
    for (const char* name : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "A11Y_DESKTOP_DIR"}) {
        if (Value(name).empty())
            return ::testing::AssertionFailure() << "the desktop printed no " << name << "\n" << fProcess.DescribeOutput();
    }
    return ::testing::AssertionSuccess();
}

bool A11yDesktop::Stop()
{
    if (!fProcess.Started() || fProcess.Status())
        return true;
    const zyl::test::ExitStatus status = fProcess.Stop(kStopLimit);
    const bool clean = status.Ok();
    EXPECT_TRUE(clean) << "the desktop did not stop by itself: " << status.Describe() << "\n"
                       << fProcess.DescribeOutput();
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
    if (!status || !status->Ok()) {
        std::string joined;
        for (const std::string& arg : args)
            joined += " " + arg;
        ADD_FAILURE() << "atspi-check" << joined << ": " << (status ? status->Describe() : "did not end") << "\n"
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
    if (AppRegistry(RuntimeDirectory()).GetAppList(&apps) != kOk)
        return 0;
    for (pid_t pid : apps) {
        Message request(kGetProperty);
        (void)request.AddSpecifier("Name");
        Message reply;
        std::string text;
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
    zyl::test::WaitUntil([&] { return (found = FindNamed(name)) != 0; }, deadline, std::chrono::milliseconds(20));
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
    if (status != kOk)
        return ::testing::AssertionFailure() << "the send failed with status " << status;
    std::string message;
    (void)reply.FindString(kMessageField, &message);
    return ::testing::AssertionFailure() << "the reply has what " << std::hex << reply.what << std::dec
                                         << " and no result of the type asked for; message: \"" << message << "\"";
}

}  // namespace

::testing::AssertionResult AskString(const Messenger& target, const Message& request, std::string* out)
{
    Message reply;
    const status_t status = Ask(target, request, &reply);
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
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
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
    if (!std::getline(stat, line))
        return false;
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

::testing::AssertionResult StartBridge(const A11yDesktop& desktop, ChildProcess* bridge)
{
    return bridge->Start(zyl::test::BinaryPath("vantrel-atspi"), {}, desktop.Env());
}

}  // namespace zyl::atspitest
