// Shared by the browser's integration and GUI tests: scripted peers started from scenario
// text, the browser (or the probe build of it) started headless in the test's private runtime
// directory, and the browser's list and windows read from outside through the protocol.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

#include <gtest/gtest.h>

#include "messaging/Codes.h"
#include "testsupport/TestSupport.h"

namespace zyl {
class Message;
class Messenger;
}  // namespace zyl

namespace zyl::browsertest {

// Time for a program to start and register; generous for a loaded machine.
constexpr auto kStartLimit = std::chrono::seconds(20);
// Both time-outs of the tests' own requests: far above any answer's normal delay.
constexpr int64_t kTestTimeoutUs = 5000000;

// One scripted peer: its scenario and request log live in the test's runtime directory.
class Peer {
public:
    // Writes `scenario` to <dir>/<tag>.scn, starts vantrel-peer with a log at <dir>/<tag>.log
    // and waits until it is registered.
    ::testing::AssertionResult Start(const zyl::test::TempRuntimeDir& dir, const std::string& tag,
                                     const std::string& scenario);
    pid_t Pid() const { return fProcess.Pid(); }
    zyl::test::ChildProcess& Process() { return fProcess; }
    // The request log, one request a line.
    std::vector<std::string> LogLines() const;

private:
    zyl::test::ChildProcess fProcess;
    std::string fLogPath;
};

// Sends `request` synchronously with kTestTimeoutUs for both time-outs.
status_t Ask(const Messenger& target, const Message& request, Message* reply);

// Starts a program linked with the platform headless (ZYL_DISPLAY=headless) and waits until
// its application answers a request. For the browser that means the crawl is over: the loop
// that answers runs only after the constructor that crawls.
::testing::AssertionResult StartHeadless(zyl::test::ChildProcess* process,
                                         const std::string& binary,
                                         const std::vector<std::string>& args = {});
// Starts count-fixture claiming `windows` windows of `views` views each and waits until it has
// registered.
::testing::AssertionResult StartCountFixture(zyl::test::ChildProcess* fixture, int windows,
                                             int views);
// Polls application `pid` until it answers its "Name" request or the deadline passes.
::testing::AssertionResult WaitUntilAnswering(pid_t pid, zyl::test::Deadline deadline);

// One entry of the browser's list as the protocol shows it.
struct Entry {
    std::string text;
    int32_t level = 0;
    bool expanded = false;
    bool operator==(const Entry&) const = default;
};
void PrintTo(const Entry& entry, std::ostream* os);

// Builds the expected entries: level and text, collapsed.
Entry App(const std::string& text);
Entry Win(const std::string& text);
Entry View(const std::string& text);

// Reads every entry of the list "ScriptView" in the window titled "Vantrel" of application `pid`.
::testing::AssertionResult ReadEntries(pid_t pid, std::vector<Entry>* entries);
// The titles of application `pid`'s windows, in its order.
::testing::AssertionResult ReadWindowTitles(pid_t pid, std::vector<std::string>* titles);
// Closes the browser window of application `pid` as its close box does: posts '_QRQ' to it.
::testing::AssertionResult CloseBrowserWindow(pid_t pid);

// The lines that contain `part`.
std::vector<std::string> LinesWith(const std::vector<std::string>& lines, const std::string& part);

}  // namespace zyl::browsertest
