#include "atspi/BridgedApp.h"

#include <algorithm>
#include <cstring>

#include "messaging/Messenger.h"

namespace zyl::atspi {

namespace {
constexpr const char* kSignature = "application/x-vnd.Zyl-Tarn.atspi-bridge";
// Posted to the loop when a job has handed back a request for a messenger.
constexpr uint32_t kMakeMessengers = FourCC("_AMG");
}  // namespace

// One request being answered: the delivered message (with its reply target), its deadline, and
// whether someone has answered it (the job, the deadline thread or the loop, whoever is first).
struct BridgedApp::Request {
    std::mutex lock;
    Message message;        // guarded by lock
    bool answered = false;  // guarded by lock
    Worker::Clock::time_point start;
    Worker::Ticket ticket;

    // Answers with `reply` unless someone has already; true when this call answered.
    bool Answer(const Message& reply)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (answered)
            return false;
        answered = true;
        if (message.IsSourceWaiting())
            (void)message.SendReply(reply);
        message = Message();  // an unanswered request would say 'NONE' here
        return true;
    }
};

// What jobs may reach of the application: the loop, while it lives, and the requests whose
// messengers it is to make.
struct BridgedApp::Channel {
    std::mutex lock;
    Looper* looper = nullptr;  // null once the application is going
    std::deque<std::pair<std::shared_ptr<Request>, Start>> messengers;
};

// A node that a messenger was made for: requests aimed at it start resolution there.
class BridgedApp::NodeHandler : public Handler {
public:
    explicit NodeHandler(Start start) : Handler(start.path.c_str()), fStart(std::move(start)) {}
    const Start& Where() const { return fStart; }

private:
    const Start fStart;
};

BridgedApp::BridgedApp(const std::string& name, Worker* worker, Scripter* scripter,
                       const std::atomic<int64_t>* progress, pid_t pid)
    : Application(kSignature, name.c_str()), fWorker(worker), fScripter(scripter),
      fProgress(progress), fChannel(std::make_shared<Channel>()), fActivity(pid)
{
    fChannel->looper = this;
    fWatcher = std::thread(&BridgedApp::WatchDeadlines, this);
}

BridgedApp::~BridgedApp()
{
    std::deque<std::pair<std::shared_ptr<Request>, Start>> left;
    {
        std::lock_guard<std::mutex> guard(fChannel->lock);
        fChannel->looper = nullptr;
        left.swap(fChannel->messengers);
    }
    // Requests whose messenger was never made are dropped here, and so answered 'NONE'.
    left.clear();
    std::vector<std::shared_ptr<Request>> watched;
    {
        std::lock_guard<std::mutex> guard(fWatchLock);
        fWatchStop = true;
        fWatchChanged.notify_all();
    }
    fWatcher.join();
    {
        std::lock_guard<std::mutex> guard(fWatchLock);
        watched.swap(fWatched);
    }
    // Answered now, while the transport can still carry the answers: a job that ends later finds
    // them answered and sends nothing.
    for (auto& r : watched)
        r->Answer(NotRespondingReply(AppName()));
    for (auto& [path, handler] : fNodes) {
        RemoveHandler(handler);
        delete handler;
    }
}

bool BridgedApp::HadTimeouts() const
{
    std::lock_guard<std::mutex> guard(fWatchLock);
    return fHadTimeouts;
}

Handler* BridgedApp::HandlerFor(const Start& node)
{
    if (node.path.empty())
        return this;
    auto it = fNodes.find(node.path);
    if (it != fNodes.end())
        return it->second;
    if (fNodes.size() >= kMaxNodeHandlers) {
        const std::string oldest = fNodeOrder.front();
        fNodeOrder.pop_front();
        NodeHandler* gone = fNodes[oldest];
        fNodes.erase(oldest);
        RemoveHandler(gone);
        delete gone;
        Scripter* scripter = fScripter;
        fWorker->Post([scripter, oldest] { scripter->Unpin(oldest); });
    }
    auto* handler = new NodeHandler(node);
    AddHandler(handler);
    fNodes.emplace(node.path, handler);
    fNodeOrder.push_back(node.path);
    return handler;
}

