#include "atspi/Scripter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <unordered_set>

#include <atspi/atspi.h>

#include "atspi/Numbers.h"
#include "messaging/Codes.h"
#include "messaging/Outline.h"
#include "messaging/ScriptingText.h"

namespace zyl::atspi {

namespace {

// How many outline nodes are built between two notes to the deadline watch that the proxy is
// at work, not waiting for the application.
constexpr int32_t kProgressEvery = 1024;

// The most items one list-view answer walks for a name or a row's text: a row is read cell by
// cell, and a table of thousands of columns must not hold the worker for seconds.
constexpr int kMaxColumnsRead = 64;

const char* Or(const char* text, const char* fallback)
{
    return text ? text : fallback;
}

// Takes ownership of a string libatspi returns.
std::string Take(gchar* text)
{
    std::string s = text ? text : "";
    g_free(text);
    return s;
}

// An owned reference to a libatspi object, released at scope end.
template <class T>
class Owned {
public:
    explicit Owned(T* object = nullptr) : fObject(object) {}
    ~Owned()
    {
        if (fObject)
            g_object_unref(fObject);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    T* get() const { return fObject; }
    explicit operator bool() const { return fObject != nullptr; }

private:
    T* fObject;
};

const char* PathOf(AtspiAccessible* node)
{
    return Or(ATSPI_OBJECT(node)->path, "");
}

std::string RoleNameOf(uint32_t role)
{
    return Take(atspi_role_get_name(AtspiRole(role)));
}

std::string Quote(const std::string& s)
{
    return "\"" + s + "\"";
}

// The platform's own words for codes and kinds, so that the bridge's refusals read as the
// platform's do.
using internal::CodeText;
using internal::SpecifierKindText;

Message Result()
{
    return Message(kReply);
}

Message Failure(status_t error, const std::string& text)
{
    Message reply(kMessageNotUnderstood);
    // Fields of a fresh message fail only for want of memory; the refusal goes out regardless.
    (void)reply.AddInt32(kErrorField, error);
    (void)reply.AddString(kMessageField, text);
    return reply;
}

std::string StateNames(AtspiStateSet* set)
{
    std::string names;
    GArray* states = atspi_state_set_get_states(set);
    GEnumClass* type = static_cast<GEnumClass*>(g_type_class_ref(atspi_state_type_get_type()));
    for (guint i = 0; states && i < states->len; ++i) {
        GEnumValue* value = g_enum_get_value(type, g_array_index(states, AtspiStateType, i));
        if (!value)
            continue;
        if (!names.empty())
            names += ' ';
        names += value->value_nick;
    }
    g_type_class_unref(type);
    if (states)
        g_array_free(states, TRUE);
    return names;
}

bool HasState(AtspiAccessible* node, AtspiStateType state)
{
    AtspiStateSet* set = atspi_accessible_get_state_set(node);
    if (!set)
        return false;
    const bool has = atspi_state_set_contains(set, state);
    g_object_unref(set);
    return has;
}

}  // namespace

// The state of one answer: the first bus failure, which ends it.
struct Scripter::Context {
    status_t status = kOk;
    std::string detail;

    bool Ok() const { return status == kOk; }
    // True when `error` is set: records it (a call that got no answer in time, or one whose
    // object is no longer there) and frees it.
    bool Failed(GError* error)
    {
        if (!error)
            return false;
        if (status == kOk) {
            // libatspi gives every failed bus call the same domain and code, which it does not
            // publish; only the bus's own text tells a call that got no answer in time.
            const char* m = Or(error->message, "");
            const bool late = std::strstr(m, "NoReply") || std::strstr(m, "Timeout") ||
                              std::strstr(m, "timed out") ||
                              std::strstr(m, "did not receive a reply") ||
                              std::strstr(m, "Did not receive a reply");
            status = late ? kErrTimedOut : kErrGone;
            detail = m;
        }
        g_error_free(error);
        return true;
    }
};

Scripter::Scripter(GDBusConnection* bus, std::atomic<int64_t>* progress)
    : fBus(bus), fProgress(progress)
{
}

Scripter::~Scripter()
{
    fModel.reset();
    Invalidate();
    for (auto& [path, node] : fPinned)
        g_object_unref(node);
    if (fRoot)
        g_object_unref(fRoot);
}

status_t Scripter::Attach(const std::string& busName)
{
    fBusName = busName;
    Owned<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop)
        return kErrNameNotFound;
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(desktop.get(), &error);
    if (error) {
        g_error_free(error);
        return kErrGone;
    }
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop.get(), i, nullptr);
        if (!app)
            continue;
        AtspiApplication* owner = ATSPI_OBJECT(app)->app;
        if (owner && owner->bus_name && busName == owner->bus_name) {
            fRoot = app;
            break;
        }
        g_object_unref(app);
    }
    if (!fRoot)
        return kErrNameNotFound;
    if (fBus) {
        fModel = std::make_unique<Model>(fBus, busName, fProgress);
        fModel->SetChangeListener([this] { fStale = true; });
    }
    Context ctx;
    GError* nameError = nullptr;
    fAppName = Take(atspi_accessible_get_name(fRoot, &nameError));
    if (ctx.Failed(nameError))
        return ctx.status;
    if (fAppName.empty()) {
        // Nameless: the process's own short name stands in, as a task list would show it.
        const guint pid = atspi_accessible_get_process_id(fRoot, nullptr);
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%u/comm", pid);
        if (FILE* f = std::fopen(path, "r")) {
            char comm[64] = {};
            if (std::fgets(comm, sizeof comm, f))
                fAppName.assign(comm, strcspn(comm, "\n"));
            std::fclose(f);
        }
        if (fAppName.empty())
            fAppName = busName;
    }
    return kOk;
}

void Scripter::Invalidate()
{
    fFacts.clear();
    for (auto& [parent, children] : fChildren) {
        for (AtspiAccessible* child : children)
            g_object_unref(child);
        g_object_unref(parent);
    }
    fChildren.clear();
}

void Scripter::Unpin(const std::string& path)
{
    auto it = fPinned.find(path);
    if (it == fPinned.end())
        return;
    fFacts.erase(it->second);
    g_object_unref(it->second);
    fPinned.erase(it);
}

const std::vector<AtspiAccessible*>* Scripter::Children(Context& ctx, AtspiAccessible* node)
{
    auto it = fChildren.find(node);
    if (it != fChildren.end())
        return &it->second;
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(node, &error);
    if (ctx.Failed(error))
        return nullptr;
    std::vector<AtspiAccessible*> children;
    children.reserve(size_t(count > 0 ? count : 0));
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, &error);
        if (ctx.Failed(error) || !child) {
            for (AtspiAccessible* c : children)
                g_object_unref(c);
            if (ctx.Ok()) {
                ctx.status = kErrGone;
                ctx.detail = "a child went away while it was read";
            }
            return nullptr;
        }
        children.push_back(child);
    }
    g_object_ref(node);
    return &fChildren.emplace(node, std::move(children)).first->second;
}

std::string Scripter::Describe(AtspiAccessible* node, Level level)
{
    switch (level) {
    case Level::kApplication:
        return "the application " + Quote(fAppName);
    case Level::kWindow:
        return "the window " + Quote(Take(atspi_accessible_get_name(node, nullptr)));
    case Level::kView:
        break;
    }
    std::string name = Take(atspi_accessible_get_name(node, nullptr));
    std::string role = Take(atspi_accessible_get_role_name(node, nullptr));
    if (role.empty())
        role = "view";
    return "the " + role + " " + Quote(name.empty() ? role : name);
}

