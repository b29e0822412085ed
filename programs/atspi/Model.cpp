#include "atspi/Model.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_set>

#include <atspi/atspi.h>

#include "atspi/Suites.h"

namespace zyl::atspi {

namespace {

// Calls in flight at once: enough to hide the bus's round trip, few enough that an application
// answering them is not flooded (each is a small request it answers from memory).
constexpr int kMaxInFlight = 64;
// One call's own limit: a stopped application's calls fail after this long; the fill that made
// them has long answered by then, with those nodes marked incomplete.
constexpr int kCallTimeoutMs = 5000;
// How often a fill looks at its clock while it waits for replies.
constexpr guint kTickMs = 10;
// How long the cleanup waits for the cancelled calls' callbacks.
constexpr auto kCancelWait = std::chrono::seconds(1);

constexpr const char* kAccessibleIface = "org.a11y.atspi.Accessible";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kEventObject = "org.a11y.atspi.Event.Object";
constexpr const char* kCache = "org.a11y.atspi.Cache";
constexpr const char* kCachePath = "/org/a11y/atspi/cache";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kRegistryPath = "/org/a11y/atspi/registry";
// A toolkit sends an event only while some listener has registered for it with the registry:
// the model registers the events that keep it true for its application itself. Not through a
// libatspi listener: with its cache switched off, libatspi answers a state change by calling the
// application from inside its own dispatch, which deadlocks; and each event a libatspi listener
// hears costs an object of libatspi's that the proxy does not need.
constexpr const char* kModelEvents[] = {"object:children-changed", "object:property-change",
                                        "object:state-changed"};
constexpr const char* kCollectionIface = "org.a11y.atspi.Collection";
constexpr const char* kApplicationIface = "org.a11y.atspi.Application";
// The toolkits whose windows are listed by one collection call: Firefox's, which keeps in its
// cache only the objects some client has asked for (none at first, every one after a client's
// walk) and answers the collection from the tree it holds. Not the others: a toolkit that walks
// every child to answer it would walk a sheet's billions of cells.
constexpr const char* kCollectingToolkits[] = {"Gecko"};
// A window listed (by the cache or the collection) this shortly before a fill starts is not
// listed again in it: a client that asks again at once for what an outline cut short would
// otherwise have the whole window listed twice.
constexpr auto kListingFresh = std::chrono::milliseconds(100);
// The most objects one collection call may list: no outline lists more.
constexpr gint32 kMaxMatches = 100000;
// The rule that matches every object: no states, attributes, roles or interfaces asked for, each
// set matched "all" (of nothing), not inverted.
constexpr int kMatchAll = 1;
constexpr guint32 kSortCanonical = 1;  // in the order of the tree, parents before children
// An outline this many levels deep or deeper has a window's tree listed by the collection; a
// shallower one reads fewer nodes child by child than the collection would list.
constexpr int kCollectDepth = 4;
// The collected nodes' roles (see SortRoles). The sample read node by node: enough to find the
// roles that make up most of a large tree.
constexpr size_t kRoleSample = 64;
// Fewer collected nodes than this have their roles read node by node: a collection call walks
// the whole window (~5 ms for 8,000 nodes in Firefox), as much as ~125 role calls.
constexpr size_t kRoleSortMin = 256;
// Steps the sample's offset within its stretch (prime: it meets every period of a repeated shape).
constexpr size_t kSampleJitter = 37;
// At most this many collection calls sort roles out; what is left then is read node by node.
constexpr size_t kMaxRoleSorts = 4;
// A role is sorted out when it holds more than a third of the sample's nodes still waiting: each
// node listed costs the application about half a role call, each node left out saves one.
constexpr size_t kSortShare = 3;
// The rule names roles by a bit set of this many 32-bit words: every role there is (0 to 255).
constexpr size_t kRoleWords = 8;
// Match any of the rule's roles.
constexpr int kMatchAny = 2;
// The one signature of the cache's items the bridge reads; older toolkits answer another one,
// which is then ignored (their tree is walked instead).
constexpr const char* kItemsType = "(a((so)(so)(so)iiassusau))";

// The first two words of a state set ('au'): every state there is fits in them.
uint64_t StateBits(GVariant* states)
{
    gsize n = 0;
    const auto* words = static_cast<const guint32*>(g_variant_get_fixed_array(states, &n, 4));
    uint64_t bits = 0;
    for (gsize i = 0; i < n && i < 2; ++i)
        bits |= uint64_t(words[i]) << (32 * i);
    return bits;
}

// The model's keys of the object references in a reply of one a(so) (GetChildren, GetMatches),
// in the reply's order.
std::vector<std::string> ReferenceKeys(GVariant* reply)
{
    GVariant* list = g_variant_get_child_value(reply, 0);
    const gsize n = g_variant_n_children(list);
    std::vector<std::string> keys;
    keys.reserve(n);
    for (gsize i = 0; i < n; ++i) {
        const gchar *bus = nullptr, *path = nullptr;
        g_variant_get_child(list, i, "(&s&o)", &bus, &path);
        keys.push_back(Model::Key(bus, path));
    }
    g_variant_unref(list);
    return keys;
}

bool HasBit(uint64_t bits, AtspiStateType state)
{
    return unsigned(state) < 64 && (bits >> unsigned(state)) & 1u;
}

// A state by the name its change event gives ("manages-descendants"); -1 when unknown.
int StateByName(const std::string& name)
{
    auto* type = static_cast<GEnumClass*>(g_type_class_ref(atspi_state_type_get_type()));
    const GEnumValue* value = g_enum_get_value_by_nick(type, name.c_str());
    const int state = value ? value->value : -1;
    g_type_class_unref(type);
    return state;
}

std::string RoleName(uint32_t role)
{
    gchar* name = atspi_role_get_name(AtspiRole(role));
    std::string s = name ? name : "";
    g_free(name);
    return s;
}

}  // namespace

struct Model::Call {
    Model* model;
    std::string key;
    CallKind kind;
    uint64_t generation;
    uint64_t round = 0;  // the role sort's round, for its calls
};

Model::Model(GDBusConnection* connection, std::string appBus, std::atomic<int64_t>* progress)
    : fConnection(G_DBUS_CONNECTION(g_object_ref(connection))), fAppBus(std::move(appBus)),
      fProgress(progress), fActivity(PeerPid(fConnection, fAppBus)), fCancel(g_cancellable_new())
{
    // Only this application's signals: the others are their own proxies' business.
    fSubscriptions.push_back(g_dbus_connection_signal_subscribe(
        fConnection, fAppBus.c_str(), kEventObject, nullptr, nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &Model::OnSignal, this, nullptr));
    fSubscriptions.push_back(g_dbus_connection_signal_subscribe(
        fConnection, fAppBus.c_str(), kCache, "RemoveAccessible", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &Model::OnSignal, this, nullptr));
    // No reply is waited for: the registry tells the application, which starts sending them.
    for (const char* event : kModelEvents)
        g_dbus_connection_call(
            fConnection, kRegistry, kRegistryPath, kRegistry, "RegisterEvent",
            g_variant_new("(s@ass)", event, g_variant_new_strv(nullptr, 0), fAppBus.c_str()),
            nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, nullptr, nullptr);
}

Model::~Model()
{
    for (guint id : fSubscriptions)
        g_dbus_connection_signal_unsubscribe(fConnection, id);
    for (const char* event : kModelEvents)
        g_dbus_connection_call(fConnection, kRegistry, kRegistryPath, kRegistry, "DeregisterEvent",
                               g_variant_new("(s)", event), nullptr,
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, nullptr,
                               nullptr);
    fQueue.clear();
    g_cancellable_cancel(fCancel);
    // The cancelled calls still call back, with this model as their data.
    GMainContext* context = g_main_context_get_thread_default();
    const auto until = Clock::now() + kCancelWait;
    while (fInFlight > 0 && Clock::now() < until)
        g_main_context_iteration(context, TRUE);
    g_object_unref(fCancel);
    g_object_unref(fConnection);
}

Model::Node& Model::Ensure(const std::string& key, int level)
{
    auto it = fNodes.find(key);
    if (it == fNodes.end()) {
        Node node;
        const size_t space = key.find(' ');
        node.bus = key.substr(0, space);
        node.path = space == std::string::npos ? "" : key.substr(space + 1);
        node.factsGeneration = ++fGeneration;
        node.childrenGeneration = ++fGeneration;
        it = fNodes.emplace(key, std::move(node)).first;
    }
    if (level >= 0)
        it->second.level = level;
    return it->second;
}

const Model::Node* Model::Find(const std::string& key) const
{
    auto it = fNodes.find(key);
    return it == fNodes.end() ? nullptr : &it->second;
}

Model::FillEnd Model::Fill(const std::string& key, int depth, size_t limit, Clock::duration stall,
                           Clock::time_point until)
{
    ++fFill;
    fWantedNow = 0;
    fWantLimit = limit;
    fLastReply = Clock::now();
    fFillStart = fLastReply;
    fActivity.Mark();
    if (!fPrimed)
        Prime(stall, until);
    if (fNodes.find(key) == fNodes.end())
        return FillEnd::kComplete;  // gone while the cache was read
    Want(key, depth);
    Pump();
    return Wait(stall, until);
}

Model::FillEnd Model::Wait(Clock::duration stall, Clock::time_point until)
{
    GMainContext* context = g_main_context_get_thread_default();
    GSource* tick = g_timeout_source_new(kTickMs);
    g_source_set_callback(
        tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(tick, context);
    FillEnd end = FillEnd::kComplete;
    while (fInFlight > 0 || !fQueue.empty()) {
        const auto now = Clock::now();
        if (now - fLastReply >= stall) {
            if (!fActivity.AtWork()) {
                end = FillEnd::kStalled;
                break;
            }
            // Busy with what it was asked (a large reply): progress, for the deadline too.
            fLastReply = now;
            if (fProgress)
                fProgress->store(now.time_since_epoch().count());
        }
        if (now >= until) {
            end = FillEnd::kOutOfTime;
            break;
        }
        g_main_context_iteration(context, TRUE);
    }
    g_source_destroy(tick);
    g_source_unref(tick);
    return end;
}

void Model::Prime(Clock::duration stall, Clock::time_point until)
{
    fPrimed = true;
    // The application's own facts first: it answers in order, so they come before the cache,
    // which may take a while, and an outline cut short by its time still has its top.
    const std::string root = KeyOf(kRootPath);
    (void)Ensure(root, 0);
    Want(root, 0);
    Queue(root, CallKind::kToolkit);
    Pump();
    auto* call = new Call{this, "", CallKind::kItems, 0};
    ++fInFlight;
    g_dbus_connection_call(fConnection, fAppBus.c_str(), kCachePath, kCache, "GetItems", nullptr,
                           nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, fCancel,
                           &Model::OnReply, call);
    // The cache is all or nothing: a stalled application is walked (and marked) instead.
    (void)Wait(stall, until);
}

void Model::ItemsArrived(GVariant* value)
{
    if (!g_variant_is_of_type(value, G_VARIANT_TYPE(kItemsType)))
        return;
    fGetAll = true;
    struct Place {
        int32_t index;
        std::string key;
    };
    std::map<std::string, std::vector<Place>> byParent;
    std::vector<std::string> windows;  // those to be collected
    GVariant* items = g_variant_get_child_value(value, 0);
    const gsize n = g_variant_n_children(items);
    for (gsize i = 0; i < n; ++i) {
        GVariant* item = g_variant_get_child_value(items, i);
        const gchar *bus = nullptr, *path = nullptr, *pbus = nullptr, *ppath = nullptr;
        g_variant_get_child(item, 0, "(&s&o)", &bus, &path);
        g_variant_get_child(item, 2, "(&s&o)", &pbus, &ppath);
        gint32 index = 0, count = 0;
        g_variant_get_child(item, 3, "i", &index);
        g_variant_get_child(item, 4, "i", &count);
        const gchar* name = nullptr;
        g_variant_get_child(item, 6, "&s", &name);
        guint32 role = 0;
        g_variant_get_child(item, 7, "u", &role);
        GVariant* states = g_variant_get_child_value(item, 9);
        const std::string key = Key(bus, path);
        GVariant* ifaces = g_variant_get_child_value(item, 5);
        bool collection = false;
        for (gsize k = 0, m = g_variant_n_children(ifaces); k < m && !collection; ++k) {
            const gchar* iface = nullptr;
            g_variant_get_child(ifaces, k, "&s", &iface);
            collection = iface && std::strcmp(iface, kCollectionIface) == 0;
        }
        g_variant_unref(ifaces);
        Node& node = Ensure(key, -1);
        // A count of -1: the toolkit keeps no children for it in the cache (GTK 3's menus);
        // such a node is read from the bus like any other.
        // The application itself is read from the bus: GTK 4 counts no children for it here.
        const bool root = std::string(path) == kRootPath;
        if (!node.factsKnown && node.factsPending == 0 && count >= 0 && !root) {
            node.name = name ? name : "";
            node.role = role;
            node.childCount = count;
            node.states = StateBits(states);
            node.statesKnown = true;
            node.managesDescendants = HasBit(node.states, ATSPI_STATE_MANAGES_DESCENDANTS);
            node.factsKnown = true;
            node.stateAsked = true;
            // Only a window (a child of the application) is collected.
            node.collect = collection && count > 0 && ppath && std::string(ppath) == kRootPath;
            if (node.collect)
                windows.push_back(key);
        }
        g_variant_unref(states);
        if (ppath && *ppath) {
            byParent[Key(pbus, ppath)].push_back({index, key});
            if (node.parent.empty())
                node.parent = Key(pbus, ppath);
        }
        g_variant_unref(item);
    }
    g_variant_unref(items);
    // A parent's children count as read only when the cache holds every one of them, in order:
    // some toolkits leave nodes out of it.
    for (auto& [parentKey, places] : byParent) {
        auto it = fNodes.find(parentKey);
        if (it == fNodes.end() || !it->second.factsKnown || it->second.childrenKnown)
            continue;
        Node& parent = it->second;
        if (int32_t(places.size()) > parent.childCount) {
            // More children name it as parent than it counts: its own entry is not to be
            // trusted, it is read from the bus.
            ForgetFacts(parent);
            continue;
        }
        std::sort(places.begin(), places.end(),
                  [](const Place& a, const Place& b) { return a.index < b.index; });
        bool whole = int32_t(places.size()) == parent.childCount;
        for (size_t i = 0; whole && i < places.size(); ++i)
            whole = places[i].index == int32_t(i);
        if (!whole)
            continue;
        parent.children.clear();
        for (const Place& p : places) {
            parent.children.push_back(p.key);
            fNodes[p.key].parent = parentKey;
        }
        parent.childrenKnown = true;
    }
    // A window whose whole tree the cache held has just been listed as the collection would.
    for (const std::string& window : windows) {
        bool whole = true;
        std::vector<const std::string*> stack{&window};
        size_t steps = 0;  // lists that name a node twice cannot make it go round for ever
        while (whole && !stack.empty() && ++steps <= fNodes.size()) {
            const Node* n = Find(*stack.back());
            stack.pop_back();
            whole = n && n->factsKnown && (ShownCount(*n) <= 0 || n->childrenKnown);
            if (whole && ShownCount(*n) > 0) {
                for (const std::string& child : n->children)
                    stack.push_back(&child);
            }
        }
        if (whole && stack.empty())
            fListedAt[window] = Clock::now();
    }
}

void Model::Want(const std::string& key, int depth)
{
    auto it = fNodes.find(key);
    if (it == fNodes.end())
        return;
    Node& node = it->second;
    if (node.seenFill != fFill) {
        node.seenFill = fFill;
        node.wanted = depth;
        if (++fWantedNow > fWantLimit)
            return;
    } else if (depth > node.wanted) {
        node.wanted = depth;
    }
    if (!node.factsKnown) {
        if (node.factsPending == 0 && node.factsFailed != fFill) {
            node.stateAsked = false;
            if (fGetAll) {
                node.factsPending = 2;
                Queue(key, CallKind::kAll);
            } else {
                node.factsPending = 3;
                Queue(key, CallKind::kName);
                Queue(key, CallKind::kChildCount);
            }
            Queue(key, CallKind::kRole);
        }
        return;
    }
    if (depth <= 0 || ShownCount(node) <= 0)
        return;
    // A window whose tree is wanted deep is listed by one collection call in each fill, whatever
    // of it the cache or an earlier fill holds: the list also shows what has gone without an
    // event (Firefox announces no tab it closes). One call at a time, its answer kept until its
    // facts are read.
    auto listed = fListedAt.find(key);
    const bool fresh = listed != fListedAt.end() && listed->second + kListingFresh >= fFillStart;
    if (node.collect && fCollectWindows && depth >= kCollectDepth && fCollecting.empty() &&
        node.collectedFill != fFill && !fresh) {
        node.collectedFill = fFill;
        fCollecting = key;
        Queue(key, CallKind::kMatches);
        return;
    }
    if (fCollecting == key)
        return;  // its tree comes with the collection
    if (!node.childrenKnown) {
        if (!node.childrenPending && node.childrenFailed != fFill) {
            node.childrenPending = true;
            Queue(key, CallKind::kChildren);
        }
        return;
    }
    // Copied: a reply arriving inside the recursion cannot, but an event could, change the list.
    const std::vector<std::string> children = node.children;
    const int level = node.level;
    for (const std::string& child : children) {
        auto c = fNodes.find(child);
        if (c == fNodes.end())
            continue;
        if (level >= 0)
            c->second.level = level + 1;
        c->second.parent = key;
        Want(child, depth - 1);
    }
}

void Model::Queue(const std::string& key, CallKind kind)
{
    fQueue.push_back({key, kind});
}

void Model::Pump()
{
    while (fInFlight < kMaxInFlight && !fQueue.empty()) {
        Queued next = std::move(fQueue.front());
        fQueue.pop_front();
        Issue(next);
    }
}

void Model::Issue(const Queued& queued)
{
    auto it = fNodes.find(queued.key);
    if (it == fNodes.end()) {
        // Gone before it was asked: the role sort does not wait for it.
        if (queued.kind == CallKind::kSampleRole && fSampleLeft > 0)
            SampleArrived(0, false);
        else if (queued.kind == CallKind::kRoleMatches)
            RoleMatchesArrived(nullptr);
        return;
    }
    Node& node = it->second;
    const bool children = queued.kind == CallKind::kChildren || queued.kind == CallKind::kMatches;
    auto* call = new Call{this, queued.key, queued.kind,
                          children ? node.childrenGeneration : node.factsGeneration, fRoleRound};
    const char* iface = kAccessibleIface;
    const char* method = nullptr;
    GVariant* args = nullptr;
    switch (queued.kind) {
    case CallKind::kAll:
        iface = kProperties;
        method = "GetAll";
        args = g_variant_new("(s)", kAccessibleIface);
        break;
    case CallKind::kName:
        iface = kProperties;
        method = "Get";
        args = g_variant_new("(ss)", kAccessibleIface, "Name");
        break;
    case CallKind::kChildCount:
        iface = kProperties;
        method = "Get";
        args = g_variant_new("(ss)", kAccessibleIface, "ChildCount");
        break;
    case CallKind::kRole:
    case CallKind::kSampleRole:
        method = "GetRole";
        break;
    case CallKind::kState:
        method = "GetState";
        break;
    case CallKind::kChildren:
        method = "GetChildren";
        break;
    case CallKind::kToolkit:
        iface = kProperties;
        method = "Get";
        args = g_variant_new("(ss)", kApplicationIface, "ToolkitName");
        break;
    case CallKind::kMatches:
        iface = kCollectionIface;
        method = "GetMatches";
        args = g_variant_new("((aiia{ss}iaiiasib)uib)", nullptr, kMatchAll, nullptr, kMatchAll,
                             nullptr, kMatchAll, nullptr, kMatchAll, FALSE, kSortCanonical,
                             kMaxMatches, TRUE);
        break;
    case CallKind::kRoleMatches: {
        // Every role but those sorted out so far.
        gint32 words[kRoleWords];
        std::memset(words, 0xff, sizeof words);
        for (uint32_t role : fSorted) {
            if (role < 32 * kRoleWords)
                words[role / 32] &= gint32(~(1u << (role % 32)));
        }
        iface = kCollectionIface;
        method = "GetMatches";
        args = g_variant_new(
            "((aiia{ss}i@aiiasib)uib)", nullptr, kMatchAll, nullptr, kMatchAll,
            g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, words, kRoleWords, sizeof(gint32)),
            kMatchAny, nullptr, kMatchAll, FALSE, kSortCanonical, kMaxMatches, TRUE);
        break;
    }
    case CallKind::kItems:
        break;
    }
    ++fInFlight;
    g_dbus_connection_call(fConnection, node.bus.c_str(), node.path.c_str(), iface, method, args,
                           nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, fCancel,
                           &Model::OnReply, call);
}

void Model::OnReply(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* call = static_cast<Call*>(data);
    GError* error = nullptr;
    GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    call->model->Reply(call, value, error);
    if (value)
        g_variant_unref(value);
    if (error)
        g_error_free(error);
    delete call;
}

void Model::Reply(Call* call, GVariant* value, GError* error)
{
    --fInFlight;
    const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (cancelled)
        return;
    const auto now = Clock::now();
    // A reply that failed in time is progress as well; one that timed out is not.
    if (!(error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))) {
        fLastReply = now;
        if (fProgress)
            fProgress->store(now.time_since_epoch().count());
    }
    if (call->kind == CallKind::kRoleMatches) {
        // Whatever became of the window meanwhile: the nodes waiting for their roles are not
        // linked below it yet, and the collection is done only once they have them.
        if (call->round == fRoleRound)
            RoleMatchesArrived(value);
        Pump();
        return;
    }
    if (call->kind == CallKind::kItems) {
        if (value)
            ItemsArrived(value);
        Pump();
        return;
    }
    auto it = fNodes.find(call->key);
    if (it != fNodes.end()) {
        Node& node = it->second;
        if (call->kind == CallKind::kToolkit) {
            GVariant* boxed = nullptr;
            if (value && g_variant_is_of_type(value, G_VARIANT_TYPE("(v)")))
                g_variant_get(value, "(v)", &boxed);
            if (boxed && g_variant_is_of_type(boxed, G_VARIANT_TYPE_STRING)) {
                const std::string toolkit = g_variant_get_string(boxed, nullptr);
                for (const char* known : kCollectingToolkits)
                    fCollectWindows = fCollectWindows || toolkit == known;
                // They answer GetAll with the current properties (see fGetAll).
                fGetAll = fGetAll || fCollectWindows;
            }
            if (boxed)
                g_variant_unref(boxed);
        } else if (call->kind == CallKind::kMatches) {
            if (call->generation == node.childrenGeneration && value &&
                g_variant_is_of_type(value, G_VARIANT_TYPE("(a(so))"))) {
                MatchesArrived(call->key, value);
            } else {
                // Refused, failed or overtaken by a change: read child by child (and, when
                // refused, from now on).
                if (call->generation == node.childrenGeneration)
                    node.collect = false;
                fCollecting.clear();
                Want(call->key, node.wanted);
            }
        } else if (call->kind == CallKind::kChildren) {
            if (call->generation == node.childrenGeneration) {
                node.childrenPending = false;
                if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE("(a(so))"))) {
                    node.childrenFailed = fFill;
                } else {
                    std::vector<std::string> keys = ReferenceKeys(value);
                    const std::string key = call->key;
                    // Children of an older list that are no longer in it go, with their trees.
                    std::vector<std::string> before;
                    before.swap(node.children);
                    if (!before.empty()) {
                        const std::unordered_set<std::string> now(keys.begin(), keys.end());
                        for (const std::string& k : before) {
                            auto c = fNodes.find(k);
                            if (!now.count(k) && c != fNodes.end() && c->second.parent == key) {
                                DropChildren(c->second);
                                Erase(k);
                            }
                        }
                    }
                    const int level = node.level;
                    for (const std::string& k : keys) {
                        const bool known = fNodes.count(k) != 0;
                        Node& child = Ensure(k, level >= 0 ? level + 1 : -1);
                        child.parent = key;
                        // A new window of a collecting toolkit is listed by the collection until
                        // it refuses (the cache, which would tell, is not read there).
                        if (!known && fCollectWindows && level == 0)
                            child.collect = true;
                    }
                    Node& again = fNodes.at(key);  // Ensure may have moved it
                    again.children = std::move(keys);
                    // The list is the truth now: the count read before may be older.
                    again.childCount = int32_t(again.children.size());
                    again.childrenKnown = true;
                    Want(key, again.wanted);
                }
            }
        } else if (call->kind == CallKind::kAll && call->generation == node.factsGeneration &&
                   node.factsPending > 0) {
            const gchar* name = nullptr;
            gint32 count = 0;
            GVariant* all = value && g_variant_is_of_type(value, G_VARIANT_TYPE("(a{sv})"))
                                ? g_variant_get_child_value(value, 0)
                                : nullptr;
            const bool ok = all && g_variant_lookup(all, "Name", "&s", &name) &&
                            g_variant_lookup(all, "ChildCount", "i", &count);
            if (ok) {
                node.name = name ? name : "";
                node.childCount = count;
                const gchar *pbus = nullptr, *ppath = nullptr;
                if (node.collected && g_variant_lookup(all, "Parent", "(&s&o)", &pbus, &ppath))
                    node.parent = Key(pbus, ppath);
            }
            if (all)
                g_variant_unref(all);
            // Anything but a time-out is taken as a toolkit that does not answer GetAll (Qt 5
            // refuses it, even on objects it has); an object that has gone fails the calls
            // that replace it.
            const bool refused =
                !ok && !(error && (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
                                   g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
                                   g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY)));
            if (refused && fGetAll) {
                // Asked one by one from now on, this node's too.
                fGetAll = false;
                ++node.factsPending;
                Queue(call->key, CallKind::kName);
                Queue(call->key, CallKind::kChildCount);
            } else {
                if (!ok)
                    node.factsFailed = fFill;
                if (--node.factsPending == 0 && node.factsFailed != fFill)
                    FactsArrived(node);
                CollectedSettled(node);
            }
        } else if (call->generation == node.factsGeneration && node.factsPending > 0) {
            GVariant* inner = nullptr;
            if (value && g_variant_n_children(value) == 1)
                inner = g_variant_get_child_value(value, 0);
            if (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
                GVariant* boxed = g_variant_get_variant(inner);
                g_variant_unref(inner);
                inner = boxed;
            }
            bool ok = inner != nullptr;
            switch (call->kind) {
            case CallKind::kName:
                ok = ok && g_variant_is_of_type(inner, G_VARIANT_TYPE_STRING);
                if (ok)
                    node.name = g_variant_get_string(inner, nullptr);
                break;
            case CallKind::kChildCount:
                ok = ok && g_variant_is_of_type(inner, G_VARIANT_TYPE_INT32);
                if (ok)
                    node.childCount = g_variant_get_int32(inner);
                break;
            case CallKind::kRole:
            case CallKind::kSampleRole:
                ok = ok && g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32);
                if (ok)
                    node.role = g_variant_get_uint32(inner);
                break;
            case CallKind::kState:
                ok = ok && g_variant_is_of_type(inner, G_VARIANT_TYPE("au"));
                if (ok) {
                    node.states = StateBits(inner);
                    node.statesKnown = true;
                    node.managesDescendants = HasBit(node.states, ATSPI_STATE_MANAGES_DESCENDANTS);
                }
                break;
            default:
                break;
            }
            if (inner)
                g_variant_unref(inner);
            if (!ok)
                node.factsFailed = fFill;
            if (--node.factsPending == 0 && node.factsFailed != fFill)
                FactsArrived(node);
            CollectedSettled(node);
        }
    }
    // The sample counts whatever became of its node meanwhile: the others wait for it.
    if (call->kind == CallKind::kSampleRole && call->round == fRoleRound && fSampleLeft > 0) {
        guint32 role = 0;
        const bool ok = value && g_variant_is_of_type(value, G_VARIANT_TYPE("(u)"));
        if (ok)
            g_variant_get(value, "(u)", &role);
        SampleArrived(role, ok);
    }
    Pump();
}

