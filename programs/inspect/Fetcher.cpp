/*
 * Passes jobs from two queues through a pool of threads and posts each filled message to the
 * target looper. fLock guards the queues, the running count and the stop flag, and is released
 * while a job runs or its result is posted, so submitting never waits for either.
 */
#include "Fetcher.h"

#include <utility>

#include "messaging/Looper.h"

namespace zyl::vantrel {

namespace {

// A result waits this long at a time for room in the window's queue; the window drains it
// quickly, so it only waits while the window is busy.
constexpr int64_t kPostWaitUs = 100000;

}  // namespace

Fetcher::Fetcher(zyl::Looper* target, int workers) : fTarget(target)
{
    for (int i = 0; i < workers; ++i)
        fThreads.emplace_back(&Fetcher::Work, this);
}

Fetcher::~Fetcher()
{
    {
        std::lock_guard<std::mutex> lock(fLock);
        // Set under the lock, so a worker about to sleep cannot miss the wake-up that follows.
        fStopping = true;
        fJobs.clear();
        fIdleJobs.clear();
    }
    fWake.notify_all();
    for (std::thread& thread : fThreads)
        thread.join();
}

bool Fetcher::Submit(Job job)
{
    {
        std::lock_guard<std::mutex> lock(fLock);
        if (fStopping || fJobs.size() >= kMaxQueued)
            return false;
        fJobs.push_back(std::move(job));
    }
    fWake.notify_one();
    return true;
}

bool Fetcher::SubmitIdle(Job job)
{
    {
        std::lock_guard<std::mutex> lock(fLock);
        if (fStopping || fIdleJobs.size() >= kMaxQueued)
            return false;
        fIdleJobs.push_back(std::move(job));
    }
    fWake.notify_one();
    return true;
}

size_t Fetcher::Pending() const
{
    std::lock_guard<std::mutex> lock(fLock);
    return fJobs.size() + fIdleJobs.size() + fRunning;
}

void Fetcher::Work()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(fLock);
            fWake.wait(lock, [this] { return fStopping || !fJobs.empty() || !fIdleJobs.empty(); });
            if (fStopping)
                return;
            // The wait ended without a stop, so at least one queue holds a job and front() is
            // valid.
            std::deque<Job>& from = fJobs.empty() ? fIdleJobs : fJobs;
            job = std::move(from.front());
            from.pop_front();
            ++fRunning;
        }
        zyl::Message result;
        job(&result);
        // Each try posts a copy, keeping the result for the next one. The stop check between tries
        // lets the destructor's join end even if the target no longer drains its queue; the result
        // is then dropped.
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(fLock);
                if (fStopping)
                    break;
            }
            const zyl::status_t status =
                fTarget->PostMessageWait(zyl::Message(result), nullptr, kPostWaitUs);
            if (status != zyl::kErrTimedOut)
                break;  // posted, or the window has gone
        }
        // Counted down only after posting, so Pending includes a job whose result is still waiting
        // for room.
        std::lock_guard<std::mutex> lock(fLock);
        --fRunning;
    }
}

}  // namespace zyl::vantrel