NodeFacts Scripter::Facts(Context& ctx, AtspiAccessible* node, Level level, bool interfaces)
{
    auto it = fFacts.find(node);
    if (it == fFacts.end()) {
        KnownFacts known;
        GError* error = nullptr;
        const AtspiRole role = atspi_accessible_get_role(node, &error);
        if (ctx.Failed(error))
            return known.facts;
        known.facts.role = Take(atspi_role_get_name(role));
        // The states cost a call of their own: read only where they change what is answered.
        if (StatesShapeSuites(known.facts.role)) {
            if (AtspiStateSet* set = atspi_accessible_get_state_set(node)) {
                known.facts.managesDescendants =
                    atspi_state_set_contains(set, ATSPI_STATE_MANAGES_DESCENDANTS);
                known.facts.multiLine = atspi_state_set_contains(set, ATSPI_STATE_MULTI_LINE);
                g_object_unref(set);
            }
        }
        it = fFacts.emplace(node, std::move(known)).first;
    }
    if (interfaces && !it->second.interfaces) {
        // libatspi keeps them once read.
        if (GArray* names = atspi_accessible_get_interfaces(node)) {
            for (guint i = 0; i < names->len; ++i) {
                gchar* name = g_array_index(names, gchar*, i);
                it->second.facts.interfaces |= InterfaceBit(Or(name, ""));
                g_free(name);
            }
            g_array_free(names, TRUE);
        }
        it->second.interfaces = true;
    }
    NodeFacts facts = it->second.facts;
    facts.level = level;
    return facts;
}

Outcome Scripter::Answer(const Message& request, const Start& start)
{
    if (fStale) {
        fStale = false;
        Invalidate();
    }
    Context ctx;
    Message msg = request;
    AtspiAccessible* node = fRoot;
    if (!start.path.empty()) {
        auto it = fPinned.find(start.path);
        if (it == fPinned.end()) {
            Outcome out;
            out.reply =
                Failure(kErrGone, "the object " + start.path + " of the application " +
                                      Quote(fAppName) + " is no longer known to the bridge");
            return out;
        }
        // No call to see whether it still lives: that would double the cost of every request
        // through a messenger. An object that has gone fails the first call made on it.
        node = it->second;
    }
    Outcome out = Resolve(ctx, msg, node, start.level);
    if (!ctx.Ok()) {
        // Which object went: the one the messenger stands for, or one below it?
        bool startGone = false;
        if (!start.path.empty() && ctx.status == kErrGone) {
            GError* error = nullptr;
            atspi_accessible_get_index_in_parent(node, &error);
            startGone = error != nullptr || HasState(node, ATSPI_STATE_DEFUNCT);
            if (error)
                g_error_free(error);
        }
        out = Outcome();
        if (ctx.status == kErrTimedOut)
            out.reply =
                Failure(kErrTimedOut, "the application " + Quote(fAppName) + " does not respond");
        else if (startGone)
            out.reply = Failure(kErrGone, "the object " + start.path +
                                              " has gone from the application " + Quote(fAppName));
        else
            out.reply = Failure(kErrGone, "an object of the application " + Quote(fAppName) +
                                              " has gone while the request was answered (" +
                                              ctx.detail + ")");
    }
    const uint32_t what = request.what;
    if (what == kSetProperty || what == kExecuteProperty || what == kCreateProperty ||
        what == kDeleteProperty)
        fStale = true;  // the change may have rebuilt part of the tree before its events arrive
    return out;
}

namespace {

// The entry of `property` answered at `level`; nullptr for none.
const BridgeProperty* EntryAt(const std::string& property, Level level)
{
    const uint32_t bit = level == Level::kApplication ? kAtApplication
                         : level == Level::kWindow    ? kAtWindow
                                                      : kAtView;
    for (const BridgeProperty& entry : BridgeProperties()) {
        if ((entry.levels & bit) && property == entry.name)
            return &entry;
    }
    return nullptr;
}

}  // namespace

Outcome Scripter::Resolve(Context& ctx, Message& msg, AtspiAccessible* node, Level level)
{
    Outcome out;
    for (;;) {
        int32_t index = 0;
        Message specifier;
        int32_t kind = 0;
        const char* property = nullptr;
        if (msg.GetCurrentSpecifier(&index, &specifier, &kind, &property) != kOk) {
            if (msg.what == kGetSupportedSuites)
                AnswerSuites(ctx, node, level, &out);
            else
                out.reply = Failure(kErrBadScriptSyntax,
                                    "the request names no property of " + Describe(node, level));
            return out;
        }
        const std::string name = Or(property, "");
        const BridgeProperty* entry = EntryAt(name, level);
        if (kind != int32_t(kDirectSpecifier) && entry && entry->picksChild) {
            if (!PickChild(ctx, &node, &level, name, kind, specifier, &out))
                return out;
            // The specifier just read is the current one: popping it cannot fail.
            (void)msg.PopSpecifier();
            continue;
        }
        if (AnswerBelowItem(ctx, msg, node, level, kind, specifier, &out))
            return out;
        if (msg.what == kGetSupportedSuites)
            AnswerSuites(ctx, node, level, &out);
        else
            AnswerProperty(ctx, msg, node, level, name, kind, specifier, &out);
        return out;
    }
}

bool Scripter::PickChild(Context& ctx, AtspiAccessible** node, Level* level,
                         const std::string& name, int32_t kind, const Message& specifier,
                         Outcome* out)
{
    if (*level == Level::kView) {
        const NodeFacts facts = Facts(ctx, *node, *level, false);
        if (!ctx.Ok())
            return false;
        if (IsListView(facts)) {
            out->reply = Failure(kErrBadIndex, Describe(*node, *level) +
                                                   " manages its descendants and shows no views: "
                                                   "its rows are reached through \"Item\"");
            return false;
        }
    }
    const std::vector<AtspiAccessible*>* children = Children(ctx, *node);
    if (!children)
        return false;
    const char* noun = *level == Level::kApplication ? "window" : "view";
    const int64_t count = int64_t(children->size());
    int64_t at = -1;
    if (kind == int32_t(kIndexSpecifier) || kind == int32_t(kReverseIndexSpecifier)) {
        if (!PickIndex(*node, *level, name, kind, specifier, count, &at, out))
            return false;
    } else if (kind == int32_t(kNameSpecifier)) {
        std::string wanted;
        if (specifier.FindString(kNameField, &wanted) != kOk) {
            out->reply = Failure(kErrBadScriptSyntax,
                                 "the name specifier for " + Quote(name) + " has no \"name\"");
            return false;
        }
        if (!FindChildNamed(ctx, *children, *level, wanted, &at))
            return false;
        if (at < 0) {
            out->reply =
                Failure(kErrNameNotFound, std::string("no ") + noun + " named " + Quote(wanted) +
                                              " in " + Describe(*node, *level));
            return false;
        }
    } else {
        out->reply =
            Failure(kErrBadScriptSyntax, "the " + SpecifierKindText(kind) +
                                             " specifier is not supported for property " +
                                             Quote(name) + " of " + Describe(*node, *level));
        return false;
    }
    *node = (*children)[size_t(at)];
    *level = *level == Level::kApplication ? Level::kWindow : Level::kView;
    return true;
}

bool Scripter::PickIndex(AtspiAccessible* node, Level level, const std::string& name, int32_t kind,
                         const Message& specifier, int64_t count, int64_t* at, Outcome* out)
{
    const char* noun = level == Level::kApplication ? "window" : "view";
    int32_t i = 0;
    if (specifier.FindInt32(kIndexField, &i) != kOk) {
        out->reply =
            Failure(kErrBadScriptSyntax, "the " + SpecifierKindText(kind) + " specifier for " +
                                             Quote(name) + " has no \"index\"");
        return false;
    }
    *at = kind == int32_t(kIndexSpecifier) ? int64_t(i) : count - 1 - int64_t(i);
    if (*at < 0 || *at >= count) {
        out->reply =
            Failure(kErrBadIndex, std::string(noun) + " " + SpecifierKindText(kind) + " " +
                                      std::to_string(i) + " is out of range (" +
                                      std::to_string(count) + " " + noun + (count == 1 ? "" : "s") +
                                      ") in " + Describe(node, level));
        return false;
    }
    return true;
}

