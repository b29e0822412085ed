// What a proxy knows of its application's accessible tree: per node its name, role, number of
// children and, once read, the children themselves. It is filled with the fewest calls the
// application allows (the whole cache in one call where the application keeps it complete,
// otherwise many calls in flight at once) and kept true by the application's events, each of
// which forgets only what it touches. The outline request is answered from it.
//
// It talks to the accessibility bus through a GDBus connection of its own, not through libatspi,
// whose object cache an application's events cannot always keep true.
//
// Threading: everything runs in the worker's thread; replies and events are dispatched by the
// worker's main context, which Fill iterates while it waits.
// Ownership: the model owns its connection reference, its subscriptions and its nodes; the
// destructor cancels the calls in flight and waits for their (cancelled) replies.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <gio/gio.h>

#include "atspi/Activity.h"

namespace zyl::atspi {

class Model {
public:
    using Clock = std::chrono::steady_clock;

    struct Node {
        std::string bus;
        std::string path;
        std::string parent;  // the parent's key, "" when not known
        int level = -1;      // 0 for the application, 1 for a window, ...; -1 when not linked yet
        // Facts: name, role, number of children, whether it manages its descendants.
        bool factsKnown = false;
        int factsPending = 0;          // calls in flight for them
        bool stateAsked = false;       // the states have been asked for (only some roles need them)
        uint64_t factsFailed = 0;      // the fill in which reading them failed, 0 for none
        uint64_t factsGeneration = 0;  // replies of calls made before a change are dropped
        std::string name;
        uint32_t role = 0;
        int32_t childCount = 0;
        bool managesDescendants = false;
        // Its states (bit n: AtspiStateType n), where read: the cache gives them, the walk asks
        // only roles whose states shape the tree. State-change events keep them true.
        bool statesKnown = false;
        uint64_t states = 0;
        // Children, by key, in their order.
        bool childrenKnown = false;
        bool childrenPending = false;
        uint64_t childrenFailed = 0;
        uint64_t childrenGeneration = 0;
        std::vector<std::string> children;
        // The most levels below it a fill has asked for, and the fill that last went through it.
        int wanted = -1;
        uint64_t seenFill = 0;
        // Its descendants are listed by one collection call (a window that offers the
        // collection interface), not read child by child; the fill that last listed them.
        bool collect = false;
        uint64_t collectedFill = 0;
        // Listed by the collection call in flight: its facts are awaited before the lists of
        // children are made from the parents they name.
        bool collected = false;
    };

    // How a fill ended.
    enum class FillEnd {
        kComplete,  // everything asked for is known
        kStalled,   // the application sent nothing for a while although calls were in flight
        kOutOfTime  // the fill's time ran out while the application was still answering
    };

    // `connection`: the accessibility bus. `appBus`: the application's unique bus name.
    // `progress` is set to the time of every reply (the proxy's deadline watch reads it).
    Model(GDBusConnection* connection, std::string appBus, std::atomic<int64_t>* progress);
    ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    static std::string Key(const std::string& bus, const std::string& path)
    {
        return bus + ' ' + path;
    }
    std::string KeyOf(const std::string& path) const { return Key(fAppBus, path); }

    // The node at `key`, made (unknown) when it is not there yet; `level` is set when given.
    Node& Ensure(const std::string& key, int level);
    const Node* Find(const std::string& key) const;
    // Whether the node's children count as its views: a view that manages its descendants shows
    // its rows as items, not views (see the bridge's list views).
    static bool Expands(const Node& node) { return !(node.managesDescendants && node.level >= 2); }
    // The number of children it shows (0 for a view that manages its descendants).
    static int32_t ShownCount(const Node& node) { return Expands(node) ? node.childCount : 0; }

    // Reads what is missing of the subtree below `key` to `depth` levels, at most about `limit`
    // nodes, until it is known, the application stalls for `stall`, or `until` passes. Calls
    // still in flight then go on and fill the model later.
    FillEnd Fill(const std::string& key, int depth, size_t limit, Clock::duration stall,
                 Clock::time_point until);

    // Whether the node's states are known and hold `state` (an AtspiStateType).
    static bool HasState(const Node& node, unsigned state)
    {
        return node.statesKnown && state < 64 && (node.states >> state) & 1u;
    }

    // Nodes known, for the memory figures.
    size_t Size() const { return fNodes.size(); }
    // Whether a fill has failed to read this node's facts or children in the current fill.
    bool FailedNow(const Node& node) const
    {
        return node.factsFailed == fFill || node.childrenFailed == fFill;
    }

    // Called for every change the application reports, after the model has taken it in (the
    // scripter forgets what it read through libatspi).
    void SetChangeListener(std::function<void()> listener) { fChanged = std::move(listener); }

