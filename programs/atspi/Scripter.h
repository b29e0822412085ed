// The scripting of one accessible application, answered from its objects on the accessibility
// bus: resolves a request's specifiers down the accessible tree and answers the property at the
// end (docs/atspi-bridge.md lists every suite).
//
// Requests are answered from the proxy's model of the tree where it knows the answer and is
// current, otherwise by calls of the scripter's own on the proxy's connection to the bus (Calls.h);
// libatspi finds the application at start.
//
// Threading: everything here runs in the worker thread that owns libatspi (see Worker.h); the
// scripter must be created, used and destroyed there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "atspi/Calls.h"
#include "atspi/Model.h"
#include "atspi/Properties.h"
#include "atspi/Suites.h"
#include "messaging/Message.h"
#include "messaging/Outline.h"

typedef struct _AtspiAccessible AtspiAccessible;

namespace zyl::atspi {

// Where a request starts: the application (an empty path) or a node a messenger was made for.
struct Start {
    Level level = Level::kApplication;
    std::string path;  // the node's object path on the bus
};

// What a request comes to: a reply to send, or a messenger to make for a node (which only the
// looper can do: it owns the handlers).
struct Outcome {
    Message reply;
    bool wantsMessenger = false;
    Start node;  // with wantsMessenger: the node, pinned for later requests
};

// How long an outline may read the application before it answers with what it has (the rest
// marked incomplete): inside the second the platform's tools give a request. What is still on
// its way fills the model afterwards, so the next request gets further.
constexpr auto kOutlineTime = std::chrono::milliseconds(900);
// An application that sends no reply for this long while an outline waits for some is taken to
// have stopped: the outline answers at once, with what it lacks marked incomplete.
constexpr auto kOutlineStall = std::chrono::milliseconds(150);
// The most a request may take while the application keeps answering (an outline of a large
// application, requests queued behind one): the outline's own time and a margin.
constexpr auto kMaxAnswerTime = kOutlineTime + std::chrono::milliseconds(300);

// The refusals of a request that got no answer from the application: it made no progress at all
// (stopped, hung, gone), or it was still at work when the request's kMaxAnswerTime ran out.
Message NotRespondingReply(const std::string& appName);
Message BusyReply(const std::string& appName);

class Scripter {
public:
    // `bus` is the accessibility bus, for the model and the scripter's own calls; null leaves
    // the scripter without one (every request but the application's name is then refused).
    // `progress` is set at every reply the application sends.
    explicit Scripter(GDBusConnection* bus = nullptr, std::atomic<int64_t>* progress = nullptr);
    ~Scripter();
    Scripter(const Scripter&) = delete;
    Scripter& operator=(const Scripter&) = delete;

    // Finds the application with the bus name `busName` among the desktop's children and reads
    // its name. kErrNameNotFound when it is not (or no longer) there.
    status_t Attach(const std::string& busName);
    const std::string& AppName() const { return fAppName; }
    // The application has renamed itself: answers and messages use the new name from now on.
    void SetAppName(std::string name) { fAppName = std::move(name); }
    const std::string& BusName() const { return fBusName; }
    AtspiAccessible* Root() const { return fRoot; }

    // Answers `request` (a copy: its reply target stays with the caller), starting at `start`,
    // by `until` at the latest (its calls to the application are given up then).
    Outcome Answer(const Message& request, const Start& start,
                   Calls::Clock::time_point until = Calls::Clock::time_point::max());

    // A messenger no longer stands for the node at `path`.
    void Unpin(const std::string& path);

    // The tree has changed somewhere: facts read earlier may be stale. Only marked here (an
    // event may arrive while an answer is being worked out); the next answer reads afresh.
    void MarkStale() { fStale = true; }

private:
    friend struct PropertyCall;
    friend const std::vector<BridgeProperty>& BridgeProperties();
    struct Context;

