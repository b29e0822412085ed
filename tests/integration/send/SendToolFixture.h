// The fixture of vantrel-send's integration tests: a private runtime directory, scripted peers
// and the sample application started in it, and vantrel-send run with its standard output in a
// file, on a terminal, or on a descriptor that cannot be written. Every process started here is
// stopped when the test ends, and every wait has a deadline.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MessageBuilder.h"
#include "messaging/Codes.h"
#include "testsupport/TestSupport.h"

namespace zyl {
class Message;
}

namespace send_test {

using namespace zyl::vantrel;

using namespace std::chrono_literals;

// Long enough for a loaded machine (and a sanitizer build), short enough that a hung test
// fails soon.
constexpr auto kStartDeadline = 30s;
constexpr auto kRunDeadline = 30s;

// How one run of vantrel-send ended and what it wrote.
struct Outcome {
    zyl::test::ExitStatus status;
    std::string out;
    std::string err;
};

// Where a run's standard output goes.
enum class Stdout {
    kFile,        // a file, read back afterwards
    kTerminal,    // a pseudo-terminal in raw mode (no line-end translation); stderr goes there too
    kFull,        // /dev/full: every write fails with "no space left"
    kClosed,      // no descriptor 1 at all
    kBrokenPipe,  // a pipe whose reading end is already closed
};

class SendTool : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts a peer with `scenario` and waits until it is registered.
    zyl::test::ChildProcess& StartPeer(const std::string& scenario,
                                       const std::string& tag = "peer");
    // Starts the sample application without a display and waits until it answers for its
    // windows.
    zyl::test::ChildProcess& StartDemo();

    // Runs vantrel-send with `args`, its standard output as `where` says, and waits for it.
    Outcome Send(const std::vector<std::string>& args, Stdout where = Stdout::kFile);

    // The transcript the Send window shows for this request to `pid`, sent from here.
    static std::string WindowTranscript(pid_t pid, uint32_t command,
                                        const std::vector<SpecifierRow>& rows,
                                        zyl::Message* replyOut = nullptr);

    // The request log of the peer started with `tag`.
    std::string Log(const std::string& tag = "peer") const;

    // Declared first: destroyed last, after every process has been stopped.
    zyl::test::TempRuntimeDir fDir;
    std::deque<zyl::test::ChildProcess> fPeers;  // a deque: StartPeer hands out references

private:
    Outcome RunOnTerminal(const std::vector<std::string>& args);
    Outcome RunWithStdout(const std::vector<std::string>& args, Stdout where);
    unsigned fRuns = 0;
};

}  // namespace send_test
