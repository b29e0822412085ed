// The browser program as a whole, started headless: its window as the protocol shows it, and
// its end when that window closes.
#include <dirent.h>

#include <cctype>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BrowserTestSupport.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"
#include "support/Rect.h"
#include "testsupport/TestSupport.h"

namespace zyl::browsertest {
namespace {

using zyl::test::ChildProcess;
using zyl::test::TempRuntimeDir;

// Files of the platform directory that belong to process `pid` (its socket, its registry entry).
std::vector<std::string> FilesOf(const std::string& dir, pid_t pid)
{
    std::vector<std::string> found;
    const std::string prefix = std::to_string(pid);
    // A directory that cannot be opened yields an empty list, the same result as a directory with
    // no matching file. A caller that expects emptiness therefore needs an earlier check that
    // files were found.
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            // The character after the pid must not be a digit, or another process's files would
            // match: for pid 412, "412" and "412.x" count but "4127" does not. The cast is needed
            // because isdigit is undefined for negative char values.
            if (name.compare(0, prefix.size(), prefix) == 0 &&
                (name.size() == prefix.size() ||
                 !isdigit(static_cast<unsigned char>(name[prefix.size()]))))
                found.push_back(name);
        }
        closedir(d);
    }
    return found;
}

// The request is taken by value, so the caller's message stays as it was built.
status_t Get(pid_t pid, Message request, Message* reply)
{
    return Ask(Messenger(pid), request, reply);
}

// Closes the browser window as its close box does and waits until the program has ended with
// exit status 0.
::testing::AssertionResult CloseAndWaitForStatusZero(ChildProcess* browser)
{
    auto closed = CloseBrowserWindow(browser->Pid());
    if (!closed)
        return closed;
    // An empty status means the process had not ended within kStartLimit, so it has to be ruled
    // out before the status is dereferenced.
    auto status = browser->WaitExit(kStartLimit);
    if (!status.has_value())
        return ::testing::AssertionFailure() << "still running after its window closed\n"
                                             << browser->DescribeOutput();
    if (!status->Ok())
        return ::testing::AssertionFailure() << status->Describe() << "\n"
                                             << browser->DescribeOutput();
    return ::testing::AssertionSuccess();
}

TEST(BrowserProgram, ClosingTheWindowEndsItWithStatusZero)
{
    // Declared before the processes and so destroyed after them: the directory object outlives the
    // peer and the browser that keep files in it.
    TempRuntimeDir dir;
    ASSERT_TRUE(dir.Ok()) << dir.Error();
    Peer peer;
    ASSERT_TRUE(peer.Start(dir, "peer", "app \"Peer\"\nwindow \"W\"\n  view \"v\"\n"));
    ChildProcess browser;
    ASSERT_TRUE(StartHeadless(&browser, "vantrel"));
    // Proves that FilesOf can see this browser's files while it runs; without it the emptiness
    // check after the exit would also pass on a wrong or unreadable directory.
    ASSERT_FALSE(FilesOf(dir.PlatformDir(), browser.Pid()).empty())
        << "no socket or registry entry seen";

    ASSERT_TRUE(CloseAndWaitForStatusZero(&browser));
    // Looked at once, without polling: the files have to be gone by the time the process has
    // ended.
    EXPECT_TRUE(FilesOf(dir.PlatformDir(), browser.Pid()).empty());
    // Start-up and closing print nothing.
    EXPECT_EQ(browser.Stdout(), "");
}

TEST(BrowserProgram, IgnoresItsArguments)
{
    TempRuntimeDir dir;
    ASSERT_TRUE(dir.Ok()) << dir.Error();
    Peer peer;
    ASSERT_TRUE(peer.Start(dir, "peer", "app \"Peer\"\nwindow \"W\"\n"));
    ChildProcess browser;
    ASSERT_TRUE(StartHeadless(&browser, "vantrel", {"--help", "-x", "file.txt"}));
    std::vector<Entry> entries;
    ASSERT_TRUE(ReadEntries(browser.Pid(), &entries));
    // The exact comparison shows that the crawl ran as usual despite the arguments, and that the
    // browser's own application and window are not in the list.
    EXPECT_EQ(entries, (std::vector<Entry>{App("Peer"), Win("W")}));
    EXPECT_TRUE(CloseAndWaitForStatusZero(&browser));
}

