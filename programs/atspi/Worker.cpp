#include "atspi/Worker.h"

namespace zyl::atspi {

struct Worker::Task {
    enum class State { kQueued, kRunning, kDone, kAbandoned };
    explicit Task(Job j) : job(std::move(j)) {}
    Job job;
    std::mutex lock;
    std::condition_variable done;
    State state = State::kQueued;  // guarded by lock
    bool late = false;             // its caller gave up while it ran; guarded by lock
};

namespace {

// The job source: ready whenever tasks are queued. It is one source for the worker's life and
// is not allowed to recurse, so a job that iterates the main context while it waits (as the
// library's blocking calls may) never starts another job inside itself.
struct JobSource {
    GSource base;
    Worker* worker;
};

}  // namespace

gboolean Worker::Prepare(GSource* source, gint* timeout)
{
    *timeout = -1;
    return reinterpret_cast<JobSource*>(source)->worker->fPending.load();
}

gboolean Worker::Check(GSource* source)
{
    return reinterpret_cast<JobSource*>(source)->worker->fPending.load();
}

gboolean Worker::Dispatch(GSource* source, GSourceFunc, gpointer)
{
    reinterpret_cast<JobSource*>(source)->worker->RunQueued();
    return G_SOURCE_CONTINUE;
}

Worker::Worker(std::function<void(GMainContext*)> start, Job stop, GMainContext* context)
    : fContext(context ? g_main_context_ref(context) : g_main_context_new())
{
    fLoop = g_main_loop_new(fContext, FALSE);
    static GSourceFuncs funcs = {&Worker::Prepare, &Worker::Check, &Worker::Dispatch,
                                 nullptr,          nullptr,        nullptr};
    fSource = g_source_new(&funcs, sizeof(JobSource));
    reinterpret_cast<JobSource*>(fSource)->worker = this;
    g_source_set_can_recurse(fSource, FALSE);
    g_source_attach(fSource, fContext);
    fThread = std::thread(&Worker::ThreadMain, this, std::move(start), std::move(stop));
}

Worker::~Worker()
{
    GMainLoop* loop = fLoop;
    Post([loop] { g_main_loop_quit(loop); });
    fThread.join();
    // Tasks still queued never run; their callers time out.
    std::deque<std::shared_ptr<Task>> left;
    {
        std::lock_guard<std::mutex> guard(fLock);
        left.swap(fQueue);
    }
    for (auto& task : left) {
        std::lock_guard<std::mutex> guard(task->lock);
        task->state = Task::State::kAbandoned;
    }
    g_source_destroy(fSource);
    g_source_unref(fSource);
    g_main_loop_unref(fLoop);
    g_main_context_unref(fContext);
}

void Worker::ThreadMain(std::function<void(GMainContext*)> start, Job stop)
{
    g_main_context_push_thread_default(fContext);
    if (start)
        start(fContext);
    g_main_loop_run(fLoop);
    if (stop)
        stop();
    g_main_context_pop_thread_default(fContext);
}

void Worker::Post(Job job)
{
    Submit(std::move(job));
}

Worker::Ticket Worker::Submit(Job job)
{
    auto task = std::make_shared<Task>(std::move(job));
    {
        std::lock_guard<std::mutex> guard(fLock);
        fQueue.push_back(task);
        fPending.store(true);
    }
    g_main_context_wakeup(fContext);
    return task;
}

bool Worker::Expire(const Ticket& task)
{
    std::lock_guard<std::mutex> guard(task->lock);
    switch (task->state) {
    case Task::State::kDone:
        return true;
    case Task::State::kQueued:
        task->state = Task::State::kAbandoned;  // never to run: its caller has its answer
        return false;
    case Task::State::kRunning:
        task->late = true;
        fStalled.store(true);
        return false;
    case Task::State::kAbandoned:
        return false;
    }
    return false;
}

status_t Worker::Call(Job job, Clock::time_point deadline)
{
    if (fStalled.load())
        return kErrTimedOut;
    Ticket task = Submit(std::move(job));
    {
        std::unique_lock<std::mutex> guard(task->lock);
        if (task->done.wait_until(guard, deadline,
                                  [&] { return task->state == Task::State::kDone; }))
            return kOk;
    }
    return Expire(task) ? kOk : kErrTimedOut;
}

void Worker::RunQueued()
{
    for (;;) {
        std::shared_ptr<Task> task;
        {
            std::lock_guard<std::mutex> guard(fLock);
            if (fQueue.empty()) {
                fPending.store(false);
                return;
            }
            task = std::move(fQueue.front());
            fQueue.pop_front();
        }
        {
            std::lock_guard<std::mutex> guard(task->lock);
            if (task->state == Task::State::kAbandoned)
                continue;
            task->state = Task::State::kRunning;
        }
        task->job();
        task->job = nullptr;  // what it captured goes now, in this thread
        std::lock_guard<std::mutex> guard(task->lock);
        task->state = Task::State::kDone;
        if (task->late)
            fStalled.store(false);
        task->done.notify_all();
    }
}

}  // namespace zyl::atspi
