// The worker thread that owns libatspi: jobs run in its thread, one at a time and never nested,
// a caller's wait ends at its deadline, a job whose caller gave up before it began never runs,
// and a worker stuck in a late job answers later calls at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "atspi/Worker.h"
#include "testsupport/Wait.h"

namespace zyl::atspi {
namespace {

using namespace std::chrono_literals;

Worker::Clock::time_point In(std::chrono::milliseconds ms)
{
    return Worker::Clock::now() + ms;
}

// A gate a job waits at until the test opens it (or a generous limit passes, so that a broken
// test cannot hang).
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    void Open()
    {
        std::lock_guard<std::mutex> guard(lock);
        open = true;
        changed.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait_for(guard, 10s, [this] { return open; });
    }
};

TEST(Worker, CallRunsTheJobInTheWorkersThreadWithItsContextAsTheThreadDefault)
{
    GMainContext* started = nullptr;
    Worker worker([&](GMainContext*) { started = g_main_context_get_thread_default(); });
    auto seen = std::make_shared<std::pair<std::thread::id, GMainContext*>>();
    ASSERT_EQ(kOk, worker.Call(
                       [seen] {
                           seen->first = std::this_thread::get_id();
                           seen->second = g_main_context_get_thread_default();
                       },
                       In(5000ms)));
    EXPECT_NE(std::this_thread::get_id(), seen->first);
    EXPECT_EQ(worker.Context(), seen->second);
    EXPECT_EQ(worker.Context(), started);
    EXPECT_FALSE(worker.Stalled());
}

TEST(Worker, AGivenContextIsTheOneTheWorkerRunsAndItsSourcesDispatchThere)
{
    GMainContext* context = g_main_context_new();
    {
        Worker worker({}, {}, context);
        EXPECT_EQ(context, worker.Context());
        // A source that a library adds to that context (an idle, say) runs in the worker's thread.
        auto ran = std::make_shared<std::atomic<bool>>(false);
        ASSERT_EQ(kOk, worker.Call(
                           [context, ran] {
                               GSource* idle = g_idle_source_new();
                               g_source_set_callback(
                                   idle,
                                   [](gpointer data) -> gboolean {
                                       static_cast<std::atomic<bool>*>(data)->store(true);
                                       return G_SOURCE_REMOVE;
                                   },
                                   ran.get(), nullptr);
                               g_source_attach(idle, context);
                               g_source_unref(idle);
                           },
                           In(5000ms)));
        EXPECT_TRUE(test::Eventually([&] { return ran->load(); }, "the idle source to run"));
    }
    g_main_context_unref(context);
}

TEST(Worker, ALateJobStallsTheWorkerUntilItEndsAndLaterCallsFailAtOnceMeanwhile)
{
    Worker worker;
    auto gate = std::make_shared<Gate>();
    ASSERT_EQ(kErrTimedOut, worker.Call([gate] { gate->Wait(); }, In(50ms)));
    EXPECT_TRUE(worker.Stalled());

    auto ran = std::make_shared<std::atomic<bool>>(false);
    EXPECT_EQ(kErrTimedOut, worker.Call([ran] { ran->store(true); }, In(5000ms)));

    gate->Open();
    EXPECT_TRUE(test::Eventually([&] { return !worker.Stalled(); }, "the worker to recover"));
    EXPECT_EQ(kOk, worker.Call([] {}, In(5000ms)));
    EXPECT_FALSE(ran->load()) << "a call refused while stalled must not run later";
}

TEST(Worker, AJobWhoseCallerGaveUpBeforeItBeganNeverRuns)
{
    Worker worker;
    auto gate = std::make_shared<Gate>();
    worker.Post([gate] { gate->Wait(); });  // holds the worker without a caller waiting
    auto ran = std::make_shared<std::atomic<bool>>(false);
    EXPECT_EQ(kErrTimedOut, worker.Call([ran] { ran->store(true); }, In(50ms)));
    EXPECT_FALSE(worker.Stalled()) << "only a job that began late stalls the worker";
    gate->Open();
    EXPECT_EQ(kOk, worker.Call([] {}, In(5000ms)));
    EXPECT_FALSE(ran->load());
}

TEST(Worker, ExpireSaysWhetherASubmittedJobHadEndedAndStallsOnlyForOneRunning)
{
    Worker worker;
    auto done = std::make_shared<std::atomic<bool>>(false);
    Worker::Ticket finished = worker.Submit([done] { done->store(true); });
    ASSERT_TRUE(test::Eventually([&] { return done->load(); }, "the first job to run"));
    // Its end is recorded just after the job returns.
    EXPECT_TRUE(
        test::Eventually([&] { return worker.Expire(finished); }, "the first job to have ended"));
    EXPECT_FALSE(worker.Stalled());

    auto gate = std::make_shared<Gate>();
    auto began = std::make_shared<std::atomic<bool>>(false);
    Worker::Ticket running = worker.Submit([gate, began] {
        began->store(true);
        gate->Wait();
    });
    auto ran = std::make_shared<std::atomic<bool>>(false);
    Worker::Ticket queued = worker.Submit([ran] { ran->store(true); });
    ASSERT_TRUE(test::Eventually([&] { return began->load(); }, "the second job to begin"));
    EXPECT_FALSE(worker.Expire(queued));
    EXPECT_FALSE(worker.Stalled()) << "giving up on a job that has not begun stalls nothing";
    EXPECT_FALSE(worker.Expire(running));
    EXPECT_TRUE(worker.Stalled());
    gate->Open();
    EXPECT_TRUE(test::Eventually([&] { return !worker.Stalled(); }, "the worker to recover"));
    EXPECT_EQ(kOk, worker.Call([] {}, In(5000ms)));
    EXPECT_FALSE(ran->load());
}

TEST(Worker, JobsFromManyThreadsRunOneAtATime)
{
    Worker worker;
    auto inside = std::make_shared<std::atomic<int>>(0);
    auto overlaps = std::make_shared<std::atomic<int>>(0);
    auto runs = std::make_shared<std::atomic<int>>(0);
    std::vector<std::thread> callers;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                const status_t status = worker.Call(
                    [inside, overlaps, runs] {
                        if (inside->fetch_add(1) != 0)
                            overlaps->fetch_add(1);
                        std::this_thread::sleep_for(50us);
                        inside->fetch_sub(1);
                        runs->fetch_add(1);
                    },
                    In(10000ms));
                if (status != kOk)
                    failures.fetch_add(1);
            }
        });
    }
    for (auto& c : callers)
        c.join();
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(200, runs->load());
    EXPECT_EQ(0, overlaps->load());
}