bool Scripter::FindChildNamed(Context& ctx, const std::vector<AtspiAccessible*>& children,
                              Level level, const std::string& wanted, int64_t* at)
{
    *at = -1;
    for (size_t i = 0; i < children.size(); ++i) {
        GError* error = nullptr;
        std::string childName = Take(atspi_accessible_get_name(children[i], &error));
        if (ctx.Failed(error))
            return false;
        // A view without a name goes by its role's name; a window only by its title.
        if (childName.empty() && level != Level::kApplication) {
            childName = Facts(ctx, children[i], Level::kView, false).role;
            if (!ctx.Ok())
                return false;
        }
        if (childName == wanted) {
            *at = int64_t(i);
            return true;
        }
    }
    return true;
}

bool Scripter::AnswerBelowItem(Context& ctx, Message& msg, AtspiAccessible* node, Level level,
                               int32_t kind, const Message& specifier, Outcome* out)
{
    int32_t index = 0;
    const char* property = nullptr;
    // The current specifier has been read already.
    (void)msg.GetCurrentSpecifier(&index, nullptr, nullptr, &property);
    if (std::strcmp(Or(property, ""), "Item") != 0 ||
        (kind != int32_t(kIndexSpecifier) && kind != int32_t(kReverseIndexSpecifier)) ||
        level != Level::kView || msg.what == kGetSupportedSuites)
        return false;
    // An item with a property below it ("Text", "Expanded"); alone, it is answered as a property.
    Message rest = msg;
    // As above: the current specifier is there to pop, and the next one is looked for below.
    (void)rest.PopSpecifier();
    if (rest.GetCurrentSpecifier(&index) != kOk)
        return false;
    const NodeFacts facts = Facts(ctx, node, level);
    if (!ctx.Ok())
        return true;
    if (!IsListView(facts))
        return false;
    int32_t i = 0;
    // The kind is an index kind, whose record has its index (0 when a client left it out).
    (void)specifier.FindInt32(kIndexField, &i);
    (void)msg.PopSpecifier();  // the "Item" specifier, read just now
    AnswerItem(ctx, msg, node, facts, kind, i, out);
    return true;
}

void Scripter::AnswerSuites(Context& ctx, AtspiAccessible* node, Level level, Outcome* out)
{
    const NodeFacts facts = Facts(ctx, node, level);
    if (!ctx.Ok())
        return;
    Message reply = Result();
    for (const Suite& suite : SuitesFor(facts))
        (void)AddSuite(&reply, suite.name.c_str(), suite.info);  // as in Failure
    out->reply = std::move(reply);
}

void Scripter::AnswerOutline(AtspiAccessible* node, Level level, const Message& msg, int32_t kind,
                             Outcome* out)
{
    if (kind != int32_t(kDirectSpecifier)) {
        out->reply = Failure(kErrBadScriptSyntax, "the " + SpecifierKindText(kind) +
                                                      " specifier is not supported for property "
                                                      "\"Outline\"");
        return;
    }
    if (msg.what != kGetProperty) {
        out->reply = Failure(kErrBadScriptSyntax, "command " + CodeText(msg.what) +
                                                      " is not supported for property "
                                                      "\"Outline\": it is only read");
        return;
    }
    OutlineRequest request;
    std::string why;
    if (ReadOutlineRequest(msg, &request, &why) != kOk) {
        out->reply = Failure(kErrBadValue, why);
        return;
    }
    if (!fModel) {
        out->reply = Failure(kErrNotAllowed, "the outline of the application " + Quote(fAppName) +
                                                 " cannot be read: the bridge has no connection "
                                                 "of its own to the accessibility bus");
        return;
    }
    AtspiApplication* app = ATSPI_OBJECT(node)->app;
    const std::string key =
        Model::Key(app && app->bus_name ? app->bus_name : fBusName, PathOf(node));
    int known = level == Level::kApplication ? 0 : level == Level::kWindow ? 1 : 2;
    if (const Model::Node* n = fModel->Find(key); n && n->level >= known)
        known = n->level;
    (void)fModel->Ensure(key, known);  // made or found: the node itself is looked up below
    const auto start = Model::Clock::now();
    const Model::FillEnd end = fModel->Fill(key, request.depth, size_t(request.limit),
                                            kOutlineStall, start + kOutlineTime);

    if (fProgress && end == Model::FillEnd::kComplete)
        fProgress->store(Model::Clock::now().time_since_epoch().count());
    const Model::Node* top = fModel->Find(key);
    if (!top || !top->factsKnown) {
        // Read to the end without learning the node: its calls failed, it has gone. Otherwise
        // nothing came back at all.
        out->reply =
            top && end == Model::FillEnd::kComplete
                ? Failure(kErrGone, "the object " + std::string(PathOf(node)) +
                                        " has gone from the application " + Quote(fAppName))
                : Failure(kErrTimedOut, "the application " + Quote(fAppName) + " does not respond");
        return;
    }
    Message reply = Result();
    // As in ResultString, below.
    (void)reply.AddMessage(kResultField, BuildOutline(key, level, request));
    out->reply = std::move(reply);
}

Message Scripter::BuildOutline(const std::string& key, Level level, const OutlineRequest& request)
{
    OutlineBuilder builder(request);
    // Preorder with an explicit stack of (key, level below the object). A node is listed once:
    // an application that names a node as the child of two parents (or of its own descendant)
    // while its tree changes cannot make the reply repeat a subtree or go round in circles.
    std::vector<std::pair<const std::string*, int32_t>> stack{{&key, 0}};
    std::unordered_set<std::string_view> listed;
    while (!stack.empty()) {
        auto [at, below] = stack.back();
        stack.pop_back();
        // Building a large reply waits for nobody: the deadline watch is told so, lest it take
        // a slow build (an instrumented one) for an application that does not respond.
        if (fProgress && builder.Size() % kProgressEvery == 0)
            fProgress->store(Model::Clock::now().time_since_epoch().count());
        if (!listed.insert(*at).second) {
            builder.MarkTruncated();  // its parent's count shows it as left out
            continue;
        }
        const Model::Node* n = fModel->Find(*at);
        const bool facts = n && n->factsKnown;
        OutlineNode entry;
        entry.level = below;
        entry.count = facts ? Model::ShownCount(*n) : 0;
        const bool childrenRead = facts && n->childrenKnown;
        entry.complete = facts && (below >= request.depth || entry.count == 0 || childrenRead);
        entry.name = facts ? n->name : "";
        if (below == 0 && level == Level::kApplication)
            entry.name = fAppName;
        entry.kind = facts ? RoleNameOf(n->role) : "";
        const bool full = builder.Full();  // then the node is refused, the outline truncated
        if (!builder.AddAndDescend(std::move(entry))) {
            if (full)
                break;
            continue;
        }
        if (!childrenRead)
            continue;
        for (auto c = n->children.rbegin(); c != n->children.rend(); ++c)
            stack.emplace_back(&*c, below + 1);
    }
    return builder.Build();
}