void Model::MatchesArrived(const std::string& key, GVariant* value)
{
    std::vector<std::string> listed = ReferenceKeys(value);
    fCollected.clear();
    fCollected.reserve(listed.size());
    fCollectedLeft = 0;
    std::unordered_set<std::string> seen;
    std::vector<std::string> roles;  // the nodes whose roles are to be read
    for (std::string& k : listed) {
        if (k == key || !seen.insert(k).second)
            continue;  // the node itself, or one an application lists twice
        Node& node = Ensure(k, -1);
        if (!node.factsKnown && node.factsPending == 0) {
            node.collected = true;
            node.stateAsked = false;
            node.factsPending = 2;
            Queue(k, CallKind::kAll);
            roles.push_back(k);
            ++fCollectedLeft;
        }
        fCollected.push_back(std::move(k));
    }
    SortRoles(std::move(roles));
    fCollectedAt = Clock::now();
    // What the model holds below the node that the application no longer lists has gone.
    fListed.clear();
    std::vector<std::string> stack{key}, gone;
    while (!stack.empty()) {
        auto it = fNodes.find(stack.back());
        stack.pop_back();
        if (it == fNodes.end() || !it->second.childrenKnown)
            continue;
        for (const std::string& child : it->second.children) {
            if (!fListed.insert(child).second)
                continue;
            if (seen.count(child))
                stack.push_back(child);
            else
                gone.push_back(child);
        }
    }
    for (const std::string& k : gone)
        DropNode(k);
    if (fCollectedLeft == 0)
        LinkCollected();
}

