// The application object of a proxy: it stands for one accessible application in the platform's
// registry, under that application's name, and answers every scripting request from the
// accessibility bus through the worker thread that owns libatspi.
//
// Threading: the application's loop thread (the one that calls Run) never waits for the bus. It
// hands each request to the worker as a job and goes on; the job answers from the worker's thread
// (replies may be sent from any thread). A deadline thread answers every request the job has not
// answered within kAnswerDeadline with 'MNOT', saying that the application does not respond, so a
// request waiting behind a stuck one is answered in time as well; while the worker is stuck in such
// a job and the application makes no progress, new requests are answered so at once. One that
// is still at work when a request's kMaxAnswerTime runs out is answered that it is busy. A messenger for a node is made in the loop thread
// (it owns the handlers): the job hands that request back to it.
// Ownership: the application owns the node handlers it made and the deadline thread; the worker
// and the scripter belong to the proxy that created the application and outlive it. Jobs still
// queued or running when the application goes reach it only through a channel that it closes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "atspi/Activity.h"
#include "atspi/Scripter.h"
#include "atspi/Worker.h"
#include "messaging/Application.h"

namespace zyl::atspi {

// How long a request may go without the application answering anything, while its process is
// not at work either (see Activity.h), before it is answered that the application does not
// respond. The longest a request may take in all is kMaxAnswerTime (Scripter.h).
constexpr auto kAnswerDeadline = kNoProgressLimit;

// Messengers made for nodes, at most: a client asking for one per node of a huge tree cannot
// make the proxy grow without bound; the oldest goes first (its messenger then finds no handler).
constexpr size_t kMaxNodeHandlers = 4096;

class BridgedApp : public Application {
public:
    // `scripter` lives in `worker`'s thread and is used only through jobs.
    // `progress` (steady clock ticks) is when the application last answered the worker.
    // `pid`: the application's process, looked at when it is silent (0: not known).
    BridgedApp(const std::string& name, Worker* worker, Scripter* scripter,
               const std::atomic<int64_t>* progress = nullptr, pid_t pid = 0);
    ~BridgedApp() override;

    void DispatchMessage(Message* msg, Handler* target) override;
    void MessageReceived(Message* msg) override;

    // Some request was not answered in time: the application may hang again on the way out.
    bool HadTimeouts() const;

    struct Request;
    struct Channel;

private:
    class NodeHandler;
    // The handler standing for a node, made on first use.
    Handler* HandlerFor(const Start& node);
    // The deadline thread: answers what is late.
    void WatchDeadlines();
    // In the loop thread: makes the messengers that jobs handed back.
    void MakeMessengers();

    // Whether the application has answered, or its process been at work, within the last
    // kAnswerDeadline: a stalled worker then waits for a slow application, not a stopped one.
    bool Working();
    // Whether the request is late: no answer from the application for kAnswerDeadline while
    // its process is not at work (`atWork` tells, asked at most once a round), or kMaxAnswerTime
    // in all; then `busy` says whether the application was still answering or at work. Sets
    // `next` to when to look again. Called with fWatchLock held.
    bool Late(const Request& request, Worker::Clock::time_point now,
              const std::function<bool()>& atWork, Worker::Clock::time_point* next,
              bool* busy) const;

    Worker* fWorker;
    Scripter* fScripter;
    const std::atomic<int64_t>* fProgress;
    std::shared_ptr<Channel> fChannel;
    std::unordered_map<std::string, NodeHandler*> fNodes;  // by object path
    std::deque<std::string> fNodeOrder;                    // oldest first

    mutable std::mutex fWatchLock;
    std::condition_variable fWatchChanged;
    std::vector<std::shared_ptr<Request>> fWatched;  // guarded by fWatchLock
    bool fWatchStop = false;                         // guarded by fWatchLock
    bool fHadTimeouts = false;                       // guarded by fWatchLock
    Activity fActivity;                              // guarded by fWatchLock
    // When the process was last seen at work while the application was silent.
    Worker::Clock::time_point fLastAtWork;  // guarded by fWatchLock
    std::thread fWatcher;
};

}  // namespace zyl::atspi