namespace {

// The rows of a list view: a table's rows, else its children.
int32_t ItemCount(AtspiAccessible* node, const NodeFacts& facts, GError** error)
{
    if (facts.interfaces & kTable) {
        Owned<AtspiTable> table(atspi_accessible_get_table_iface(node));
        return atspi_table_get_n_rows(table.get(), error);
    }
    return atspi_accessible_get_child_count(node, error);
}

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

// What a cell or item shows: its name, else its text, else (a cell made of several, as GTK's
// tree views have them) the texts of its parts separated by spaces.
std::string ShownText(AtspiAccessible* cell, GError** error, bool parts = true)
{
    std::string text = Take(atspi_accessible_get_name(cell, error));
    if (!text.empty() || (error && *error))
        return text;
    Owned<AtspiText> t(atspi_accessible_get_text_iface(cell));
    if (t) {
        const gint n = atspi_text_get_character_count(t.get(), nullptr);
        text = Take(atspi_text_get_text(t.get(), 0, n, nullptr));
    }
    if (!text.empty() || !parts)
        return text;
    const gint count = atspi_accessible_get_child_count(cell, nullptr);
    for (gint i = 0; i < count && i < kMaxColumnsRead; ++i) {
        Owned<AtspiAccessible> part(atspi_accessible_get_child_at_index(cell, i, nullptr));
        if (!part)
            continue;
        const std::string shown = Trimmed(ShownText(part.get(), nullptr, false));
        if (shown.empty())
            continue;
        if (!text.empty())
            text += ' ';
        text += shown;
    }
    return text;
}

// The object that stands for a row: the table's first cell in it, else the child.
AtspiAccessible* ItemObject(AtspiAccessible* node, const NodeFacts& facts, int32_t row,
                            int32_t column, GError** error)
{
    if (facts.interfaces & kTable) {
        Owned<AtspiTable> table(atspi_accessible_get_table_iface(node));
        return atspi_table_get_accessible_at(table.get(), row, column, error);
    }
    return column == 0 ? atspi_accessible_get_child_at_index(node, row, error) : nullptr;
}

// A row's text: its cells' texts separated by tabs (a list's item: its text).
std::string ItemText(AtspiAccessible* node, const NodeFacts& facts, int32_t row, GError** error)
{
    int32_t columns = 1;
    if (facts.interfaces & kTable) {
        Owned<AtspiTable> table(atspi_accessible_get_table_iface(node));
        columns = atspi_table_get_n_columns(table.get(), error);
        if (*error)
            return "";
        if (columns > kMaxColumnsRead)
            columns = kMaxColumnsRead;
    }
    std::string text;
    for (int32_t c = 0; c < columns; ++c) {
        Owned<AtspiAccessible> cell(ItemObject(node, facts, row, c, error));
        if (*error)
            return "";
        if (c > 0)
            text += '\t';
        if (cell)
            text += ShownText(cell.get(), error);
        if (*error)
            return "";
    }
    return text;
}

}  // namespace

void Scripter::AnswerItem(Context& ctx, Message& msg, AtspiAccessible* node, const NodeFacts& facts,
                          int32_t kind, int32_t index, Outcome* out)
{
    GError* error = nullptr;
    const int32_t count = ItemCount(node, facts, &error);
    if (ctx.Failed(error))
        return;
    const int64_t row =
        kind == int32_t(kIndexSpecifier) ? int64_t(index) : int64_t(count) - 1 - index;
    if (row < 0 || row >= count) {
        out->reply =
            Failure(kErrBadIndex, "item " + SpecifierKindText(kind) + " " + std::to_string(index) +
                                      " is out of range (" + std::to_string(count) +
                                      (count == 1 ? " item" : " items") + ") in " +
                                      Describe(node, Level::kView));
        return;
    }
    int32_t at = 0;
    int32_t itemKind = 0;
    const char* property = nullptr;
    // Without one, the kind and property stay 0 and null, which are refused below.
    (void)msg.GetCurrentSpecifier(&at, nullptr, &itemKind, &property);
    const std::string name = Or(property, "");
    if (itemKind != int32_t(kDirectSpecifier) || msg.what != kGetProperty ||
        (name != "Text" && name != "Expanded")) {
        out->reply = Failure(kErrBadScriptSyntax,
                             "an item of " + Describe(node, Level::kView) +
                                 " answers only 'PGET' of \"Text\" and \"Expanded\", not " +
                                 CodeText(msg.what) + " of " + Quote(name));
        return;
    }
    Message reply = Result();
    if (name == "Text") {
        const std::string text = ItemText(node, facts, int32_t(row), &error);
        if (ctx.Failed(error))
            return;
        (void)reply.AddString(kResultField, text);  // as in Failure
    } else {
        Owned<AtspiAccessible> item(ItemObject(node, facts, int32_t(row), 0, &error));
        if (ctx.Failed(error))
            return;
        // As in Failure.
        (void)reply.AddBool(kResultField, item && HasState(item.get(), ATSPI_STATE_EXPANDED));
    }
    out->reply = std::move(reply);
}

// A request for a property of a node, as its entry's answer is given it.
struct PropertyCall {
    Scripter::Context& ctx;
    Message& msg;
    AtspiAccessible* node;
    Level level;
    const std::string& property;
    int32_t kind;
    const Message& specifier;
    Outcome* out;
    NodeFacts facts;  // read before the answer, unless its entry needs none

    uint32_t What() const { return msg.what; }
    bool Direct() const { return kind == int32_t(kDirectSpecifier); }
    void Refuse(status_t error, const std::string& text) { out->reply = Failure(error, text); }
    void Give(Message reply) { out->reply = std::move(reply); }
};

namespace {

// A reply holding "result". Adding one field to a fresh message fails only for want of memory,
// and the sender is still better off with the bare reply than with none.
Message ResultString(const std::string& value)
{
    Message reply = Result();
    (void)reply.AddString(kResultField, value);
    return reply;
}

Message ResultInt32(int32_t value)
{
    Message reply = Result();
    (void)reply.AddInt32(kResultField, value);  // as in ResultString
    return reply;
}

Message ResultBool(bool value)
{
    Message reply = Result();
    (void)reply.AddBool(kResultField, value);  // as in ResultString
    return reply;
}

}  // namespace

void Scripter::AnswerProperty(Context& ctx, Message& msg, AtspiAccessible* node, Level level,
                              const std::string& property, int32_t kind, const Message& specifier,
                              Outcome* out)
{
    PropertyCall call{ctx, msg, node, level, property, kind, specifier, out, {}};
    const BridgeProperty* entry = EntryAt(property, level);
    if (entry && entry->facts == FactsNeeded::kNone)
        return (this->*entry->answer)(call);
    call.facts = Facts(ctx, node, level, !entry || entry->facts == FactsNeeded::kInterfaces);
    if (!ctx.Ok())
        return;
    if (entry && (!entry->answers || entry->answers(call.facts)))
        return (this->*entry->answer)(call);
    call.Refuse(kErrBadScriptSyntax,
                "property " + Quote(property) + " is not supported by " + Describe(node, level));
}

void Scripter::RefuseCommand(PropertyCall& call)
{
    call.Refuse(kErrBadScriptSyntax, "command " + CodeText(call.What()) +
                                         " is not supported for property " + Quote(call.property) +
                                         " of " + Describe(call.node, call.level));
}

void Scripter::RefuseKind(PropertyCall& call)
{
    call.Refuse(kErrBadScriptSyntax, "the " + SpecifierKindText(call.kind) +
                                         " specifier is not supported for property " +
                                         Quote(call.property) + " of " +
                                         Describe(call.node, call.level));
}

void Scripter::RefuseAllButGet(PropertyCall& call, const std::string& before, const char* after)
{
    if (call.What() == kSetProperty)
        call.Refuse(kErrNotAllowed, before + Describe(call.node, call.level) + after);
    else
        RefuseCommand(call);
}

bool Scripter::RefusedUnlessDirectGet(PropertyCall& call, const std::string& before,
                                      const char* after)
{
    if (!call.Direct())
        RefuseKind(call);
    else if (call.What() != kGetProperty)
        RefuseAllButGet(call, before, after);
    else
        return false;
    return true;
}

void Scripter::AnswerChange(PropertyCall& call, gboolean ok, GError* error,
                            const std::string& change)
{
    if (call.ctx.Failed(error))
        return;
    if (!ok)
        return call.Refuse(kErrNotAllowed, Describe(call.node, call.level) + " refused " + change);
    Message reply = Result();
    (void)reply.AddInt32(kErrorField, kOk);  // as in ResultString
    call.Give(std::move(reply));
}