void Model::SortRoles(std::vector<std::string> keys)
{
    ++fRoleRound;
    fSample.clear();
    fSorted.clear();
    fRoleWaiting.clear();
    fSampleLeft = 0;
    if (keys.size() < kRoleSortMin) {
        for (const std::string& k : keys)
            Queue(k, CallKind::kRole);
        return;
    }
    // The sample is spread over the whole list (a page's parts differ), one node in each of
    // kRoleSample stretches at an offset that varies from stretch to stretch (a table repeats
    // its rows' shape, which a fixed stride could always meet at the same place). It is asked
    // first: the collection calls it leads to then go out while the other facts are read.
    const size_t step = keys.size() / kRoleSample;
    std::vector<bool> sample(keys.size(), false);
    for (size_t stretch = 0; stretch < kRoleSample; ++stretch)
        sample[stretch * step + (stretch * kSampleJitter) % step] = true;
    for (size_t i = 0; i < keys.size(); ++i) {
        auto it = fNodes.find(keys[i]);
        if (it == fNodes.end())
            continue;
        if (sample[i]) {
            fQueue.push_front({keys[i], CallKind::kSampleRole});
            ++fSampleLeft;
        } else {
            fRoleWaiting.emplace_back(keys[i], it->second.factsGeneration);
        }
    }
}

