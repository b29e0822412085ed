// A thread that owns a library which is not thread-safe (libatspi): it runs a GLib main loop on
// a main context of its own, and every use of the library happens in it, as a job. Other
// threads hand it jobs and wait for each with a deadline.
//
// Threading: Call and Stalled may be used from any thread; jobs, the start job and the stop job
// run in the worker's thread, one at a time, never nested inside one another (a library call
// that iterates the main context while it waits does not start the next job).
// Ownership: the worker owns its thread, main context and loop; the destructor runs the stop job
// and joins the thread, so it waits for a job still running.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <glib.h>

#include "messaging/Codes.h"

namespace zyl::atspi {

class Worker {
public:
    using Clock = std::chrono::steady_clock;
    using Job = std::function<void()>;
    struct Task;
    // A submitted job, for its caller to give up on.
    using Ticket = std::shared_ptr<Task>;

    // Starts the thread; `start` runs first in it, with the worker's main context pushed as the
    // thread's default (so a library told to use the thread-default context uses this one).
    // The context is `context` when given (the worker then runs it: no other thread may), else
    // a new one of its own.
    explicit Worker(std::function<void(GMainContext*)> start = {}, Job stop = {},
                    GMainContext* context = nullptr);
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Runs `job` in the worker's thread and waits until it has run or `deadline` passes.
    // kOk: it ran. kErrTimedOut: it did not finish in time; if it had not begun, it never
    // will, otherwise it goes on to its end and the worker counts as stalled until then.
    // While the worker is stalled, a call fails with kErrTimedOut at once: the job before it
    // is stuck, and waiting for it would only spend the caller's time.
    status_t Call(Job job, Clock::time_point deadline);

    // Queues `job` without waiting; the caller gives up on it with Expire (Call does both).
    // `job` must own what it uses.
    Ticket Submit(Job job);
    // Its caller gives up on the job: one that has not begun never runs; one running makes the
    // worker stalled until it ends. True when the job had already ended.
    bool Expire(const Ticket& ticket);

    // A job that missed its deadline is still running.
    bool Stalled() const { return fStalled.load(); }

    // Posts `job` without waiting (from any thread, the worker's own included).
    void Post(Job job);

    // The worker's main context (for sources the start job adds).
    GMainContext* Context() const { return fContext; }

private:
    void ThreadMain(std::function<void(GMainContext*)> start, Job stop);
    // Runs every queued task; called by the job source in the worker's thread.
    void RunQueued();
    static gboolean Dispatch(GSource* source, GSourceFunc, gpointer);
    static gboolean Prepare(GSource* source, gint* timeout);
    static gboolean Check(GSource* source);

    GMainContext* fContext = nullptr;
    GMainLoop* fLoop = nullptr;
    GSource* fSource = nullptr;
    std::mutex fLock;
    std::deque<std::shared_ptr<Task>> fQueue;  // guarded by fLock
    std::atomic<bool> fPending{false};         // fQueue is not empty
    std::atomic<bool> fStalled{false};
    std::thread fThread;
};

}  // namespace zyl::atspi
