// A private runtime directory, the headless display and an application object for each test
// of the Send window, plus a target that answers in a looper of its own and a few ways to
// reach into a panel: its views by name, a wait for its thread, and a snapshot of its layout.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SendPanel.h"
#include "display/headless/HeadlessDisplay.h"
#include "interface/Box.h"
#include "interface/Button.h"
#include "interface/Menu.h"
#include "interface/MenuField.h"
#include "interface/MenuItem.h"
#include "interface/ScrollView.h"
#include "interface/TextControl.h"
#include "interface/TextView.h"
#include "messaging/Application.h"
#include "messaging/Looper.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"
#include "testsupport/TestSupport.h"

namespace sendpanel_test {

using namespace zyl::vantrel;

// The longest any step of a test waits for a window or a target: far beyond the two seconds
// a send may block, short enough that a broken test fails quickly.
constexpr auto kStepLimit = std::chrono::seconds(10);

// A looper that records every message it gets and answers each request with 'RPLY' and the
// "result" string kAnswer. With Hold() it keeps the requests unanswered until Release(), so a
// test can keep one Send window waiting while it works with another.
class AnswerTarget : public zyl::Looper {
public:
    static constexpr const char* kAnswer = "answer";

    AnswerTarget();
    ~AnswerTarget() override;

    // Every message ends here, whatever its specifiers: this looper answers for any object.
    void DispatchMessage(zyl::Message* msg, zyl::Handler* target) override;

    void Hold();
    void Release();
    // Waits until `count` messages have arrived; false at the deadline.
    bool WaitForCount(size_t count, zyl::test::Deadline deadline);
    std::vector<zyl::Message> Received();
    // The reply the target gives to every request.
    static zyl::Message Answer();

private:
    std::mutex fLock;
    std::condition_variable fChanged;
    std::vector<zyl::Message> fReceived;
    bool fHold = false;
};

// Starts and stops an AnswerTarget (its thread ends with this object).
class RunningTarget {
public:
    RunningTarget();
    ~RunningTarget();
    AnswerTarget* operator->() const { return fTarget; }
    AnswerTarget* Get() const { return fTarget; }
    zyl::Messenger GetMessenger() const { return zyl::Messenger(fTarget); }

private:
    AnswerTarget* fTarget;
};

// One view's place in a snapshot of the panel's layout.
struct ViewShape {
    std::string path;  // names from the content view down, "SendView/Box/add"
    zyl::Rect frame;
    bool enabled = true;  // controls only
    std::string text;     // what a text control, menu field or text view shows
    bool operator==(const ViewShape&) const = default;
};
void PrintTo(const ViewShape& shape, std::ostream* os);

// Every view of the window, depth-first, with frames, enabled states and texts.
std::vector<ViewShape> Snapshot(const zyl::Window* window);

// Views of a panel by name and kind; a failed lookup fails the test.
SendView* ContentOf(const zyl::Window* window);
template <class T>
T* Find(const zyl::Window* window, const char* name)
{
    T* view = dynamic_cast<T*>(window->FindView(name));
    EXPECT_NE(view, nullptr) << "no view \"" << name << "\" of that kind";
    return view;
}

// The command menu's field: the content view's second child (the rows' kind fields share its
// name and come first in a search, inside the box).
zyl::MenuField* CommandField(const zyl::Window* window);

class PanelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new Send window (not shown) aimed at `target`; the application closes it at the end.
    SendPanel* Open(const zyl::Messenger& target = zyl::Messenger());

    // Waits until the panel's thread has handled everything posted to it so far, and what that
    // posted in turn: a click becomes the button's message, posted to the same queue behind
    // whatever was waiting, so one round trip is not enough.
    ::testing::AssertionResult Sync(zyl::Window* window);

    // The display of this test.
    zyl::HeadlessDisplay* Screen() const;

    zyl::test::TempRuntimeDir fRuntime;
    std::unique_ptr<zyl::Application> fApp;
};

using zyl::test::WaitUntil;

// A Rect in failure messages.
std::string Describe(const zyl::Rect& r);

}  // namespace sendpanel_test

namespace zyl {
void PrintTo(const Rect& r, std::ostream* os);
}