void Model::SampleArrived(uint32_t role, bool ok)
{
    if (ok)
        fSample.push_back(role);
    if (--fSampleLeft == 0)
        NextRoleMatch();
}

void Model::NextRoleMatch()
{
    if (fRoleWaiting.empty())
        return;
    // The sample's most common role among those not sorted out yet.
    std::map<uint32_t, size_t> counts;
    size_t left = 0;
    for (uint32_t role : fSample) {
        if (std::find(fSorted.begin(), fSorted.end(), role) != fSorted.end())
            continue;
        ++counts[role];
        ++left;
    }
    uint32_t common = 0;
    size_t most = 0;
    for (const auto& [role, count] : counts) {
        if (count > most) {
            common = role;
            most = count;
        }
    }
    const auto at = fNodes.find(fCollecting);
    if (fSorted.size() < kMaxRoleSorts && most > 0 && most * kSortShare > left &&
        at != fNodes.end()) {
        fSorted.push_back(common);
        // Ahead of the facts still queued: the roles it settles are then known early.
        fQueue.push_front({fCollecting, CallKind::kRoleMatches});
        return;
    }
    std::vector<std::pair<std::string, uint64_t>> rest;
    rest.swap(fRoleWaiting);
    for (const auto& [k, generation] : rest) {
        auto it = fNodes.find(k);
        if (it != fNodes.end() && it->second.factsGeneration == generation)
            Queue(k, CallKind::kRole);
    }
}