TEST(Worker, AJobThatIteratesTheContextDoesNotStartTheNextJobInsideItself)
{
    Worker worker;
    auto order = std::make_shared<std::vector<int>>();
    auto gate = std::make_shared<Gate>();
    GMainContext* context = worker.Context();
    // The first job waits until the second is queued, then iterates the context as a blocking
    // library call does while it waits for its answer.
    worker.Post([order, gate, context] {
        gate->Wait();
        while (g_main_context_iteration(context, FALSE)) {
        }
        order->push_back(1);
    });
    std::thread second(
        [&] { EXPECT_EQ(kOk, worker.Call([order] { order->push_back(2); }, In(5000ms))); });
    // Give the second call time to queue before the first job goes on.
    std::this_thread::sleep_for(20ms);
    gate->Open();
    second.join();
    ASSERT_EQ(kOk, worker.Call([] {}, In(5000ms)));
    EXPECT_EQ((std::vector<int>{1, 2}), *order);
}

TEST(Worker, TheStopJobRunsInTheWorkersThreadWhenItIsDestroyed)
{
    std::thread::id stopped;
    std::thread::id worked;
    {
        Worker worker({}, [&] { stopped = std::this_thread::get_id(); });
        auto id = std::make_shared<std::thread::id>();
        ASSERT_EQ(kOk, worker.Call([id] { *id = std::this_thread::get_id(); }, In(5000ms)));
        worked = *id;
    }
    EXPECT_EQ(worked, stopped);
}

}  // namespace
}  // namespace zyl::atspi