    // Read by the scripter's per-node requests.
    // Whether a fill has read the application's cache yet (the first fill does, once).
    bool Primed() const { return fPrimed; }

private:
    enum class CallKind {
        kAll,
        kName,
        kChildCount,
        kRole,
        kState,
        kChildren,
        kItems,
        kToolkit,
        kMatches,
        kSampleRole,  // a role read one by one to choose how the others are sorted out
        kRoleMatches  // the collection's nodes with any role but those sorted out so far
    };
    struct Call;
    struct Queued {
        std::string key;
        CallKind kind;
    };

    // Reads the application's whole cache in one call, once, where it offers it.
    void Prime(Clock::duration stall, Clock::time_point until);
    // Asks for what the node and its subtree to `depth` lack.
    void Want(const std::string& key, int depth);
    void Queue(const std::string& key, CallKind kind);
    void Pump();
    void Issue(const Queued& queued);
    static void OnReply(GObject* source, GAsyncResult* result, gpointer data);
    void Reply(Call* call, GVariant* value, GError* error);
    void FactsArrived(Node& node);
    void ItemsArrived(GVariant* value);
    // The collection's list of the descendants of `key`, in order: each one's facts are asked
    // for, and once all have come the lists of children are made from them.
    void MatchesArrived(const std::string& key, GVariant* value);
    // A node listed by the collection has its facts, or cannot have them.
    void CollectedSettled(Node& node);
    // Makes the lists of children of the collected nodes whose children are all there, in the
    // collection's order; the rest are read child by child.
    void LinkCollected();
    // The collected nodes' roles: a sample is read node by node; then, while one role is common
    // enough among what is left, the collection lists the nodes with any other role, and those
    // it leaves out have that role; the few left over are read node by node.
    void SortRoles(std::vector<std::string> keys);
    void SampleArrived(uint32_t role, bool ok);
    void NextRoleMatch();
    void RoleMatchesArrived(GVariant* value);
    void SettleRole(Node& node, uint32_t role);
    // Iterates the worker's context until nothing is in flight, or the application stalls, or
    // `until` passes. Silence with calls in flight is a stall only when the application's process
    // is not at work either: a toolkit answers nothing while it builds one large reply.
    FillEnd Wait(Clock::duration stall, Clock::time_point until);

    // Events.
    static void OnSignal(GDBusConnection*, const gchar* sender, const gchar* path,
                         const gchar* iface, const gchar* member, GVariant* parameters,
                         gpointer data);
    void Signal(const std::string& path, const std::string& member, GVariant* parameters);
    // Forgets the node's children and everything below them (the node stays).
    void DropChildren(Node& node);
    // Forgets the node and its subtree, and its parent's list of children.
    void DropNode(const std::string& key);
    // The node's name, role, count or states may have changed: read them again when next asked.
    void ForgetFacts(Node& node);
    // Its list of children (and count) is read again when next asked; the children it keeps
    // keep what is known of them, the others go then.
    void Relist(Node& node);
    // Takes the node out of the model (its links are the caller's business).
    void Erase(const std::string& key);

    GDBusConnection* fConnection;
    std::string fAppBus;
    std::atomic<int64_t>* fProgress;
    Activity fActivity;
    GCancellable* fCancel;
    std::vector<guint> fSubscriptions;
    std::unordered_map<std::string, Node> fNodes;
    std::deque<Queued> fQueue;
    int fInFlight = 0;
    uint64_t fGeneration = 0;
    uint64_t fFill = 0;     // the current fill, counted from 1
    size_t fWantedNow = 0;  // nodes asked for in the current fill
    size_t fWantLimit = 0;  // at most this many
    Clock::time_point fLastReply;
    Clock::time_point fFillStart;
    // When each collected window was last listed whole (by the cache or the collection).
    std::unordered_map<std::string, Clock::time_point> fListedAt;
    bool fPrimed = false;
    // The application's toolkit lists its windows' trees by one collection call (see Model.cpp).
    bool fCollectWindows = false;
    // The collection call's node and its answer, in order, while their facts are read.
    std::string fCollecting;
    std::vector<std::string> fCollected;
    Clock::time_point fCollectedAt;  // when its answer came
    size_t fCollectedLeft = 0;
    // The nodes the model listed below it when the answer came.
    std::unordered_set<std::string> fListed;
    // Sorting out the collected nodes' roles (see SortRoles): the round (one per collection
    // call; replies of an older one are dropped), the sample's roles and how many are awaited,
    // the roles sorted out so far (the last one is being asked), and the nodes still waiting
    // for theirs with their facts' generation.
    uint64_t fRoleRound = 0;
    std::vector<uint32_t> fSample;
    size_t fSampleLeft = 0;
    std::vector<uint32_t> fSorted;
    std::vector<std::pair<std::string, uint64_t>> fRoleWaiting;
    // Properties.GetAll may be asked (name and count in one call): only of an application
    // whose cache answers with the current signature. Qt 5, whose cache answers an older one,
    // dies when asked GetAll on its root (as it does when introspected). Cleared at the first
    // refusal, after which they are asked one by one.
    bool fGetAll = false;
    std::function<void()> fChanged;
};

}  // namespace zyl::atspi
