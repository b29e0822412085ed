/*
 * Supplies what the panel tests share: a looper that records and answers requests, comparable
 * snapshots of a window's views, and the set-up and tear-down of an application on the headless
 * display. The target runs in its own thread, so its list of messages and its hold flag are
 * guarded by one mutex, and one condition variable announces changes to either. Tests open a
 * window, act on it, call Sync to let its thread catch up, and then read the views or the screen.
 */
#include "PanelFixture.h"

#include <cstdlib>
#include <sstream>

#include "interface/Display.h"

namespace sendpanel_test {

using zyl::Message;

// --- AnswerTarget ------------------------------------------------------------------------

AnswerTarget::AnswerTarget() : zyl::Looper("answer target") {}

AnswerTarget::~AnswerTarget() = default;

Message AnswerTarget::Answer()
{
    Message reply(zyl::kReply);
    EXPECT_EQ(zyl::kOk, reply.AddString(zyl::kResultField, kAnswer));
    return reply;
}

// Records the message before any waiting, so a test can call Hold, wait with WaitForCount for the
// request to arrive, and look at the window while the answer is still outstanding.
void AnswerTarget::DispatchMessage(Message* msg, zyl::Handler*)
{
    std::unique_lock<std::mutex> lock(fLock);
    fReceived.push_back(*msg);
    fChanged.notify_all();
    // A held request waits for Release, at most one step's time so that no test can hang.
    fChanged.wait_for(lock, kStepLimit, [this] { return !fHold; });
    // The reply is sent without the mutex, so Received and WaitForCount are not blocked while it
    // goes out.
    lock.unlock();
    if (msg->IsSourceWaiting()) {
        ASSERT_EQ(zyl::kOk, msg->SendReply(Answer()));
    }
}

void AnswerTarget::Hold()
{
    std::lock_guard<std::mutex> lock(fLock);
    fHold = true;
}

void AnswerTarget::Release()
{
    std::lock_guard<std::mutex> lock(fLock);
    fHold = false;
    // notify_all, because the same condition variable serves both the held dispatch and threads
    // waiting for a message count.
    fChanged.notify_all();
}

bool AnswerTarget::WaitForCount(size_t count, zyl::test::Deadline deadline)
{
    std::unique_lock<std::mutex> lock(fLock);
    // Returns false if the deadline passes first. More messages than asked for also count as
    // success.
    return fChanged.wait_until(lock, deadline.End(), [&] { return fReceived.size() >= count; });
}

std::vector<Message> AnswerTarget::Received()
{
    std::lock_guard<std::mutex> lock(fLock);
    return fReceived;
}

RunningTarget::RunningTarget() : fTarget(new AnswerTarget())
{
    EXPECT_EQ(zyl::kOk, fTarget->Run());
}

RunningTarget::~RunningTarget()
{
    // Must come before Quit: a held request would otherwise keep the loop busy until the step
    // limit runs out. The looper is deleted only after its loop has ended.
    fTarget->Release();
    fTarget->Quit();  // from this thread: waits for the loop to end
    delete fTarget;
}

// --- Snapshots ---------------------------------------------------------------------------

namespace {

// Walks depth first and lists a parent before its children, so equal trees give equal lists. Paths
// join the names, as in SendView/Box/add; views with the same name, such as two rows, share a path
// and differ by position.
void Collect(const zyl::View* view, const std::string& parentPath, std::vector<ViewShape>* out)
{
    ViewShape shape;
    shape.path = parentPath.empty() ? view->Name() : parentPath + "/" + view->Name();
    shape.frame = view->Frame();
    if (auto* control = dynamic_cast<const zyl::Control*>(view))
        shape.enabled = control->IsEnabled();
    if (auto* text = dynamic_cast<const zyl::TextControl*>(view))
        shape.text = text->Text();
    else if (auto* field = dynamic_cast<const zyl::MenuField*>(view))
        shape.text = field->FieldText();
    else if (auto* textView = dynamic_cast<const zyl::TextView*>(view))
        shape.text = textView->Text();
    out->push_back(shape);
    for (int32_t i = 0; i < view->CountChildren(); ++i)
        Collect(view->ChildAt(i), shape.path, out);
}

}  // namespace

void PrintTo(const ViewShape& shape, std::ostream* os)
{
    *os << shape.path << " " << Describe(shape.frame) << (shape.enabled ? "" : " disabled") << " \""
        << shape.text << "\"";
}

std::vector<ViewShape> Snapshot(const zyl::Window* window)
{
    std::vector<ViewShape> shapes;
    for (int32_t i = 0; i < window->CountChildren(); ++i)
        Collect(window->ChildAt(i), "", &shapes);
    return shapes;
}

std::string Describe(const zyl::Rect& r)
{
    std::ostringstream os;
    os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
    return os.str();
}

// --- PanelTest ---------------------------------------------------------------------------

void PanelTest::SetUp()
{
    ASSERT_TRUE(fRuntime.Ok()) << fRuntime.Error();
    // The final 1 overwrites a value already in the environment, so the tests do not depend on the
    // caller's display setting.
    setenv(zyl::kDisplayVariable, "headless", 1);
    fApp = std::make_unique<zyl::Application>("application/x-vnd.Zyl-Tarn.SendPanelTest");
    ASSERT_EQ(fApp->InitCheck(), zyl::kOk);
}

void PanelTest::TearDown()
{
    // The application closes every window left, shown or not, and stops the display.
    fApp.reset();
    EXPECT_EQ(zyl::CurrentDisplay(), nullptr) << "the display outlived the application";
}

SendPanel* PanelTest::Open(const zyl::Messenger& target)
{
    // The window comes back hidden. The test need not delete it, since TearDown closes what is
    // left through the application.
    return new SendPanel(new zyl::Messenger(target));
}

::testing::AssertionResult PanelTest::Sync(zyl::Window* window)
{
    Message request(zyl::kGetProperty);
    EXPECT_EQ(zyl::kOk, request.AddSpecifier("Title"));
    Message reply;
    const int64_t limitUs =
        std::chrono::duration_cast<std::chrono::microseconds>(kStepLimit).count();
    // Two rounds, because messages handled before the first answer may post further ones to the
    // same window; those are queued ahead of the second request and are done when it is answered.
    for (int round = 0; round < 2; ++round) {
        const zyl::status_t status =
            zyl::Messenger(window).SendMessage(request, &reply, limitUs, limitUs);
        if (status != zyl::kOk)
            return ::testing::AssertionFailure()
                   << "the window did not answer: " << zyl::StatusText(status);
    }
    return ::testing::AssertionSuccess();
}

SendView* ContentOf(const zyl::Window* window)
{
    SendView* view = dynamic_cast<SendView*>(window->FindView("SendView"));
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
    // Callers can therefore get null.
    EXPECT_NE(view, nullptr) << "the window has no SendView";
    return view;
}

zyl::MenuField* CommandField(const zyl::Window* window)
{
    SendView* view = ContentOf(window);
    // Found by position, because the kind field in each row is also named MenuField.
    auto* field = view ? dynamic_cast<zyl::MenuField*>(view->ChildAt(1)) : nullptr;
    EXPECT_NE(field, nullptr) << "the content view's second child is no menu field";
    return field;
}

zyl::HeadlessDisplay* PanelTest::Screen() const
{
    return dynamic_cast<zyl::HeadlessDisplay*>(zyl::CurrentDisplay().get());
}

}  // namespace sendpanel_test

namespace zyl {
// Stands in namespace zyl so that GoogleTest finds it by argument-dependent lookup and prints the
// four sides when a comparison fails.
void PrintTo(const Rect& r, std::ostream* os)
{
    *os << sendpanel_test::Describe(r);
}
}  // namespace zyl