// "Messenger" is the looper's to make: the node is pinned for the requests it will carry.
void Scripter::AnswerMessenger(PropertyCall& call)
{
    if (!call.Direct())
        return RefuseKind(call);
    if (call.What() != kGetProperty)
        return RefuseCommand(call);
    Outcome* out = call.out;
    out->wantsMessenger = true;
    out->node.level = call.level;
    if (call.node != fRoot) {
        out->node.path = PathOf(call.node);
        if (fPinned.find(out->node.path) == fPinned.end())
            fPinned.emplace(out->node.path, static_cast<AtspiAccessible*>(g_object_ref(call.node)));
    }
}

// "Name", "Title" and "InternalName": read most (a crawl asks every node for them), they cost
// the fewest calls.
void Scripter::AnswerName(PropertyCall& call)
{
    if (RefusedUnlessDirectGet(
            call, "the " + std::string(call.property == "InternalName" ? "name" : "title") + " of ",
            " belongs to its application and cannot be set"))
        return;
    if (call.level == Level::kApplication)
        return call.Give(ResultString(fAppName));
    GError* error = nullptr;
    std::string name = Take(atspi_accessible_get_name(call.node, &error));
    if (call.ctx.Failed(error))
        return;
    if (name.empty() && call.level == Level::kView) {
        name = Facts(call.ctx, call.node, call.level, false).role;
        if (!call.ctx.Ok())
            return;
    }
    call.Give(ResultString(name));
}

void Scripter::AnswerChildCount(PropertyCall& call)
{
    if (call.What() != kCountProperties)
        return RefuseCommand(call);
    if (IsListView(call.facts))
        return call.Give(ResultInt32(0));  // its rows are items, not views
    const std::vector<AtspiAccessible*>* children = Children(call.ctx, call.node);
    if (!children)
        return;
    call.Give(ResultInt32(int32_t(children->size())));
}

void Scripter::AnswerFrame(PropertyCall& call)
{
    if (RefusedUnlessDirectGet(call, "the frame of ", " is its application's to set"))
        return;
    if (!(call.facts.interfaces & kComponent))
        return call.Refuse(kErrBadScriptSyntax,
                           Describe(call.node, call.level) + " has no extents on the screen");
    GError* error = nullptr;
    Owned<AtspiComponent> component(atspi_accessible_get_component_iface(call.node));
    AtspiRect* r = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, &error);
    if (call.ctx.Failed(error))
        return;
    float left = float(r->x), top = float(r->y);
    const float width = float(r->width), height = float(r->height);
    g_free(r);
    if (call.level == Level::kView) {
        // In the parent's coordinates: its own screen position less its parent's.
        Owned<AtspiAccessible> parent(atspi_accessible_get_parent(call.node, &error));
        if (call.ctx.Failed(error))
            return;
        Owned<AtspiComponent> pc(parent ? atspi_accessible_get_component_iface(parent.get())
                                        : nullptr);
        if (pc) {
            AtspiRect* p = atspi_component_get_extents(pc.get(), ATSPI_COORD_TYPE_SCREEN, &error);
            if (call.ctx.Failed(error))
                return;
            left -= float(p->x);
            top -= float(p->y);
            g_free(p);
        }
    }
    Message reply = Result();
    // As in ResultString.
    (void)reply.AddRect(kResultField, Rect(left, top, left + width, top + height));
    call.Give(std::move(reply));
}

void Scripter::AnswerHidden(PropertyCall& call)
{
    if (RefusedUnlessDirectGet(call, "whether ", " is shown is its application's business"))
        return;
    call.Give(ResultBool(!HasState(call.node, ATSPI_STATE_SHOWING)));
}

namespace {

constexpr const char* kReadOnly = " is read-only on the accessibility bus";

// The name of what labels `node`: the first target of its "labelled by" relation.
std::string LabelOf(AtspiAccessible* node)
{
    std::string label;
    GArray* relations = atspi_accessible_get_relation_set(node, nullptr);
    if (!relations)
        return label;
    for (guint i = 0; i < relations->len && label.empty(); ++i) {
        AtspiRelation* relation = g_array_index(relations, AtspiRelation*, i);
        if (atspi_relation_get_relation_type(relation) == ATSPI_RELATION_LABELLED_BY &&
            atspi_relation_get_n_targets(relation) > 0) {
            Owned<AtspiAccessible> by(atspi_relation_get_target(relation, 0));
            if (by)
                label = Take(atspi_accessible_get_name(by.get(), nullptr));
        }
    }
    for (guint i = 0; i < relations->len; ++i)
        g_object_unref(g_array_index(relations, AtspiRelation*, i));
    g_array_free(relations, TRUE);
    return label;
}

}  // namespace

void Scripter::AnswerRole(PropertyCall& call)
{
    if (!RefusedUnlessDirectGet(call, "property " + Quote(call.property) + " of ", kReadOnly))
        call.Give(ResultString(call.facts.role));
}

void Scripter::AnswerStates(PropertyCall& call)
{
    if (RefusedUnlessDirectGet(call, "property " + Quote(call.property) + " of ", kReadOnly))
        return;
    AtspiStateSet* set = atspi_accessible_get_state_set(call.node);
    call.Give(ResultString(set ? StateNames(set) : ""));
    if (set)
        g_object_unref(set);
}

void Scripter::AnswerLabel(PropertyCall& call)
{
    if (RefusedUnlessDirectGet(call, "property " + Quote(call.property) + " of ", kReadOnly))
        return;
    GError* error = nullptr;
    std::string label = Take(atspi_accessible_get_name(call.node, &error));
    if (call.ctx.Failed(error))
        return;
    if (label.empty())
        label = LabelOf(call.node);  // unnamed: the name of whatever labels it
    call.Give(ResultString(label));
}

void Scripter::AnswerEnabled(PropertyCall& call)
{
    if (!RefusedUnlessDirectGet(call, "property " + Quote(call.property) + " of ", kReadOnly))
        call.Give(ResultBool(HasState(call.node, ATSPI_STATE_ENABLED)));
}

void Scripter::AnswerFocused(PropertyCall& call)
{
    if (!call.Direct())
        return RefuseKind(call);
    if (call.What() == kGetProperty)
        return call.Give(ResultBool(HasState(call.node, ATSPI_STATE_FOCUSED)));
    if (call.What() != kSetProperty)
        return RefuseCommand(call);
    bool focus = false;
    if (call.msg.FindBool(kDataField, &focus) != kOk)
        return call.Refuse(kErrBadValue, "setting \"Focused\" needs a bool in \"data\"");
    if (!focus)
        return call.Refuse(kErrNotAllowed, "the focus can be given to " +
                                               Describe(call.node, call.level) +
                                               ", not taken away");
    if (!(call.facts.interfaces & kComponent))
        return call.Refuse(kErrNotAllowed, Describe(call.node, call.level) +
                                               " cannot take the focus: it has no component");
    GError* error = nullptr;
    Owned<AtspiComponent> component(atspi_accessible_get_component_iface(call.node));
    const gboolean ok = atspi_component_grab_focus(component.get(), &error);
    AnswerChange(call, ok, error, "the focus");
}

namespace {

// The whole text of `text`; false when a call failed (then *error is set).
bool WholeText(AtspiText* text, std::string* value, gint* count, GError** error)
{
    *count = atspi_text_get_character_count(text, error);
    if (*error)
        return false;
    *value = Take(atspi_text_get_text(text, 0, *count, error));
    return *error == nullptr;
}

}  // namespace

// "Text" and "TextLength".
void Scripter::AnswerText(PropertyCall& call)
{
    if (!call.Direct())
        return RefuseKind(call);
    if (!(call.facts.interfaces & kText))
        return call.Refuse(kErrBadScriptSyntax,
                           "property " + Quote(call.property) + " is not supported by " +
                               Describe(call.node, call.level) + ": it holds no text");
    if (call.What() == kGetProperty) {
        Owned<AtspiText> text(atspi_accessible_get_text_iface(call.node));
        GError* error = nullptr;
        gint count = 0;
        if (call.property == "TextLength") {
            count = atspi_text_get_character_count(text.get(), &error);
            if (!call.ctx.Failed(error))
                call.Give(ResultInt32(count));
            return;
        }
        std::string value;
        if (!WholeText(text.get(), &value, &count, &error)) {
            call.ctx.Failed(error);
            return;
        }
        return call.Give(ResultString(value));
    }
    if (call.What() != kSetProperty || call.property == "TextLength")
        return RefuseAllButGet(call, "the text length of ", " follows from its text");
    SetText(call);
}