// One window titled "Vantrel" with its content area at (100, 80, 260, 280), shown, holding the
// list alone over the whole of it.
TEST(BrowserProgram, WindowAndListGeometry)
{
    TempRuntimeDir dir;
    ASSERT_TRUE(dir.Ok()) << dir.Error();
    ChildProcess browser;
    ASSERT_TRUE(StartHeadless(&browser, "vantrel"));
    const pid_t pid = browser.Pid();

    std::vector<std::string> titles;
    ASSERT_TRUE(ReadWindowTitles(pid, &titles));
    EXPECT_EQ(titles, std::vector<std::string>{"Vantrel"});

    // One reply object serves all five requests, so each result is read out before the next Get.
    Message reply;
    Message frame(kGetProperty);
    // Specifiers go from the inside out: first the property wanted, then the window that holds it.
    ASSERT_EQ(kOk, frame.AddSpecifier("Frame"));
    ASSERT_EQ(kOk, frame.AddSpecifier("Window", "Vantrel"));
    ASSERT_EQ(Get(pid, frame, &reply), kOk);
    Rect rect;
    ASSERT_EQ(reply.FindRect(kResultField, &rect), kOk) << reply.ToString();
    // The width is 260 - 100 = 160 and the height 280 - 80 = 200, the size the list's frame must
    // have at the end of this test.
    EXPECT_EQ(rect, Rect(100, 80, 260, 280));

    Message hidden(kGetProperty);
    ASSERT_EQ(kOk, hidden.AddSpecifier("Hidden"));
    ASSERT_EQ(kOk, hidden.AddSpecifier("Window", "Vantrel"));
    ASSERT_EQ(Get(pid, hidden, &reply), kOk);
    // Starts as the value the test rejects, so a variable left unset could not pass.
    bool isHidden = true;
    ASSERT_EQ(reply.FindBool(kResultField, &isHidden), kOk) << reply.ToString();
    EXPECT_FALSE(isHidden);

    Message views(kCountProperties);
    ASSERT_EQ(kOk, views.AddSpecifier("View"));
    ASSERT_EQ(kOk, views.AddSpecifier("Window", "Vantrel"));
    ASSERT_EQ(Get(pid, views, &reply), kOk);
    int32_t count = 0;
    ASSERT_EQ(reply.FindInt32(kResultField, &count), kOk) << reply.ToString();
    EXPECT_EQ(count, 1);

    Message name(kGetProperty);
    ASSERT_EQ(kOk, name.AddSpecifier("InternalName"));
    // The view is addressed by index because its name is what is being asked for; the count of 1
    // above makes index 0 the only view.
    ASSERT_EQ(kOk, name.AddSpecifier("View", 0));
    ASSERT_EQ(kOk, name.AddSpecifier("Window", "Vantrel"));
    ASSERT_EQ(Get(pid, name, &reply), kOk);
    std::string text;
    ASSERT_EQ(reply.FindString(kResultField, &text), kOk) << reply.ToString();
    EXPECT_EQ(text, "ScriptView");

    Message listFrame(kGetProperty);
    ASSERT_EQ(kOk, listFrame.AddSpecifier("Frame"));
    ASSERT_EQ(kOk, listFrame.AddSpecifier("View", "ScriptView"));
    ASSERT_EQ(kOk, listFrame.AddSpecifier("Window", "Vantrel"));
    ASSERT_EQ(Get(pid, listFrame, &reply), kOk);
    ASSERT_EQ(reply.FindRect(kResultField, &rect), kOk) << reply.ToString();
    // In the window's own coordinates, so the origin is (0, 0) and not the window's (100, 80).
    EXPECT_EQ(rect, Rect(0, 0, 160, 200));
}

}  // namespace
}  // namespace zyl::browsertest
