#include "ToolkitFixture.h"

#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

#include "interface/Display.h"
#include "messaging/Message.h"

namespace zyl::test {

namespace {

// What RunIn posts: the function travels as a pointer in raw bytes, which is safe because
// RunIn waits for it to run (or fails the test and leaks the small task on time-out).
constexpr uint32_t kRunMsg = FourCC("tRUN");
constexpr type_code kPointerType = FourCC("tPTR");

struct Task {
    std::function<void()> fn;
    std::promise<void> done;
};

}  // namespace

void TestWindow::MessageReceived(Message* msg)
{
    if (msg->what == kRunMsg) {
        const void* data;
        ssize_t size;
        if (msg->FindData("task", kPointerType, 0, &data, &size) == kOk &&
            size == ssize_t(sizeof(Task*))) {
            Task* task;
            std::memcpy(&task, data, sizeof task);
            task->fn();
            Flush();  // what the task changed is on the display before RunIn returns
            task->done.set_value();
        }
        return;
    }
    Window::MessageReceived(msg);
}

::testing::AssertionResult RunIn(Window* window, const std::function<void()>& fn,
                                 std::chrono::milliseconds timeout)
{
    auto* task = new Task{fn, {}};
    std::future<void> done = task->done.get_future();
    Message msg(kRunMsg);
    EXPECT_EQ(kOk, msg.AddData("task", kPointerType, &task, sizeof task));
    status_t status = window->PostMessage(std::move(msg), window);
    if (status != kOk) {
        delete task;
        return ::testing::AssertionFailure() << "cannot post to the window: " << StatusText(status);
    }
    if (done.wait_for(timeout) != std::future_status::ready)
        return ::testing::AssertionFailure() << "the window did not run the task in time";
    delete task;
    return ::testing::AssertionSuccess();
}

void ToolkitTest::SetUp()
{
    // A first thread makes a sanitizer runtime start its own helper thread: that one must be
    // in the baseline, not counted as left behind by the test.
    std::thread([] {}).join();
    fThreadsBefore = CountThreads();
    setenv("ZYL_DISPLAY", "headless", 1);
    fRuntime = std::make_unique<TempRuntimeDir>();
    ASSERT_TRUE(fRuntime->Ok()) << fRuntime->Error();
    fApp = std::make_unique<Application>("application/x-vnd.Zyl-Tarn.ToolkitTest");
    ASSERT_EQ(fApp->InitCheck(), kOk);
}

void ToolkitTest::TearDown()
{
    // The application closes the windows that are left and stops the display.
    fApp.reset();
    EXPECT_EQ(CurrentDisplay(), nullptr) << "the display outlived the application";
    fRuntime.reset();
}

HeadlessDisplay* ToolkitTest::Display() const
{
    return dynamic_cast<HeadlessDisplay*>(CurrentDisplay().get());
}

}  // namespace zyl::test