    // What the model knows of a node and is current (kept true by the application's events):
    // null when it knows nothing of it yet.
    const Model::Node* Known(const NodeRef& node) const;
    // The node as the model knows it, its facts read into the model first where they are not
    // and an outline has filled the model before (null otherwise: the callers then ask by single
    // calls).
    const Model::Node* Learn(Context& ctx, const NodeRef& node);
    // The node's name, number of children and role, asked together and kept in fRead; false
    // when that failed (ctx has why).
    bool ReadBasics(Context& ctx, const NodeRef& node);
    // The node's accessible name: from the model where it knows it, else one call (kept in
    // fRead until the tree changes, as the count and children are).
    std::string NameOf(Context& ctx, const NodeRef& node);
    // The number of children (of a list view too: its rows are counted as "Item").
    int32_t ChildCount(Context& ctx, const NodeRef& node);
    // Child `index`: from the model where it knows the children, else one call
    // (GetChildAtIndex). An empty path when there is none.
    NodeRef ChildAt(Context& ctx, const NodeRef& node, int32_t index);
    // The node's states, as the bus gives them (two 32-bit words of bits).
    uint64_t States(Context& ctx, const NodeRef& node);
    bool HasState(Context& ctx, const NodeRef& node, uint32_t state);

    Outcome Resolve(Context& ctx, Message& msg, NodeRef node, Level level);
    // The child a specifier of "Window" or "View" picks: true with *node and *level moved to
    // it, false when out has the refusal or ctx the failure.
    bool PickChild(Context& ctx, NodeRef* node, Level* level, const std::string& name, int32_t kind,
                   const Message& specifier, Outcome* out);
    // The child an index or reverse index picks among `count`, in *at; false when out has the
    // refusal.
    bool PickIndex(const NodeRef& node, Level level, const std::string& name, int32_t kind,
                   const Message& specifier, int64_t count, int64_t* at, Outcome* out);
    // The index of the child named `wanted` in *at (-1: none); false when a call failed.
    bool FindChildNamed(Context& ctx, const NodeRef& node, Level level, const std::string& wanted,
                        int64_t* at);
    // An "Item" by index with a property below it, on a list view or a table: true when
    // answered.
    bool AnswerBelowItem(Context& ctx, Message& msg, const NodeRef& node, Level level, int32_t kind,
                         const Message& specifier, Outcome* out);
    // Answers the property from its entry in BridgeProperties().
    void AnswerProperty(Context& ctx, Message& msg, const NodeRef& node, Level level,
                        const std::string& property, int32_t kind, const Message& specifier,
                        Outcome* out);
    // An item of a list view or table, picked by index or reverse index, and the property below
    // it.
    void AnswerItem(Context& ctx, Message& msg, const NodeRef& node, const NodeFacts& facts,
                    int32_t kind, int32_t index, Outcome* out);

    // Items: rows of a table, else children.
    int32_t ItemCount(Context& ctx, const NodeRef& node, const NodeFacts& facts);
    // The object that stands for a row's cell: the table's cell, else (column 0) the child.
    NodeRef ItemObject(Context& ctx, const NodeRef& node, const NodeFacts& facts, int32_t row,
                       int32_t column);
    // What a cell or item shows (see ShownText in Scripter.cpp).
    std::string ShownText(Context& ctx, const NodeRef& cell, bool parts = true);
    // A row's text: its cells' texts separated by tabs.
    std::string ItemText(Context& ctx, const NodeRef& node, const NodeFacts& facts, int32_t row);
    // A table's row's text (`columns` cells), its cells' calls in flight together.
    std::string TableRowText(Context& ctx, const NodeRef& table, int32_t row, int32_t columns);
    // A row's outline level: 0 at the top.
    int32_t ItemLevel(Context& ctx, const NodeRef& node, const NodeFacts& facts, int32_t row);
    // The first target of the node's relation of `type` (an AtspiRelationType); an empty path
    // for none.
    NodeRef RelationTarget(Context& ctx, const NodeRef& node, uint32_t type);
    // The whole text of a node with the Text interface.
    std::string WholeText(Context& ctx, const NodeRef& node);