// A 'PSET' of "Text", or of "Value" where the value is the text.
void Scripter::SetText(PropertyCall& call)
{
    std::string value;
    if (call.msg.FindString(kDataField, &value) != kOk)
        return call.Refuse(kErrBadValue,
                           "setting " + Quote(call.property) + " needs a string in \"data\"");
    if (!(call.facts.interfaces & kEditableText) || !HasState(call.node, ATSPI_STATE_EDITABLE))
        return call.Refuse(kErrNotAllowed,
                           "the text of " + Describe(call.node, call.level) + " cannot be edited");
    GError* error = nullptr;
    Owned<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(call.node));
    const gboolean ok =
        atspi_editable_text_set_text_contents(editable.get(), value.c_str(), &error);
    AnswerChange(call, ok, error, "the new text");
}

// "Value", "Minimum", "Maximum" and "Step".
void Scripter::AnswerValue(PropertyCall& call)
{
    const ValueKind valueKind = ValueKindFor(call.facts);
    const bool value = call.property == "Value";
    // Setting a text's value sets its text, whatever the kind of the specifier.
    if (value && call.What() == kSetProperty && valueKind == ValueKind::kText)
        return SetText(call);
    if (!call.Direct())
        return RefuseKind(call);
    if (!value && valueKind != ValueKind::kNumber)
        return call.Refuse(kErrBadScriptSyntax,
                           "property " + Quote(call.property) + " is not supported by " +
                               Describe(call.node, call.level) + ": it has no range");
    if (!value && call.What() != kGetProperty)
        return RefuseAllButGet(call, "the range of ", " is its application's to set");
    if (call.What() != kGetProperty && call.What() != kSetProperty)
        return RefuseCommand(call);
    switch (valueKind) {
    case ValueKind::kNone:
        return call.Refuse(kErrBadScriptSyntax, Describe(call.node, call.level) + " has no value");
    case ValueKind::kChecked:
        if (call.What() == kSetProperty)
            return call.Refuse(kErrNotAllowed,
                               Describe(call.node, call.level) +
                                   " is toggled through its action (\"Action\"), not set");
        return call.Give(ResultInt32(HasState(call.node, ATSPI_STATE_CHECKED) ? 1 : 0));
    case ValueKind::kText: {
        Owned<AtspiText> text(atspi_accessible_get_text_iface(call.node));
        GError* error = nullptr;
        gint count = 0;
        std::string shown;
        if (!WholeText(text.get(), &shown, &count, &error)) {
            call.ctx.Failed(error);
            return;
        }
        return call.Give(ResultString(shown));
    }
    case ValueKind::kNumber:
        break;
    }
    AnswerRange(call);
}

// The Value interface's numbers: a get of any of them, a set of the current value.
void Scripter::AnswerRange(PropertyCall& call)
{
    Owned<AtspiValue> value(atspi_accessible_get_value_iface(call.node));
    GError* error = nullptr;
    double number = 0;
    if (call.What() == kSetProperty) {
        if (!ReadNumber(call.msg, kDataField, &number))
            return call.Refuse(kErrBadValue, "setting \"Value\" needs a number in \"data\" (an "
                                             "int32, or a decimal as text)");
        const gboolean ok = atspi_value_set_current_value(value.get(), number, &error);
        return AnswerChange(call, ok, error, "the value " + std::to_string(number));
    }
    if (call.property == "Value")
        number = atspi_value_get_current_value(value.get(), &error);
    else if (call.property == "Minimum")
        number = atspi_value_get_minimum_value(value.get(), &error);
    else if (call.property == "Maximum")
        number = atspi_value_get_maximum_value(value.get(), &error);
    else
        number = atspi_value_get_minimum_increment(value.get(), &error);
    if (call.ctx.Failed(error))
        return;
    Message reply = Result();
    AddNumber(&reply, kResultField, number);
    call.Give(std::move(reply));
}

void Scripter::AnswerAction(PropertyCall& call)
{
    if (!(call.facts.interfaces & kAction))
        return call.Refuse(kErrBadScriptSyntax, "property \"Action\" is not supported by " +
                                                    Describe(call.node, call.level) +
                                                    ": it has no actions");
    GError* error = nullptr;
    Owned<AtspiAction> action(atspi_accessible_get_action_iface(call.node));
    const gint count = atspi_action_get_n_actions(action.get(), &error);
    if (call.ctx.Failed(error))
        return;
    if (call.What() == kCountProperties)
        return call.Direct() ? call.Give(ResultInt32(count)) : RefuseKind(call);
    const bool execute = call.What() == kExecuteProperty;
    gint at = -1;
    if (call.Direct()) {
        at = execute ? 0 : -1;
    } else if (call.kind == int32_t(kIndexSpecifier)) {
        int32_t i = -1;
        // An index specifier without "index" picks none: -1 is refused as out of range.
        (void)call.specifier.FindInt32(kIndexField, &i);
        at = i;
    } else if (call.kind == int32_t(kNameSpecifier) && execute) {
        std::string wanted;
        // Without "name" it looks for an action named "".
        (void)call.specifier.FindString(kNameField, &wanted);
        for (gint i = 0; i < count && at < 0; ++i) {
            if (Take(atspi_action_get_action_name(action.get(), i, &error)) == wanted)
                at = i;
            if (call.ctx.Failed(error))
                return;
        }
        if (at < 0)
            return call.Refuse(kErrNameNotFound, "no action named " + Quote(wanted) + " in " +
                                                     Describe(call.node, call.level));
    } else {
        return RefuseKind(call);
    }
    if (call.What() == kGetProperty) {
        if (call.Direct())
            return RefuseKind(call);
    } else if (!execute) {
        return RefuseCommand(call);
    }
    if (at < 0 || at >= count)
        return call.Refuse(kErrBadIndex, "action index " + std::to_string(at) +
                                             " is out of range (" + std::to_string(count) +
                                             (count == 1 ? " action" : " actions") + ") in " +
                                             Describe(call.node, call.level));
    if (!execute) {
        const std::string name = Take(atspi_action_get_action_name(action.get(), at, &error));
        if (!call.ctx.Failed(error))
            call.Give(ResultString(name));
        return;
    }
    const gboolean ok = atspi_action_do_action(action.get(), at, &error);
    AnswerChange(call, ok, error, "its action " + std::to_string(at));
}

// "Item" of a list view: its rows, counted or read.
void Scripter::AnswerItems(PropertyCall& call)
{
    GError* error = nullptr;
    const int32_t count = ItemCount(call.node, call.facts, &error);
    if (call.ctx.Failed(error))
        return;
    if (call.What() == kCountProperties)
        return call.Direct() ? call.Give(ResultInt32(count)) : RefuseKind(call);
    if (call.What() != kGetProperty)
        return RefuseCommand(call);
    if (call.kind != int32_t(kIndexSpecifier) && call.kind != int32_t(kReverseIndexSpecifier))
        return RefuseKind(call);
    int32_t i = 0;
    // An index kind's record has its index (0 when a client left it out).
    (void)call.specifier.FindInt32(kIndexField, &i);
    Message itemText(kGetProperty);
    // A fresh message takes a specifier but for want of memory; then the item is refused.
    (void)itemText.AddSpecifier("Text");
    AnswerItem(call.ctx, itemText, call.node, call.facts, call.kind, i, call.out);
}

