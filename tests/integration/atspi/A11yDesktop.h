// The headless accessibility desktop of scripts/a11y-desktop.sh for tests and benchmarks: a
// virtual X server, a private session bus, the accessibility bus and registry, and (unless bare)
// gtk3-widget-factory and a Qt 5 example. Also the bridge started on it, the independent checker
// (atspi-check) and small helpers that read the bridge through the platform's messenger.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include <gtest/gtest.h>

#include "messaging/Message.h"
#include "messaging/Messenger.h"
#include "testsupport/TestSupport.h"

namespace zyl::atspitest {

using namespace std::chrono_literals;

// Bring-up takes well under a second on a quiet machine; this is for one busy with other tests.
constexpr auto kDesktopLimit = 60s;
// How long a program may take to start, register or end.
constexpr auto kStartLimit = 20s;
// Both time-outs of the tests' own requests: far above any normal answer.
constexpr int64_t kAskTimeoutUs = 5000000;

// The programs the desktop needs that are not installed, blank-separated ("" when all are).
std::string MissingPrograms();

class A11yDesktop {
public:
    A11yDesktop() = default;
    ~A11yDesktop();
    A11yDesktop(const A11yDesktop&) = delete;
    A11yDesktop& operator=(const A11yDesktop&) = delete;

    // Runs scripts/a11y-desktop.sh serve with `options` (e.g. {"--bare"}) until it is ready.
    ::testing::AssertionResult Start(const std::vector<std::string>& options = {});
    // Stops everything it started; true when it ended by itself after SIGTERM.
    bool Stop();

    // A printed variable ("" when absent).
    std::string Value(const std::string& name) const;
    pid_t Pid(const std::string& name) const;
    pid_t GtkPid() const { return Pid("A11Y_DESKTOP_GTK_PID"); }
    pid_t QtPid() const { return Pid("A11Y_DESKTOP_QT_PID"); }
    std::string QtName() const { return Value("A11Y_DESKTOP_QT_NAME"); }
    // The directory the desktop keeps its files in (removed on stop).
    std::string Dir() const { return Value("A11Y_DESKTOP_DIR"); }

    // What a program needs to reach the desktop: the display and both buses.
    zyl::test::EnvList Env() const;
    // What an application started on it needs besides (a Qt 5 one to switch accessibility on).
    zyl::test::EnvList AppEnv() const;

    zyl::test::ChildProcess& Process() { return fProcess; }

private:
    zyl::test::ChildProcess fProcess;
    std::map<std::string, std::string> fValues;
};

// Large real applications for the outline's tests and the bench, started on a desktop.
// The page Firefox shows: a list of two items, which `changeAfterMs` after loading becomes three
// as the page's title becomes "Bridge page changed", and a table of `rows` rows of three cells.
// Written into `dir`; its file URL.
std::string WriteLargePage(const std::string& dir, int rows, int changeAfterMs);
// Firefox ESR with a fresh profile in `dir` (made there), showing `url`, accessibility on.
::testing::AssertionResult StartFirefox(const A11yDesktop& desktop, const std::string& dir,
                                        const std::string& url, zyl::test::ChildProcess* firefox);
// Ends a program and every process below it (Firefox's content processes).
void StopTree(zyl::test::ChildProcess* process);
// atspi-check's "tree" of `app` once it has at least `nodes` lines and two reads in a row agree
// (a page still loading grows), or nullopt when that does not happen by `deadline`.
std::optional<std::vector<std::string>> SettledTree(const A11yDesktop& desktop,
                                                    const std::string& app, size_t nodes,
                                                    zyl::test::Deadline deadline);

// The path of a Qt 5 example program by name ("lineedits"), or "" when it is not installed.
std::string QtExample(const std::string& name);

// Runs atspi-check with `args` on the desktop; its standard output, or nullopt (with a test
// failure that shows both outputs) when it does not end with status 0.
std::optional<std::string> Check(const A11yDesktop& desktop, const std::vector<std::string>& args);

// The process id of the platform application whose "Name" is `name`, polled until the deadline
// (0 when none appeared).
pid_t WaitForNamed(const std::string& name, zyl::test::Deadline deadline);
// True when no registered application has that name.
bool NoneNamed(const std::string& name);

// A node below an application: the window's index, then the child indexes (as atspi-check prints
// them, "0,1,3").
using NodePath = std::vector<int32_t>;
NodePath ParseNodePath(const std::string& text);
std::string FormatNodePath(const NodePath& path);

// A request for `property` of the node at `path` ({} = the application itself): the property,
// then "View" by index from the innermost, then "Window" by index.
Message NodeRequest(uint32_t what, const char* property, const NodePath& path);
// Sends a request with kAskTimeoutUs both ways.
status_t Ask(const Messenger& target, const Message& request, Message* reply);
// The 'RPLY' result as a string or an int32; a failure tells what came instead.
::testing::AssertionResult AskString(const Messenger& target, const Message& request,
                                     std::string* out);
::testing::AssertionResult AskInt32(const Messenger& target, const Message& request, int32_t* out);

// The outline of `app` in one request ('PGET' "Outline") with `fields` ("depth", "limit").
::testing::AssertionResult AskOutline(const Messenger& app, Message* outline,
                                      const std::vector<std::pair<const char*, int32_t>>& fields);
// An outline's nodes below the application in atspi-check's "tree" format; `incomplete` gets
// the number of nodes marked incomplete.
std::vector<std::string> OutlineLines(const Message& outline, int* incomplete);

// The processes below `pid` (children, their children, ...), from /proc.
std::vector<pid_t> DescendantsOf(pid_t pid);
// Running, and not a zombie waiting for a parent other than us to reap it.
bool Alive(pid_t pid);

// The bridge (vantrel-atspi) on the desktop, in the test's runtime directory.
::testing::AssertionResult StartBridge(const A11yDesktop& desktop, zyl::test::ChildProcess* bridge);

}  // namespace zyl::atspitest