    // The answers of the entries of BridgeProperties().
    void AnswerMessenger(PropertyCall& call);
    void AnswerName(PropertyCall& call);
    void AnswerChildCount(PropertyCall& call);
    void AnswerFrame(PropertyCall& call);
    void AnswerHidden(PropertyCall& call);
    void AnswerRole(PropertyCall& call);
    void AnswerStates(PropertyCall& call);
    void AnswerLabel(PropertyCall& call);
    void AnswerEnabled(PropertyCall& call);
    void AnswerFocused(PropertyCall& call);
    void AnswerText(PropertyCall& call);
    void SetText(PropertyCall& call);
    void AnswerValue(PropertyCall& call);
    void AnswerRange(PropertyCall& call);
    void AnswerChoice(PropertyCall& call);
    void AnswerAction(PropertyCall& call);
    void AnswerItems(PropertyCall& call);
    void AnswerSelection(PropertyCall& call);
    void SetSelection(PropertyCall& call, bool rows, bool selection);
    void AnswerOutlineProperty(PropertyCall& call);
    // The refusals the answers share.
    void RefuseCommand(PropertyCall& call);
    void RefuseKind(PropertyCall& call);
    // A property that is only read: a set is refused with the reason `before` the node
    // `after`, any other command is not supported. The node is named only when a set is
    // refused: naming it asks its application.
    void RefuseAllButGet(PropertyCall& call, const std::string& before, const char* after);
    // True when the request was refused for being anything but a get of the node itself.
    bool RefusedUnlessDirectGet(PropertyCall& call, const std::string& before, const char* after);
    // Answers a change the application was asked for: its error, its refusal of `change`, or
    // the plain success.
    void AnswerChange(PropertyCall& call, bool ok, GError* error, const std::string& change);

    void AnswerSuites(Context& ctx, const NodeRef& node, Level level, Outcome* out);
    // The outline of the node (its subtree to a depth), from the model, filled first where it
    // lacks something.
    void AnswerOutline(const NodeRef& node, Level level, const Message& msg, int32_t kind,
                       Outcome* out);
    // The outline itself, from the model once it has been filled.
    Message BuildOutline(const std::string& key, Level level, const OutlineRequest& request);
    // What the suites of `node` depend on, read once and kept until the tree changes. The
    // interfaces cost a call of their own the first time: without `interfaces` they may be left
    // unread (a crawl needs only the role and whether it manages descendants).
    NodeFacts Facts(Context& ctx, const NodeRef& node, Level level, bool interfaces = true);
    // The node's interfaces (Interface bits), read once and kept until the tree changes.
    uint32_t Interfaces(Context& ctx, const NodeRef& node);
    std::string Describe(const NodeRef& node, Level level);

    std::string fBusName;
    std::string fAppName;
    AtspiAccessible* fRoot = nullptr;  // for the proxy's event listener (Root)
    NodeRef fRootRef;
    // Nodes that messengers stand for, by object path.
    std::unordered_map<std::string, NodeRef> fPinned;
    // Facts read so far, by the node's model key; forgotten when the tree changes.
    struct KnownFacts {
        NodeFacts facts;
        bool interfaces = false;  // facts.interfaces has been read
    };
    std::unordered_map<std::string, KnownFacts> fFacts;
    std::unordered_map<std::string, uint32_t> fInterfaces;  // by model key, as fFacts
    // What requests read of nodes the model does not know, forgotten as fFacts is: a path is
    // resolved from the top for every request, and its upper steps are the same each time.
    struct Read {
        std::unordered_map<std::string, std::string> names;  // by model key
        std::unordered_map<std::string, int32_t> counts;     // by model key
        std::unordered_map<std::string, uint32_t> roles;     // by model key
        std::unordered_map<std::string, NodeRef> children;   // by model key and index
    };
    Read fRead;
    bool fStale = false;
    GDBusConnection* fBus = nullptr;
    std::atomic<int64_t>* fProgress = nullptr;
    std::unique_ptr<Calls> fCalls;
    std::unique_ptr<Model> fModel;
};

}  // namespace zyl::atspi