void Scripter::AnswerSelection(PropertyCall& call)
{
    if (!call.Direct())
        return RefuseKind(call);
    const NodeFacts& facts = call.facts;
    const bool rows = (facts.interfaces & kTable) != 0;
    Owned<AtspiTable> table(rows ? atspi_accessible_get_table_iface(call.node) : nullptr);
    Owned<AtspiSelection> selection((facts.interfaces & kSelection)
                                        ? atspi_accessible_get_selection_iface(call.node)
                                        : nullptr);
    if (call.What() == kSetProperty)
        return SetSelection(call, table.get(), selection.get());
    if (call.What() != kGetProperty)
        return RefuseCommand(call);
    GError* error = nullptr;
    int32_t selected = -1;
    if (rows) {
        GArray* list = atspi_table_get_selected_rows(table.get(), &error);
        if (call.ctx.Failed(error))
            return;
        if (list && list->len > 0)
            selected = g_array_index(list, gint, 0);
        if (list)
            g_array_free(list, TRUE);
    } else if (selection) {
        const gint n = atspi_selection_get_n_selected_children(selection.get(), &error);
        if (call.ctx.Failed(error))
            return;
        if (n > 0) {
            Owned<AtspiAccessible> child(
                atspi_selection_get_selected_child(selection.get(), 0, &error));
            if (call.ctx.Failed(error))
                return;
            if (child)
                selected = atspi_accessible_get_index_in_parent(child.get(), &error);
            if (call.ctx.Failed(error))
                return;
        }
    }
    call.Give(ResultInt32(selected));
}

// Selects the row or child "data" names; -1 deselects all.
void Scripter::SetSelection(PropertyCall& call, AtspiTable* table, AtspiSelection* selection)
{
    int32_t wanted = 0;
    if (call.msg.FindInt32(kDataField, &wanted) != kOk)
        return call.Refuse(kErrBadValue, "setting \"Selection\" needs an int32 in \"data\"");
    GError* error = nullptr;
    gboolean ok = FALSE;
    if (wanted < 0) {
        if (selection) {
            ok = atspi_selection_clear_selection(selection, &error);
        } else if (table) {
            GArray* list = atspi_table_get_selected_rows(table, &error);
            ok = TRUE;
            for (guint i = 0; list && i < list->len && !error; ++i)
                ok =
                    atspi_table_remove_row_selection(table, g_array_index(list, gint, i), &error) &&
                    ok;
            if (list)
                g_array_free(list, TRUE);
        }
    } else if (table) {
        ok = atspi_table_add_row_selection(table, wanted, &error);
    } else if (selection) {
        ok = atspi_selection_select_child(selection, wanted, &error);
    }
    AnswerChange(call, ok, error, "the selection " + std::to_string(wanted));
}

void Scripter::AnswerOutlineProperty(PropertyCall& call)
{
    AnswerOutline(call.node, call.level, call.msg, call.kind, call.out);
}

namespace {

bool IsListViewOrSelects(const NodeFacts& facts)
{
    return IsListView(facts) || (facts.interfaces & kSelection);
}

constexpr uint32_t kDirect = kDirectSpecifier;
constexpr uint32_t kIndex = kIndexSpecifier;
constexpr uint32_t kReverse = kReverseIndexSpecifier;
constexpr uint32_t kName = kNameSpecifier;
constexpr uint32_t kAtWindowOrView = kAtWindow | kAtView;

// How `suite` lists a property: its commands, kinds, usage and types (each list ends at its
// first 0, as in a 'SUIT' reply).
Listing Listed(const char* suite, std::initializer_list<uint32_t> commands,
               std::initializer_list<uint32_t> kinds, const char* usage,
               std::initializer_list<type_code> types = {})
{
    Listing listing{suite, {}, {}, usage, {}};
    std::copy(commands.begin(), commands.end(), listing.commands);
    std::copy(kinds.begin(), kinds.end(), listing.kinds);
    std::copy(types.begin(), types.end(), listing.types);
    return listing;
}

}  // namespace