void Model::RoleMatchesArrived(GVariant* value)
{
    if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE("(a(so))"))) {
        fSorted.clear();
        fSorted.resize(kMaxRoleSorts);  // no more collection calls: the rest node by node
        NextRoleMatch();
        return;
    }
    std::vector<std::string> listed = ReferenceKeys(value);
    const std::unordered_set<std::string> other(std::make_move_iterator(listed.begin()),
                                                std::make_move_iterator(listed.end()));
    // Each waiting node the collection left out has the role just sorted out.
    const uint32_t role = fSorted.back();
    std::vector<std::pair<std::string, uint64_t>> waiting;
    waiting.swap(fRoleWaiting);
    std::vector<std::pair<std::string, uint64_t>> settled;
    for (auto& entry : waiting)
        (other.count(entry.first) ? fRoleWaiting : settled).push_back(std::move(entry));
    for (const auto& [k, generation] : settled) {
        auto it = fNodes.find(k);
        if (it != fNodes.end() && it->second.factsGeneration == generation &&
            it->second.factsPending > 0)
            SettleRole(it->second, role);
    }
    NextRoleMatch();
}

void Model::SettleRole(Node& node, uint32_t role)
{
    node.role = role;
    if (--node.factsPending == 0 && node.factsFailed != fFill)
        FactsArrived(node);
    CollectedSettled(node);
}

