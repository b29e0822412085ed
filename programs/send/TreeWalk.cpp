#include "TreeWalk.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "OutlineReply.h"
#include "messaging/Message.h"
#include "messaging/Messenger.h"

namespace zyl::vantrel {

namespace {

using Clock = std::chrono::steady_clock;

// One object's place: the step from its parent, and the parent's place; null for the
// application. Shared by the places below it, so a wide level costs one step per object.
struct Place {
    std::shared_ptr<const Place> parent;
    const char* property = "";
    int32_t index = 0;
};
using PlacePtr = std::shared_ptr<const Place>;

PlacePtr Below(PlacePtr parent, int level, int32_t index)
{
    // The application's children are its windows; everything below them is a view.
    return std::make_shared<const Place>(
        Place{std::move(parent), level == 0 ? "Window" : "View", index});
}

// The specifiers' rows that reach `place`, outermost first.
std::vector<std::pair<const char*, int32_t>> Rows(const PlacePtr& place)
{
    std::vector<std::pair<const char*, int32_t>> rows;
    for (const Place* step = place.get(); step != nullptr; step = step->parent.get())
        rows.emplace_back(step->property, step->index);
    std::reverse(rows.begin(), rows.end());
    return rows;
}

std::string RowText(int parentLevel, int32_t index)
{
    return (parentLevel == 0 ? "Window:index:" : "View:index:") + std::to_string(index);
}

// The request for `property` of the object at `place`: the property at the bottom of the
// stack, the containers above it, the outermost on top.
zyl::Message Request(uint32_t what, const char* property, const PlacePtr& place)
{
    zyl::Message request(what);
    // A fixed property and the containers by index: these cannot fail.
    (void)request.AddSpecifier(property);
    const auto rows = Rows(place);
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        (void)request.AddSpecifier(row->first, row->second);
    return request;
}

// The marks of the outline, as its text shows them after "… (". `answersOthers`: a request
// that timed out was followed by one the application did answer, so it is slow or stuck on that
// request alone, not unresponsive.
std::string FailureMark(zyl::status_t status, bool answersOthers = false)
{
    if (status == zyl::kErrTimedOut)
        return answersOthers ? "incomplete: the request was not answered in time"
                             : "incomplete: the application does not respond";
    if (status == zyl::kErrGone)
        return "incomplete: the application has gone";
    return std::string("incomplete: ") + zyl::StatusText(status);
}

// An outline whose object the application, still at work, could not read in the time it gives
// an outline: slow, not stopped.
std::string BusyMark()
{
    return "incomplete: the application is busy";
}

std::string RefusalMark(const zyl::Message& reply)
{
    std::string text;
    if (reply.FindString(zyl::kMessageField, &text) == zyl::kOk && !text.empty())
        return "refused: " + text;
    int32_t error = 0;
    if (reply.FindInt32(zyl::kErrorField, &error) == zyl::kOk)
        return std::string("refused: ") + zyl::StatusText(error);
    return "refused";
}

// A reply that holds no `what` ("count", "name"): a refusal, a request let go, or an answer
// of another kind.
std::string MissingMark(const zyl::Message& reply, const char* what)
{
    if (reply.what == zyl::kMessageNotUnderstood)
        return RefusalMark(reply);
    if (reply.what == zyl::kNoReply)
        return "incomplete: the application let the request go unanswered";
    return std::string("incomplete: the reply holds no ") + what;
}

std::string CountMark(int32_t count, int level, int32_t listed)
{
    return "truncated: " + std::to_string(count) + (level == 0 ? " windows" : " views") +
           ", the first " + std::to_string(listed) + " listed";
}

std::string UnlistedMark(int32_t count, int level)
{
    return "truncated: " + std::to_string(count) + (level == 0 ? " windows" : " views") +
           ", none listed by the application";
}

std::string DepthMark(int maxViewDepth)
{
    return "truncated: views deeper than " + std::to_string(maxViewDepth) +
           " levels below a window are left out";
}

std::string BudgetMark(size_t maxNodes)
{
    return "truncated: the outline of an application is limited to " + std::to_string(maxNodes) +
           " objects";
}

std::string TimeMark(std::chrono::milliseconds maxTime)
{
    const auto ms = maxTime.count();
    return "incomplete: the walk of an application is limited to " +
           (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
}

// A node keeps the first mark it is given.
void SetMark(TreeNode* node, const std::string& mark)
{
    if (node->mark.empty())
        node->mark = mark;
}

bool Lists(const zyl::Message& suites, const char* suite)
{
    std::string name;
    for (int32_t i = 0; suites.FindString(zyl::kSuitesField, i, &name) == zyl::kOk; ++i) {
        if (name == suite)
            return true;
    }
    return false;
}

// The suite of a bridged application's accessible objects, its application object included.
constexpr const char* kBridgedSuite = "suite/vnd.Zyl-atspi-accessible";

// One application's walk. `result` and `deadline` are set before any of its work is queued;
// the rest is shared by the workers under the walker's lock.
struct AppState {
    zyl::Messenger messenger;
    AppWalk* result = nullptr;
    Clock::time_point deadline;
    size_t nodes = 0;  // objects listed or promised so far
    // A bridged application's view without an accessible name has its role's name as its
    // "InternalName", while its outline gives the name alone: the outline shows the role, as
    // the crawl's requests would. Set by the start task, before any other task of it.
    bool bridged = false;
    std::string stop;  // non-empty once the walk has stopped: the mark for what is left
};

// One piece of work: each node is handed to exactly one task, which alone writes it and the
// children it makes before it queues their tasks (under the lock: they see its writes).
struct Task {
    enum class Kind { kStart, kExpand, kOutline } kind = Kind::kStart;
    AppState* app = nullptr;
    TreeNode* node = nullptr;
    PlacePtr place;
    int level = 0;  // 0 for the application, 1 for a window, 2 for its views, ...
};

class Walker {
public:
    Walker(int64_t timeoutUs, const TreeLimits& limits, TreeRequests requests)
        : fTimeoutUs(timeoutUs), fLimits(limits), fRequests(requests)
    {
    }

    void Run(std::deque<AppState>* apps)
    {
        for (AppState& app : *apps)
            fQueue.push_back(Task{Task::Kind::kStart, &app, &app.result->tree.root, nullptr, 0});
        std::vector<std::thread> workers;
        for (int i = 0; i < kTreeWorkers; ++i)
            workers.emplace_back([this] { Work(); });
        for (std::thread& worker : workers)
            worker.join();
    }

private:
    void Work()
    {
        std::unique_lock<std::mutex> lock(fLock);
        for (;;) {
            fWake.wait(lock, [this] { return !fQueue.empty() || fBusy == 0; });
            if (fQueue.empty())
                return;  // nothing queued and nothing running: the walk is over
            // Last in, first out: the walk goes down before it goes across, which keeps the
            // queue as small as the outline's depth times its width.
            Task task = std::move(fQueue.back());
            fQueue.pop_back();
            ++fBusy;
            lock.unlock();
            Do(task);
            lock.lock();
            --fBusy;
            if (fBusy == 0 || !fQueue.empty())
                fWake.notify_all();
        }
    }

    void Push(Task task)
    {
        std::lock_guard<std::mutex> lock(fLock);
        fQueue.push_back(std::move(task));
        fWake.notify_one();
    }

    void Do(Task& task)
    {
        switch (task.kind) {
        case Task::Kind::kStart:
            Start(task);
            break;
        case Task::Kind::kExpand:
            Expand(task);
            break;
        case Task::Kind::kOutline:
            Outline(task);
            break;
        }
    }

    // The mark for what is left when the application's walk has stopped or run out of time;
    // false while it goes on.
    bool Halted(AppState* app, std::string* mark)
    {
        std::lock_guard<std::mutex> lock(fLock);
        if (app->stop.empty() && Clock::now() >= app->deadline)
            app->stop = TimeMark(fLimits.maxTime);
        *mark = app->stop;
        return !mark->empty();
    }

    void Stop(AppState* app, const std::string& mark)
    {
        std::lock_guard<std::mutex> lock(fLock);
        if (app->stop.empty())
            app->stop = mark;
    }

    // Up to `wanted` more objects for the application's outline: fewer past its bound.
    size_t Reserve(AppState* app, size_t wanted)
    {
        std::lock_guard<std::mutex> lock(fLock);
        const size_t granted = std::min(wanted, fLimits.maxNodes - app->nodes);
        app->nodes += granted;
        return granted;
    }

    void GiveBack(AppState* app, size_t unused)
    {
        std::lock_guard<std::mutex> lock(fLock);
        app->nodes -= unused;
    }

    // Sends `request`. An application that does not answer in time is asked for its name: when
    // that goes unanswered too it does not respond at all, and its walk stops there (what is
    // left is marked, not asked). Any other failure (it has gone) stops the walk at once.
    // `failure` gets the mark of a failed request.
    zyl::status_t Ask(AppState* app, const zyl::Message& request, zyl::Message* reply,
                      std::string* failure = nullptr)
    {
        const zyl::status_t status =
            app->messenger.SendMessage(request, reply, fTimeoutUs, fTimeoutUs);
        if (status == zyl::kOk)
            return status;
        if (status == zyl::kErrTimedOut) {
            zyl::Message probe;
            if (app->messenger.SendMessage(Request(zyl::kGetProperty, "Name", nullptr), &probe,
                                           fTimeoutUs, fTimeoutUs) == zyl::kOk) {
                // It answers other requests: slow or stuck on this one alone.
                if (failure)
                    *failure = FailureMark(status, true);
                return status;
            }
        }
        Stop(app, FailureMark(status));
        if (failure)
            *failure = FailureMark(status);
        return status;
    }

    // The int32 "result" of `request`; false with the mark for the node.
    bool AskCount(AppState* app, const zyl::Message& request, int32_t* count, std::string* mark)
    {
        zyl::Message reply;
        if (Ask(app, request, &reply, mark) != zyl::kOk)
            return false;
        if (reply.what != zyl::kReply || reply.FindInt32(zyl::kResultField, 0, count) != zyl::kOk) {
            *mark = MissingMark(reply, "count");
            return false;
        }
        return true;
    }

    void Start(Task& task)
    {
        AppState* app = task.app;
        AppWalk* result = app->result;
        {
            std::lock_guard<std::mutex> lock(fLock);
            app->deadline = Clock::now() + fLimits.maxTime;
        }
        zyl::Message reply;
        const zyl::status_t status = app->messenger.SendMessage(
            Request(zyl::kGetProperty, "Name", nullptr), &reply, fTimeoutUs, fTimeoutUs);
        if (status != zyl::kOk ||
            reply.FindString(zyl::kResultField, 0, &result->tree.root.text) != zyl::kOk) {
            result->failure = status != zyl::kOk ? status : zyl::kErrBadType;
            return;
        }
        result->named = true;
        result->tree.root.hasText = true;
        zyl::Message suites;
        const bool listed = fRequests == TreeRequests::kOutlineWhereListed &&
                            Ask(app, zyl::Message(zyl::kGetSupportedSuites), &suites) == zyl::kOk &&
                            suites.what == zyl::kReply;
        result->usedOutline = listed && Lists(suites, zyl::kOutlineSuite);
        app->bridged = listed && Lists(suites, kBridgedSuite);
        Push(Task{result->usedOutline ? Task::Kind::kOutline : Task::Kind::kExpand, app, task.node,
                  nullptr, 0});
    }

    // The children of one object with one request each: their count, then each one's text.
    void Expand(Task& task)
    {
        AppState* app = task.app;
        TreeNode* node = task.node;
        const bool atApp = task.level == 0;
        std::string mark;
        if (Halted(app, &mark)) {
            SetMark(node, mark);
            return;
        }
        int32_t count = 0;
        if (!AskCount(app, Request(zyl::kCountProperties, atApp ? "Window" : "View", task.place),
                      &count, &mark)) {
            SetMark(node, mark);
            return;
        }
        if (count <= 0)
            return;
        if (!atApp && task.level > fLimits.maxViewDepth) {
            SetMark(node, DepthMark(fLimits.maxViewDepth));
            return;
        }
        std::string cut;
        const int32_t wanted = std::min(count, fLimits.maxChildren);
        if (wanted < count)
            cut = CountMark(count, task.level, wanted);
        const size_t granted = Reserve(app, size_t(wanted));
        if (granted < size_t(wanted))
            cut = BudgetMark(fLimits.maxNodes);

        std::vector<TreeNode> children;
        std::vector<PlacePtr> places;
        children.reserve(granted);
        for (size_t i = 0; i < granted; ++i) {
            if (Halted(app, &mark))
                break;
            TreeNode child;
            child.row = RowText(task.level, int32_t(i));
            PlacePtr place = Below(task.place, task.level, int32_t(i));
            zyl::Message reply;
            if (atApp) {
                // A window whose reply holds no title is listed without one, as in the browser.
                // A failed request marks the window itself (Ask writes child.mark).
                const bool answered = Ask(app, Request(zyl::kGetProperty, "Title", place), &reply,
                                          &child.mark) == zyl::kOk;
                if (answered && reply.what == zyl::kMessageNotUnderstood)
                    child.mark = RefusalMark(reply);
                else if (answered)
                    child.hasText = reply.FindString(zyl::kResultField, 0, &child.text) == zyl::kOk;
            } else {
                // A view whose name cannot be read ends the listing of its siblings.
                if (Ask(app, Request(zyl::kGetProperty, "InternalName", place), &reply, &mark) !=
                    zyl::kOk)
                    break;
                if (reply.what != zyl::kReply ||
                    reply.FindString(zyl::kResultField, 0, &child.text) != zyl::kOk) {
                    mark = MissingMark(reply, "name");
                    break;
                }
                child.hasText = true;
            }
            children.push_back(std::move(child));
            places.push_back(std::move(place));
        }
        GiveBack(app, granted - children.size());
        node->children = std::move(children);
        if (!mark.empty())
            SetMark(node, mark);
        else if (!cut.empty())
            SetMark(node, cut);
        for (size_t i = 0; i < node->children.size(); ++i) {
            TreeNode* child = &node->children[i];
            // A window whose title could not be read is not asked for more.
            if (child->mark.empty())
                Push(Task{Task::Kind::kExpand, app, child, places[i], task.level + 1});
        }
    }

    // The deepest level that the outline lists: views kMaxViewDepth levels below a window.
    int MaxLevel() const { return fLimits.maxViewDepth + 1; }

    // The subtree of one object in one request; what the reply leaves out is asked for with
    // more of them, and an object that refuses the request is walked node by node.
    void Outline(Task& task)
    {
        AppState* app = task.app;
        TreeNode* node = task.node;
        std::string mark;
        if (Halted(app, &mark)) {
            SetMark(node, mark);
            return;
        }
        const int32_t depth = std::min(fLimits.outlineDepth, int32_t(MaxLevel() - task.level));
        // The object itself is counted already; the reply may hold as many objects below it
        // as the bound leaves (those past it, when other replies came first, are dropped).
        size_t room = 0;
        {
            std::lock_guard<std::mutex> lock(fLock);
            room = fLimits.maxNodes - app->nodes;
        }
        const int32_t limit =
            int32_t(std::min(size_t(std::max(fLimits.outlineLimit, 1)), room + 1));
        zyl::Message reply;
        std::string failure;
        if (Ask(app, MakeOutlineRequest(Rows(task.place), depth, limit), &reply, &failure) !=
            zyl::kOk) {
            SetMark(node, failure);
            return;
        }
        std::vector<zyl::OutlineNode> nodes;
        bool busy = false;
        if (ReadOutline(reply, &nodes, &busy) != zyl::kOk) {
            // Refused here, or an answer that cannot be read: asked node by node instead.
            task.kind = Task::Kind::kExpand;
            Expand(task);
            return;
        }
        // More than was asked for: the rest of a preorder list is left out as the limit
        // would have left it out.
        if (nodes.size() > size_t(limit))
            nodes.resize(size_t(limit));
        Build(task, nodes, depth > 0 && limit > 1, busy);
    }

    // The text of an outline's node at `level`, as the crawl's requests read it.
    static std::string ShownName(const AppState& app, const zyl::OutlineNode& node, int level)
    {
        return app.bridged && level >= 2 && node.name.empty() ? node.kind : node.name;
    }

    // One object of an outline reply, on its way into the tree.
    struct Entry {
        size_t parent = 0;  // its entry; the first entry is task.node itself
        int level = 0;      // in the whole outline
        int32_t index = 0;  // among its parent's children
        int32_t count = 0;  // as the reply says
        int32_t cap = 0;    // the most children listed: the count, within the bound
        bool complete = true;
        int32_t listed = 0;       // children kept from the reply
        size_t placeholders = 0;  // children the reply's limit left out, asked for one by one
        bool again = false;       // asked for on its own: below the reply's depth, or incomplete
        std::string mark;
        TreeNode* node = nullptr;
        PlacePtr place;
    };

    // Puts the reply's objects below task.node and queues what they leave out. First what is
    // kept and what is asked for again is worked out, so that every list of children is made
    // at its final size (within the bounds, whatever the reply claims) and what points into
    // it stays valid.
    // `roomForChildren`: the request left room for the object's children (a depth of 1 or
    // more and a limit above 1), so a reply without any chose to list none of them. `busy`:
    // the reply says the application was still at work when its time ran out.
    void Build(Task& task, const std::vector<zyl::OutlineNode>& nodes, bool roomForChildren,
               bool busy)
    {
        AppState* app = task.app;
        const size_t size = nodes.size();
        const size_t granted = Reserve(app, size - 1);
        const auto cap = [this](int32_t count) { return std::min(count, fLimits.maxChildren); };
        std::vector<Entry> entries;
        entries.reserve(granted + 1);
        Entry root;
        root.level = task.level;
        root.count = nodes[0].count;
        root.cap = cap(nodes[0].count);
        root.complete = nodes[0].complete;
        if (granted < size - 1)
            root.mark = BudgetMark(fLimits.maxNodes);
        entries.push_back(std::move(root));
        std::vector<size_t> kept(size, 0);  // reply node -> its entry
        std::vector<size_t> open{0};        // the entries of the next node's ancestors, by level
        int skipBelow = -1;                 // nodes below this level are left out; -1: none
        for (size_t i = 1; i < size && entries.size() <= granted; ++i) {
            const int32_t level = nodes[i].level;
            if (skipBelow >= 0 && level > skipBelow)
                continue;
            skipBelow = -1;
            open.resize(size_t(level));
            const size_t parentEntry = open.back();
            Entry& parent = entries[parentEntry];
            const int absolute = task.level + level;
            // More children than the object claims or than are listed of one object, deeper
            // than asked, or below an object that is asked for again: left out with what is
            // below them.
            if (parent.listed >= parent.cap || parent.again || absolute > MaxLevel()) {
                skipBelow = level;
                continue;
            }
            Entry entry;
            entry.parent = parentEntry;
            entry.level = absolute;
            entry.index = parent.listed++;
            entry.count = nodes[i].count;
            entry.cap = cap(nodes[i].count);
            entry.complete = nodes[i].complete;
            // An object whose children the application could not read in the time it gives
            // itself (a busy window) is asked again on its own, with this client's time-out.
            entry.again = !entry.complete;
            kept[i] = entries.size();
            entries.push_back(std::move(entry));
            open.push_back(kept[i]);
        }
        GiveBack(app, granted - (entries.size() - 1));

        for (size_t e = 0; e < entries.size(); ++e) {
            Entry& entry = entries[e];
            if (!entry.complete) {
                if (e == 0)
                    entry.mark = busy ? BusyMark() : FailureMark(zyl::kErrTimedOut);
                continue;
            }
            if (entry.count <= entry.listed)
                continue;
            if (entry.level >= MaxLevel()) {
                entry.mark = DepthMark(fLimits.maxViewDepth);
                continue;
            }
            if (entry.listed == 0 && e != 0) {
                entry.again = true;  // below the reply's depth
                continue;
            }
            if (entry.listed == 0 && roomForChildren) {
                // Asked for on its own, an object lists none of its children (a spreadsheet
                // that will not enumerate its cells): they are not asked for one by one.
                entry.mark = UnlistedMark(entry.count, entry.level);
                continue;
            }
            if (entry.cap < entry.count)
                entry.mark = CountMark(entry.count, entry.level, entry.cap);
            const size_t missing = size_t(entry.cap - entry.listed);
            entry.placeholders = Reserve(app, missing);
            if (entry.placeholders < missing)
                entry.mark = BudgetMark(fLimits.maxNodes);
        }

        // The tree, in preorder: each list of children at its final size before any of it.
        entries[0].node = task.node;
        entries[0].place = task.place;
        if (task.level > 0) {
            task.node->text = ShownName(*app, nodes[0], task.level);
            task.node->hasText = true;
        }
        task.node->children.reserve(size_t(entries[0].listed) + entries[0].placeholders);
        for (size_t i = 1, e = 1; i < size && e < entries.size(); ++i) {
            if (kept[i] != e)
                continue;
            Entry& entry = entries[e++];
            Entry& parent = entries[entry.parent];
            TreeNode child;
            child.row = RowText(parent.level, entry.index);
            child.text = ShownName(*app, nodes[i], entry.level);
            child.hasText = true;
            parent.node->children.push_back(std::move(child));
            entry.node = &parent.node->children.back();
            entry.place = Below(parent.place, parent.level, entry.index);
            entry.node->children.reserve(size_t(entry.listed) + entry.placeholders);
        }
        for (Entry& entry : entries) {
            for (size_t k = 0; k < entry.placeholders; ++k) {
                TreeNode placeholder;
                placeholder.row = RowText(entry.level, entry.listed + int32_t(k));
                entry.node->children.push_back(std::move(placeholder));
            }
            if (!entry.mark.empty())
                SetMark(entry.node, entry.mark);
        }
        for (Entry& entry : entries) {
            if (entry.again)
                Push(Task{Task::Kind::kOutline, app, entry.node, entry.place, entry.level});
            for (size_t k = 0; k < entry.placeholders; ++k) {
                const int32_t index = entry.listed + int32_t(k);
                Push(Task{Task::Kind::kOutline, app, &entry.node->children[size_t(index)],
                          Below(entry.place, entry.level, index), entry.level + 1});
            }
        }
    }

    int64_t fTimeoutUs;
    TreeLimits fLimits;
    TreeRequests fRequests;
    std::mutex fLock;
    std::condition_variable fWake;
    std::deque<Task> fQueue;  // under fLock
    int fBusy = 0;            // tasks running; under fLock
};

}  // namespace

std::vector<AppWalk> WalkApplications(const std::vector<pid_t>& pids, int64_t timeoutUs,
                                      const TreeLimits& limits, TreeRequests requests)
{
    std::vector<AppWalk> results(pids.size());
    std::deque<AppState> apps;
    for (size_t i = 0; i < pids.size(); ++i) {
        results[i].tree.pid = pids[i];
        AppState& app = apps.emplace_back();
        app.messenger = zyl::Messenger(pids[i]);
        app.result = &results[i];
    }
    Walker(timeoutUs, limits, requests).Run(&apps);
    for (AppWalk& result : results)
        result.tree.firstMark = FirstMark(result.tree.root);
    return results;
}

}  // namespace zyl::vantrel