// The order of the entries is the order in which each suite lists its properties.
const std::vector<BridgeProperty>& BridgeProperties()
{
    using S = Scripter;
    using F = FactsNeeded;
    static const std::vector<BridgeProperty> properties = {
        {.name = "Name",
         .levels = kAtApplication,
         .facts = F::kNone,
         .answer = &S::AnswerName,
         .listings = {Listed(kApplicationSuite, {kGetProperty}, {kDirect},
                             "Returns the accessible application's name.", {kStringType})}},
        {.name = "Window",
         .levels = kAtApplication,
         .facts = F::kRole,
         .answer = &S::AnswerChildCount,
         .picksChild = true,
         .listings = {Listed(kApplicationSuite, {kCountProperties}, {kDirect},
                             "Returns the number of windows.", {kInt32Type}),
                      Listed(
                          kApplicationSuite, {}, {kIndex, kReverse, kName},
                          "Passes the request on to a window, by index, reverse index or title.")}},
        {.name = "Title",
         .levels = kAtWindow,
         .facts = F::kNone,
         .answer = &S::AnswerName,
         .listings = {Listed(kWindowSuite, {kGetProperty}, {kDirect},
                             "Returns the title (the accessible name).", {kStringType})}},
        {.name = "InternalName",
         .levels = kAtView,
         .facts = F::kNone,
         .answer = &S::AnswerName,
         .listings = {Listed(kViewSuite, {kGetProperty}, {kDirect},
                             "Returns the accessible name, else the role's name.", {kStringType})}},
        {.name = "Frame",
         .levels = kAtWindowOrView,
         .facts = F::kInterfaces,
         .answer = &S::AnswerFrame,
         .listings = {Listed(kWindowSuite, {kGetProperty}, {kDirect},
                             "Returns the frame in screen coordinates.", {kRectType}),
                      Listed(kViewSuite, {kGetProperty}, {kDirect},
                             "Returns the frame in the parent's coordinates.", {kRectType}),
                      Listed(kComponentSuite, {kGetProperty}, {kDirect}, "Returns its extents.",
                             {kRectType})}},
        {.name = "Hidden",
         .levels = kAtWindowOrView,
         .facts = F::kInterfaces,
         .answer = &S::AnswerHidden,
         .listings = {Listed(kWindowSuite, {kGetProperty}, {kDirect},
                             "Returns true when the window is not showing.", {kBoolType}),
                      Listed(kViewSuite, {kGetProperty}, {kDirect},
                             "Returns true when the view is not showing.", {kBoolType})}},
        {.name = "View",
         .levels = kAtWindowOrView,
         .facts = F::kRole,
         .answer = &S::AnswerChildCount,
         .picksChild = true,
         .listings = {Listed(kWindowSuite, {kCountProperties}, {kDirect},
                             "Returns the number of top-level views.", {kInt32Type}),
                      Listed(kWindowSuite, {}, {kIndex, kReverse, kName},
                             "Passes the request on to a top-level view."),
                      Listed(kViewSuite, {kCountProperties}, {kDirect},
                             "Returns the number of child views.", {kInt32Type}),
                      Listed(kViewSuite, {}, {kIndex, kReverse, kName},
                             "Passes the request on to a child view.")}},
        {.name = "Messenger",
         .levels = kAtAnyLevel,
         .facts = F::kNone,
         .answer = &S::AnswerMessenger,
         .listings = {Listed(kApplicationSuite, {kGetProperty}, {kDirect},
                             "Returns a messenger aimed at the application.", {kMessengerType}),
                      Listed(kWindowSuite, {kGetProperty}, {kDirect},
                             "Returns a messenger aimed at the window.", {kMessengerType}),
                      Listed(kViewSuite, {kGetProperty}, {kDirect},
                             "Returns a messenger aimed at the view.", {kMessengerType}),
                      Listed(kHandlerSuite, {kGetProperty}, {kDirect},
                             "Returns a messenger aimed at exactly this object.",
                             {kMessengerType})}},
        // 'SUIT' is answered wherever resolution stops (Scripter::Resolve).
        {.name = "Suites",
         .facts = F::kNone,
         .listings = {Listed(kHandlerSuite, {kGetSupportedSuites}, {},
                             "Returns the suite names and their property info.")}},
        {.name = "Role",
         .levels = kAtAnyLevel,
         .facts = F::kInterfaces,
         .answer = &S::AnswerRole,
         .listings = {Listed(kAccessibleSuite, {kGetProperty}, {kDirect},
                             "Returns the role's name.", {kStringType})}},
        {.name = "States",
         .levels = kAtAnyLevel,
         .facts = F::kInterfaces,
         .answer = &S::AnswerStates,
         .listings = {Listed(kAccessibleSuite, {kGetProperty}, {kDirect},
                             "Returns the state names, separated by spaces.", {kStringType})}},
        {.name = "Label",
         .levels = kAtAnyLevel,
         .facts = F::kInterfaces,
         .answer = &S::AnswerLabel,
         .listings = {Listed(kControlSuite, {kGetProperty}, {kDirect}, "Returns the label.",
                             {kStringType}),
                      Listed(kAccessibleSuite, {kGetProperty}, {kDirect},
                             "Returns the name, else the name of what labels it.", {kStringType})}},
        {.name = "Item",
         .levels = kAtView,
         .facts = F::kInterfaces,
         .answers = IsListView,
         .answer = &S::AnswerItems,
         .listings = {Listed(kListViewSuite, {kCountProperties}, {kDirect},
                             "Returns the number of items (rows).", {kInt32Type}),
                      Listed(kListViewSuite, {kGetProperty}, {kIndex, kReverse},
                             "Returns the item's text.", {kStringType}),
                      Listed(kTableSuite, {kCountProperties}, {kDirect},
                             "Returns the number of items (rows).", {kInt32Type}),
                      Listed(kTableSuite, {kGetProperty}, {kIndex, kReverse},
                             "Returns the item's text.", {kStringType})}},
        {.name = "Text",
         .levels = kAtAnyLevel,
         .facts = F::kInterfaces,
         .answer = &S::AnswerText,
         .listings = {Listed(kTextControlSuite, {kGetProperty, kSetProperty}, {kDirect},
                             "The text.", {kStringType}),
                      Listed(kTextViewSuite, {kGetProperty, kSetProperty}, {kDirect},
                             "The whole text.", {kStringType}),
                      Listed(kTextSuite, {kGetProperty}, {kDirect}, "Returns the whole text.",
                             {kStringType}),
                      Listed(kEditableTextSuite, {kSetProperty}, {kDirect},
                             "Replaces the whole text.", {kStringType}),
                      Listed(kListViewSuite, {kGetProperty}, {kDirect},
                             "Below an \"Item\" specifier: the item's text.", {kStringType}),
                      Listed(kTableSuite, {kGetProperty}, {kDirect},
                             "Below an \"Item\" specifier: the item's text.", {kStringType})}},
        {.name = "TextLength",
         .levels = kAtAnyLevel,
         .facts = F::kInterfaces,
         .answer = &S::AnswerText,
         .listings = {Listed(kTextViewSuite, {kGetProperty}, {kDirect},
                             "Returns its length in characters.", {kInt32Type}),
                      Listed(kTextSuite, {kGetProperty}, {kDirect},
                             "Returns its length in characters.", {kInt32Type})}},
        // Answered below an "Item" specifier only (Scripter::AnswerItem).
        {.name = "Expanded",
         .facts = F::kNone,
         .listings = {Listed(kListViewSuite, {kGetProperty}, {kDirect},
                             "Below an \"Item\" specifier: its sub-items are shown.", {kBoolType}),
                      Listed(kTableSuite, {kGetProperty}, {kDirect},
                             "Below an \"Item\" specifier: its sub-items are shown.",
                             {kBoolType})}},
        {.name = "Value",
         .levels = kAtAnyLevel,
         .facts = F::kInterfaces,
         .answer = &S::AnswerValue,
         .listings =
             {Listed(
                  kControlSuite, {kGetProperty, kSetProperty}, {kDirect},
                  "The value: a number for ranges (text when not whole), the text for text fields, "
                  "1 or 0 for toggles.",
                  {kInt32Type, kStringType}),
              Listed(kTextControlSuite, {kGetProperty, kSetProperty}, {kDirect},
                     "The text, as \"Text\".", {kStringType}),
              Listed(kValueSuite, {kGetProperty, kSetProperty}, {kDirect},
                     "The current value ('LONG' when whole, else decimal text).",
                     {kInt32Type, kStringType})}},
        {.name = "Minimum",
         .levels = kAtAnyLevel,
         .facts = F::kInterfaces,
         .answer = &S::AnswerValue,
         .listings = {Listed(kValueSuite, {kGetProperty}, {kDirect}, "Returns the minimum value.",
                             {kInt32Type, kStringType})}},
        {.name = "Maximum",
         .levels = kAtAnyLevel,
         .facts = F::kInterfaces,
         .answer = &S::AnswerValue,
         .listings = {Listed(kValueSuite, {kGetProperty}, {kDirect}, "Returns the maximum value.",
                             {kInt32Type, kStringType})}},
        {.name = "Step",
         .levels = kAtAnyLevel,
         .facts = F::kInterfaces,
         .answer = &S::AnswerValue,
         .listings = {Listed(kValueSuite, {kGetProperty}, {kDirect},
                             "Returns the smallest step (0: any).", {kInt32Type, kStringType})}},
        {.name = "Enabled",
         .levels = kAtAnyLevel,
         .facts = F::kInterfaces,
         .answer = &S::AnswerEnabled,
         .listings = {Listed(kControlSuite, {kGetProperty}, {kDirect},
                             "Returns true when the control is enabled.", {kBoolType}),
                      Listed(kAccessibleSuite, {kGetProperty}, {kDirect},
                             "Returns true when it is enabled.", {kBoolType})}},
        {.name = "Focused",
         .levels = kAtAnyLevel,
         .facts = F::kInterfaces,
         .answer = &S::AnswerFocused,
         .listings = {Listed(kAccessibleSuite, {kGetProperty}, {kDirect},
                             "Returns true when it has the focus.", {kBoolType}),
                      Listed(kComponentSuite, {kGetProperty, kSetProperty}, {kDirect},
                             "PSET true gives it the focus.", {kBoolType})}},
        {.name = "Action",
         .levels = kAtAnyLevel,
         .facts = F::kInterfaces,
         .answer = &S::AnswerAction,
         .listings = {Listed(kActionSuite, {kCountProperties}, {kDirect},
                             "Returns the number of actions.", {kInt32Type}),
                      Listed(kActionSuite, {kGetProperty}, {kIndex},
                             "Returns the name of an action.", {kStringType}),
                      Listed(kActionSuite, {kExecuteProperty}, {kDirect, kIndex, kName},
                             "Performs the first action, or the one picked by index or name.")}},
        {.name = "Selection",
         .levels = kAtAnyLevel,
         .facts = F::kInterfaces,
         .answers = IsListViewOrSelects,
         .answer = &S::AnswerSelection,
         .listings = {Listed(kListViewSuite, {kGetProperty, kSetProperty}, {kDirect},
                             "The index of the first selected item, or -1 (PSET -1 deselects).",
                             {kInt32Type}),
                      Listed(kSelectionSuite, {kGetProperty, kSetProperty}, {kDirect},
                             "The index of the first selected child, or -1 (PSET -1 deselects).",
                             {kInt32Type})}},
        {.name = kOutlineProperty,
         .levels = kAtAnyLevel,
         .facts = F::kNone,
         .answer = &S::AnswerOutlineProperty,
         .listings = {Listed(
             kOutlineSuite, {kGetProperty}, {kDirect},
             "Returns this object and its descendants in preorder ('OUTL': \"name\", "
             "\"kind\", \"level\", \"count\", \"complete\", \"truncated\"), to \"depth\" "
             "levels (default 1, at most 64) and at most \"limit\" nodes (default and most "
             "100000).",
             {kMessageType})}},
    };
    return properties;
}

}  // namespace zyl::atspi