void Model::CollectedSettled(Node& node)
{
    if (!node.collected || node.factsPending > 0)
        return;
    node.collected = false;
    if (fCollectedLeft > 0 && --fCollectedLeft == 0)
        LinkCollected();
}

void Model::LinkCollected()
{
    const std::string top = fCollecting;
    std::vector<std::string> collected;
    collected.swap(fCollected);
    fCollecting.clear();
    auto t = fNodes.find(top);
    if (t == fNodes.end())
        return;  // gone meanwhile
    fListedAt[top] = fCollectedAt;
    // Each parent's children as the collection lists them, in its order. A node new to a
    // parent whose list the model holds (added without an event) has that list read again.
    std::unordered_set<std::string> listed;
    listed.swap(fListed);
    std::unordered_map<std::string, std::vector<std::string>> lists;
    for (const std::string& k : collected) {
        auto it = fNodes.find(k);
        if (it == fNodes.end() || !it->second.factsKnown || it->second.parent.empty())
            continue;
        lists[it->second.parent].push_back(k);
        auto p = fNodes.find(it->second.parent);
        if (!listed.count(k) && p != fNodes.end() && p->second.childrenKnown)
            Relist(p->second);
    }
    for (auto& [parentKey, children] : lists) {
        auto p = fNodes.find(parentKey);
        if (p == fNodes.end())
            continue;
        Node& parent = p->second;
        // Only a whole list is taken; a parent whose list is short, or is being read or known
        // otherwise, is left as it is.
        if (!parent.factsKnown || parent.childrenKnown || parent.childrenPending ||
            int32_t(children.size()) != parent.childCount)
            continue;
        parent.children = std::move(children);
        parent.childrenKnown = true;
    }
    Want(top, t->second.wanted);
}