void BridgedApp::DispatchMessage(Message* msg, Handler* target)
{
    if (!msg->HasSpecifiers() && msg->what != kGetSupportedSuites) {
        Application::DispatchMessage(msg, target);
        return;
    }
    Start start;
    if (auto* node = dynamic_cast<NodeHandler*>(target)) {
        start = node->Where();
    } else {
        // The name is known here: a client looking for the application by name finds it even
        // while the application itself does not answer.
        int32_t index = 0;
        int32_t kind = 0;
        const char* property = nullptr;
        if (msg->what == kGetProperty &&
            msg->GetCurrentSpecifier(&index, nullptr, &kind, &property) == kOk &&
            kind == int32_t(kDirectSpecifier) && property && std::strcmp(property, "Name") == 0) {
            Application::DispatchMessage(msg, target);
            return;
        }
    }
    if (fWorker->Stalled() && !Working()) {
        // Stuck in a call the application does not answer: this one would wait behind it. (One
        // that is at work answers the job before this one soon: this one waits its turn.)
        ReplyNotUnderstood(msg, kErrTimedOut,
                           "the application \"" + AppName() + "\" does not respond");
        return;
    }
    // The job owns what it uses: it may still run after the request has been answered.
    auto copy = std::make_shared<const Message>(*msg);
    auto request = std::make_shared<Request>();
    request->message = std::move(*msg);
    request->start = Worker::Clock::now();
    const auto until = request->start + kMaxAnswerTime;
    Scripter* scripter = fScripter;
    std::shared_ptr<Channel> channel = fChannel;
    std::weak_ptr<Request> weak = request;
    request->ticket = fWorker->Submit([scripter, copy, weak, start, until, channel] {
        std::shared_ptr<Request> request = weak.lock();
        if (!request)
            return;
        Outcome outcome = scripter->Answer(*copy, start, until);
        if (!outcome.wantsMessenger) {
            request->Answer(outcome.reply);
            return;
        }
        std::lock_guard<std::mutex> guard(channel->lock);
        if (!channel->looper)
            return;
        {
            // The loop makes the messenger: nobody else answers it now.
            std::lock_guard<std::mutex> claim(request->lock);
            if (request->answered)
                return;
            request->answered = true;
        }
        channel->messengers.emplace_back(request, outcome.node);
        (void)channel->looper->PostMessage(kMakeMessengers);
    });
    std::lock_guard<std::mutex> guard(fWatchLock);
    if (fWatched.empty())
        fActivity.Mark();  // its work before this request says nothing about this one
    fWatched.push_back(std::move(request));
    fWatchChanged.notify_all();
}

void BridgedApp::MessageReceived(Message* msg)
{
    if (msg->what == kMakeMessengers) {
        MakeMessengers();
        return;
    }
    Application::MessageReceived(msg);
}

void BridgedApp::MakeMessengers()
{
    std::deque<std::pair<std::shared_ptr<Request>, Start>> ready;
    {
        std::lock_guard<std::mutex> guard(fChannel->lock);
        ready.swap(fChannel->messengers);
    }
    for (auto& [request, node] : ready) {
        Message reply(kReply);
        (void)reply.AddMessenger(kResultField, Messenger(HandlerFor(node)));
        std::lock_guard<std::mutex> guard(request->lock);
        if (request->message.IsSourceWaiting())
            (void)request->message.SendReply(reply);
        request->message = Message();
    }
}

bool BridgedApp::Working()
{
    const auto now = Worker::Clock::now();
    const auto answered =
        Worker::Clock::time_point(Worker::Clock::duration(fProgress ? fProgress->load() : 0));
    std::lock_guard<std::mutex> guard(fWatchLock);
    if (now - std::max(answered, fLastAtWork) < kAnswerDeadline)
        return true;
    if (!fActivity.AtWork())
        return false;
    fLastAtWork = now;
    return true;
}

bool BridgedApp::Late(const Request& request, Worker::Clock::time_point now,
                      const std::function<bool()>& atWork, Worker::Clock::time_point* next,
                      bool* busy) const
{
    const auto answered =
        Worker::Clock::time_point(Worker::Clock::duration(fProgress ? fProgress->load() : 0));
    // An application that answered since the request came, or whose process has been at work
    // while it was silent, is slow, not hung.
    const auto last = std::max(answered, fLastAtWork);
    auto quiet = std::max(request.start, last) + kAnswerDeadline;
    const auto most = request.start + kMaxAnswerTime;
    if (most <= now) {
        // Out of time in all: still answering, or at work, it is busy; else it does not respond.
        *busy = quiet > now || atWork();
        return true;
    }
    if (quiet <= now) {
        if (!atWork()) {
            *busy = false;
            return true;
        }
        quiet = fLastAtWork + kAnswerDeadline;
    }
    *next = std::min(*next, std::min(quiet, most));
    return false;
}

void BridgedApp::WatchDeadlines()
{
    std::unique_lock<std::mutex> guard(fWatchLock);
    while (!fWatchStop) {
        // Forget what has been answered; find the first deadline of the rest.
        fWatched.erase(std::remove_if(fWatched.begin(), fWatched.end(),
                                      [](const std::shared_ptr<Request>& r) {
                                          std::lock_guard<std::mutex> g(r->lock);
                                          return r->answered;
                                      }),
                       fWatched.end());
        if (fWatched.empty()) {
            fWatchChanged.wait(guard);
            continue;
        }
        const auto now = Worker::Clock::now();
        std::vector<std::pair<std::shared_ptr<Request>, bool>> late;  // and whether busy
        auto next = Worker::Clock::time_point::max();
        // The process is looked at once a round, only when some request has waited in silence.
        int looked = -1;
        const std::function<bool()> atWork = [&] {
            if (looked < 0) {
                looked = fActivity.AtWork() ? 1 : 0;
                if (looked)
                    fLastAtWork = now;
            }
            return looked == 1;
        };
        for (auto& r : fWatched) {
            bool busy = false;
            if (Late(*r, now, atWork, &next, &busy))
                late.emplace_back(r, busy);
        }
        if (late.empty()) {
            fWatchChanged.wait_until(guard, next);
            continue;
        }
        guard.unlock();
        for (auto& [r, busy] : late) {
            if (fWorker->Expire(r->ticket))
                continue;  // it has just ended: its job has answered
            if (r->Answer(busy ? BusyReply(AppName()) : NotRespondingReply(AppName()))) {
                std::lock_guard<std::mutex> g(fWatchLock);
                fHadTimeouts = true;
            }
        }
        guard.lock();
    }
}

}  // namespace zyl::atspi
