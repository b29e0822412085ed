// Stop signals and the application object: SIGTERM and SIGINT are caught only while an
// application lives and only when their disposition was the default, and a caught one ends
// a running loop through the quit request.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "IpcTestUtil.h"
#include "messaging/Application.h"
#include "testsupport/TempRuntimeDir.h"

namespace zyl {
namespace {

using namespace std::chrono_literals;

// Runs a real Application against SIGTERM and SIGINT and reads the signal dispositions before,
// during and after its life. Dispositions belong to the whole process, so each signal test saves
// the current one, installs the one it needs before constructing the application, and puts the
// saved one back at the end. In the loop tests the application runs on the test's own thread,
// while a helper thread waits for it to run, stops it and then acts as a watchdog.
void SomeHandler(int) {}

struct sigaction ActionOf(int sig)
{
    // A null new action makes sigaction a pure query, so reading the disposition does not change
    // it.
    struct sigaction action = {};
    ::sigaction(sig, nullptr, &action);
    return action;
}

void SetHandler(int sig, void (*handler)(int))
{
    // Zeroed flags leave SA_SIGINFO off, so the handler is taken from sa_handler, the member set
    // below.
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
}

TEST(StopSignalTest, CaughtOnlyOverTheDefaultAndRestoredAfter)
{
    struct Case {
        const char* name;
        void (*before)(int);
        bool caught;  // replaced by the platform's handler while the application lives
    };
    const Case cases[] = {
        {"default", SIG_DFL, true},
        {"ignored", SIG_IGN, false},
        {"own handler", SomeHandler, false},
    };
    test::TempRuntimeDir rt;
    ASSERT_TRUE(rt.Ok()) << rt.Error();
    for (int sig : {SIGTERM, SIGINT}) {
        const struct sigaction original = ActionOf(sig);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(strsignal(sig)) + ", " + c.name);
            SetHandler(sig, c.before);
            {
                Application app("application/x-vnd.Zyl-Tarn.Test");
                ASSERT_EQ(kOk, app.InitCheck());
                const struct sigaction during = ActionOf(sig);
                if (c.caught)
                    EXPECT_NE(during.sa_handler, c.before);
                else
                    EXPECT_EQ(during.sa_handler, c.before);
            }
            // The inner scope has ended, so the application is destroyed by now. For the ignored
            // and own-handler cases this also checks that the teardown does not reset a
            // disposition that was left alone.
            EXPECT_EQ(ActionOf(sig).sa_handler, c.before) << "the previous disposition is back";
        }
        ::sigaction(sig, &original, nullptr);
    }
}

TEST(StopSignalTest, EndsTheRunningLoopThroughTheQuitRequest)
{
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        test::TempRuntimeDir rt;
        ASSERT_TRUE(rt.Ok()) << rt.Error();
        const struct sigaction original = ActionOf(sig);
        SetHandler(sig, SIG_DFL);

        // Counts the requests and leaves the answer to the base class, so the loop ends the way it
        // would without the override.
        class CountingApp : public Application {
        public:
            CountingApp() : Application("application/x-vnd.Zyl-Tarn.Test") {}
            bool QuitRequested() override
            {
                ++asked;
                return Application::QuitRequested();
            }
            std::atomic<int> asked{0};
        };
        CountingApp app;
        ASSERT_EQ(kOk, app.InitCheck());
        std::atomic<bool> rescued{false};
        std::atomic<bool> returned{false};
        std::thread sender([&] {
            // Without this wait the signal could arrive before the loop runs, and the test would
            // not be about a running loop.
            test::WaitUntil([&] { return app.IsRunning(); }, 20s);
            ::kill(::getpid(), sig);
            // Should the signal be lost, the loop is ended here instead, so that the test
            // fails rather than hangs.
            if (!test::WaitUntil([&] { return returned.load(); }, 20s)) {
                rescued = true;
                app.Quit();
            }
        });
        EXPECT_EQ(kOk, app.Run());
        // Must come before the join: the sender waits for this flag, and joining first would hold
        // the test for the full 20 seconds and then count as a rescue.
        returned = true;
        sender.join();
        EXPECT_FALSE(rescued.load()) << "the signal did not end the loop";
        EXPECT_EQ(app.asked.load(), 1) << "the loop ended through QuitRequested";
        ::sigaction(sig, &original, nullptr);
    }
}

TEST(StopSignalTest, AStopIsNotAQuestion)
{
    // The application's QuitRequested is told, and its "no" keeps nothing running.
    test::TempRuntimeDir rt;
    ASSERT_TRUE(rt.Ok()) << rt.Error();
    class StubbornApp : public Application {
    public:
        StubbornApp() : Application("application/x-vnd.Zyl-Tarn.Test") {}
        bool QuitRequested() override
        {
            // The count shows that the application was told, although its answer is ignored.
            ++asked;
            return false;
        }
        std::atomic<int> asked{0};
    };
    StubbornApp app;
    ASSERT_EQ(kOk, app.InitCheck());
    std::atomic<bool> returned{false};
    std::atomic<bool> rescued{false};
    std::thread stopper([&] {
        test::WaitUntil([&] { return app.IsRunning(); }, 20s);
        app.RequestStop();
        if (!test::WaitUntil([&] { return returned.load(); }, 20s)) {
            rescued = true;
            app.Quit();
        }
    });
    EXPECT_EQ(kOk, app.Run());
    returned = true;
    stopper.join();
    EXPECT_FALSE(rescued.load()) << "the stop did not end the loop";
    EXPECT_EQ(app.asked.load(), 1);
}

TEST(StopSignalTest, TheWakeSignalIsChosenBeforeAnyLoopRuns)
{
    // The first three lie below the real-time signals, and the last two sit just outside either
    // end of that range.
    for (int bad : {-1, 1, SIGTERM, SIGRTMIN - 1, SIGRTMAX + 1})
        EXPECT_EQ(Application::SetWakeSignal(bad), kErrBadValue) << bad;
    // Whatever ran before in this process, once a loop has run the choice is made.
    Looper looper("once");
    ASSERT_EQ(kOk, looper.Run());
    test::WaitUntil([&] { return looper.IsRunning(); }, 20s);
    const int chosen = Application::WakeSignal();
    // SIGRTMIN + 6 is a valid real-time signal, so this refusal is about the moment and not the
    // value: kErrNotAllowed, not kErrBadValue.
    EXPECT_EQ(Application::SetWakeSignal(SIGRTMIN + 6), kErrNotAllowed);
    EXPECT_EQ(Application::SetWakeSignal(0), kErrNotAllowed);
    // The two refused calls must leave the earlier choice untouched.
    EXPECT_EQ(Application::WakeSignal(), chosen);
    looper.Quit();
}

}  // namespace
}  // namespace zyl