void Model::FactsArrived(Node& node)
{
    // Only roles that may manage their descendants need their states read; the rest are known.
    if (!node.stateAsked && node.childCount > 0 && MayManageDescendants(RoleName(node.role))) {
        node.stateAsked = true;
        node.factsPending = 1;
        Queue(Key(node.bus, node.path), CallKind::kState);
        return;
    }
    node.factsKnown = true;
    Want(Key(node.bus, node.path), node.wanted);
}

void Model::OnSignal(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                     const gchar* member, GVariant* parameters, gpointer data)
{
    static_cast<Model*>(data)->Signal(path ? path : "", member ? member : "", parameters);
}

void Model::Signal(const std::string& path, const std::string& member, GVariant* parameters)
{
    if (member == "RemoveAccessible") {
        if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("((so))"))) {
            const gchar *bus = nullptr, *object = nullptr;
            g_variant_get(parameters, "((&s&o))", &bus, &object);
            DropNode(Key(bus, object));
        }
        if (fChanged)
            fChanged();
        return;
    }
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(siiva{sv})")))
        return;
    const gchar* detail = nullptr;
    gint32 detail1 = 0, detail2 = 0;
    GVariant* any = nullptr;
    g_variant_get_child(parameters, 0, "&s", &detail);
    g_variant_get_child(parameters, 1, "i", &detail1);
    g_variant_get_child(parameters, 2, "i", &detail2);
    g_variant_get_child(parameters, 3, "v", &any);
    const std::string what = detail ? detail : "";
    const std::string key = KeyOf(path);
    auto it = fNodes.find(key);
    bool changed = true;
    if (member == "ChildrenChanged") {
        if (it != fNodes.end()) {
            Node& node = it->second;
            // One child added or removed at a known place: the rest stays as it was read.
            const bool add = what.rfind("add", 0) == 0;
            const bool remove = what.rfind("remove", 0) == 0;
            std::string child;
            if (any && g_variant_is_of_type(any, G_VARIANT_TYPE("(so)"))) {
                const gchar *bus = nullptr, *object = nullptr;
                g_variant_get(any, "(&s&o)", &bus, &object);
                child = Key(bus, object);
            }
            const auto at = size_t(detail1);
            // A reply to a call made before the change would undo it.
            node.childrenGeneration = ++fGeneration;
            node.childrenPending = false;
            if (add && !child.empty() && fNodes.find(child) != fNodes.end())
                DropNode(child);  // it moves here: what was known of it is out of date
            Node& now = fNodes.at(key);
            if (now.childrenKnown && remove && detail1 >= 0 && at < now.children.size() &&
                now.children[at] == child) {
                DropNode(child);  // takes it out of this node's children too
            } else if (now.childrenKnown && remove && !child.empty() &&
                       fNodes.find(child) == fNodes.end() &&
                       std::find(now.children.begin(), now.children.end(), child) ==
                           now.children.end()) {
                // Already gone with its RemoveAccessible.
            } else {
                // An addition, or a change it cannot place: the list is read again, keeping
                // what is known of the children still in it. Not inserted from the event:
                // Firefox announces the tabs it adds but not the ones it takes away.
                Relist(now);
            }
        }
    } else if (member == "PropertyChange") {
        if (it != fNodes.end()) {
            Node& node = it->second;
            GVariant* inner = any && g_variant_is_of_type(any, G_VARIANT_TYPE_VARIANT)
                                  ? g_variant_get_variant(any)
                                  : (any ? g_variant_ref(any) : nullptr);
            if (what == "accessible-name" && inner &&
                g_variant_is_of_type(inner, G_VARIANT_TYPE_STRING)) {
                node.name = g_variant_get_string(inner, nullptr);
            } else if (what == "accessible-role" || what == "accessible-name") {
                ForgetFacts(node);
            } else if (what == "accessible-parent") {
                // Its place in the lists of children is the parents' children-changed events'
                // business (a node just added announces its new parent too): only the link
                // changes, and nothing below it.
                if (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE("(so)"))) {
                    const gchar *bus = nullptr, *object = nullptr;
                    g_variant_get(inner, "(&s&o)", &bus, &object);
                    node.parent = Key(bus, object);
                }
                changed = false;
            } else {
                // Description and the rest: the model holds none of them.
                changed = what == "accessible-description";
            }
            if (inner)
                g_variant_unref(inner);
        }
    } else if (member == "StateChanged") {
        if (it != fNodes.end()) {
            Node& node = it->second;
            const int state = StateByName(what);
            if (node.statesKnown && state >= 0 && state < 64) {
                const uint64_t bit = uint64_t(1) << unsigned(state);
                node.states = detail1 != 0 ? node.states | bit : node.states & ~bit;
            }
            if (what == "manages-descendants") {
                // Whether its children are shown depends on it: they are read again, with it.
                DropChildren(node);
                ForgetFacts(fNodes.at(key));
            } else if (what == "defunct" && detail1 != 0) {
                DropNode(key);
            }
        }
    } else {
        changed = false;
    }
    if (any)
        g_variant_unref(any);
    (void)detail2;
    if (changed && fChanged)
        fChanged();
}

