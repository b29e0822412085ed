// The Inspector's workers: a few threads that make the synchronous requests, so that the
// window's thread never waits for another application. A job is a function run on a worker;
// the message it fills is posted to the window's looper when it returns. Several jobs are in
// flight at once, so one hung application holds one worker, not the window or the others.
//
// Ownership and threading: the window owns its Fetcher and destroys it before it goes; the
// destructor drops the jobs not started and joins the workers (a job in flight finishes
// first, which is bounded by its requests' time-outs). Submit is called in the window's thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "messaging/Message.h"

namespace zyl {
class Looper;
}

namespace zyl::vantrel {

class Fetcher {
public:
    using Job = std::function<void(zyl::Message* result)>;

    // Requests in flight at once: enough to fill a level of a tree in a few round trips,
    // few enough not to flood one application's queue.
    static constexpr int kWorkers = 6;
    // Jobs waiting for a worker; past this a job is refused (the user asked for too much at
    // once, and a later refresh asks again).
    static constexpr size_t kMaxQueued = 20000;

    explicit Fetcher(zyl::Looper* target, int workers = kWorkers);
    ~Fetcher();
    Fetcher(const Fetcher&) = delete;
    Fetcher& operator=(const Fetcher&) = delete;

    // Queues `job`; false when the queue is full or the fetcher is stopping.
    bool Submit(Job job);
    // Queues `job` behind every job of Submit: a worker takes it only when no such job waits,
    // so that what fills in details (a kind, a label) never delays what shows the tree.
    // False when that queue is full or the fetcher is stopping.
    bool SubmitIdle(Job job);
    // Jobs queued or running.
    size_t Pending() const;

private:
    void Work();

    zyl::Looper* fTarget;
    mutable std::mutex fLock;
    std::condition_variable fWake;
    std::deque<Job> fJobs;
    std::deque<Job> fIdleJobs;
    size_t fRunning = 0;
    bool fStopping = false;
    std::vector<std::thread> fThreads;
};

}  // namespace zyl::vantrel