void Model::DropChildren(Node& node)
{
    std::vector<std::string> children;
    children.swap(node.children);
    node.childrenKnown = false;
    node.childrenPending = false;
    node.childrenGeneration = ++fGeneration;
    for (const std::string& child : children) {
        auto it = fNodes.find(child);
        if (it == fNodes.end())
            continue;
        DropChildren(it->second);
        Erase(child);
    }
}

void Model::DropNode(const std::string& key)
{
    auto it = fNodes.find(key);
    if (it == fNodes.end())
        return;
    const std::string parent = it->second.parent;
    DropChildren(it->second);
    Erase(key);
    auto p = fNodes.find(parent);
    if (p != fNodes.end()) {
        // Out of its parent's list, also of one that is being read again.
        std::vector<std::string>& list = p->second.children;
        auto at = std::find(list.begin(), list.end(), key);
        if (at != list.end()) {
            list.erase(at);
            if (p->second.childrenKnown)
                p->second.childCount = int32_t(list.size());
        } else if (p->second.childrenKnown) {
            DropChildren(p->second);
        }
    }
}

void Model::ForgetFacts(Node& node)
{
    node.factsKnown = false;
    node.factsPending = 0;
    node.stateAsked = false;
    node.factsGeneration = ++fGeneration;
    CollectedSettled(node);  // the replies awaited will be dropped
}

void Model::Relist(Node& node)
{
    node.childrenKnown = false;
    node.childrenPending = false;
    node.childrenGeneration = ++fGeneration;
    ForgetFacts(node);  // its count too
}

void Model::Erase(const std::string& key)
{
    auto it = fNodes.find(key);
    if (it == fNodes.end())
        return;
    const bool awaited = it->second.collected;
    fNodes.erase(it);
    fListedAt.erase(key);
    // The collection waits for no node that has gone.
    if (awaited && fCollectedLeft > 0 && --fCollectedLeft == 0)
        LinkCollected();
}

}  // namespace zyl::atspi
