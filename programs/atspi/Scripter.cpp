#include "atspi/Scripter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
        const bool element = kind != int32_t(kDirectSpecifier) &&
                             ((level == Level::kApplication && name == "Window") ||
                              (level != Level::kApplication && name == "View"));
        if (element) {
            if (level == Level::kView) {
                const NodeFacts facts = Facts(ctx, node, level, false);
                if (!ctx.Ok())
                    return out;
                if (IsListView(facts)) {
                    out.reply =
                        Failure(kErrBadIndex,
                                Describe(node, level) +
                                    " manages its descendants and shows no views: its rows are "
                                    "reached through \"Item\"");
                    return out;
                }
            }
            const std::vector<AtspiAccessible*>* children = Children(ctx, node);
            if (!children)
                return out;
            const char* noun = level == Level::kApplication ? "window" : "view";
            const int64_t count = int64_t(children->size());
            int64_t at = -1;
            if (kind == int32_t(kIndexSpecifier) || kind == int32_t(kReverseIndexSpecifier)) {
                int32_t i = 0;
                if (specifier.FindInt32(kIndexField, &i) != kOk) {
                    out.reply = Failure(kErrBadScriptSyntax, "the " + SpecifierKindText(kind) +
                                                                 " specifier for " + Quote(name) +
                                                                 " has no \"index\"");
                    return out;
                }
                at = kind == int32_t(kIndexSpecifier) ? int64_t(i) : count - 1 - int64_t(i);
                if (at < 0 || at >= count) {
                    out.reply = Failure(
                        kErrBadIndex,
                        std::string(noun) + " " + SpecifierKindText(kind) + " " +
                            std::to_string(i) + " is out of range (" + std::to_string(count) + " " +
                            noun + (count == 1 ? "" : "s") + ") in " + Describe(node, level));
                    return out;
                }
            } else if (kind == int32_t(kNameSpecifier)) {
                std::string wanted;
                if (specifier.FindString(kNameField, &wanted) != kOk) {
                    out.reply = Failure(kErrBadScriptSyntax, "the name specifier for " +
                                                                 Quote(name) + " has no \"name\"");
                    return out;
                }
                for (int64_t i = 0; i < count && at < 0; ++i) {
                    AtspiAccessible* child = (*children)[size_t(i)];
                    GError* error = nullptr;
                    std::string childName = Take(atspi_accessible_get_name(child, &error));
                    if (ctx.Failed(error))
                        return out;
                    // A view without a name goes by its role's name; a window only by its title.
                    if (childName.empty() && level != Level::kApplication) {
                        childName = Facts(ctx, child, Level::kView, false).role;
                        if (!ctx.Ok())
                            return out;
                    }
                    if (childName == wanted)
                        at = i;
                }
                if (at < 0) {
                    out.reply = Failure(kErrNameNotFound, std::string("no ") + noun + " named " +
                                                              Quote(wanted) + " in " +
                                                              Describe(node, level));
                    return out;
                }
            } else {
                out.reply =
                    Failure(kErrBadScriptSyntax, "the " + SpecifierKindText(kind) +
                                                     " specifier is not supported for property " +
                                                     Quote(name) + " of " + Describe(node, level));
                return out;
            }
            node = (*children)[size_t(at)];
            level = level == Level::kApplication ? Level::kWindow : Level::kView;
            (void)msg.PopSpecifier();
            continue;
        }
        if (name == "Item" &&
            (kind == int32_t(kIndexSpecifier) || kind == int32_t(kReverseIndexSpecifier)) &&
            level == Level::kView && msg.what != kGetSupportedSuites) {
            // An item with a property below it ("Text", "Expanded"); alone, it is answered as a property.
            Message rest = msg;
            (void)rest.PopSpecifier();
            if (rest.GetCurrentSpecifier(&index) == kOk) {
                const NodeFacts facts = Facts(ctx, node, level);
                if (!ctx.Ok())
                    return out;
                if (IsListView(facts)) {
                    int32_t i = 0;
                    (void)specifier.FindInt32(kIndexField, &i);
                    (void)msg.PopSpecifier();
                    AnswerItem(ctx, msg, node, facts, kind, i, &out);
                    return out;
                }
            }
        }
        if (msg.what == kGetSupportedSuites) {
            AnswerSuites(ctx, node, level, &out);
            return out;
        }
        if (name == "Outline") {
            AnswerOutline(node, level, msg, kind, &out);
            return out;
        }
        AnswerProperty(ctx, msg, node, level, name, kind, specifier, &out);
        return out;
    }
}

void Scripter::AnswerSuites(Context& ctx, AtspiAccessible* node, Level level, Outcome* out)
{
    const NodeFacts facts = Facts(ctx, node, level);
    if (!ctx.Ok())
        return;
    Message reply = Result();
    for (const Suite& suite : SuitesFor(facts))
        (void)AddSuite(&reply, suite.name.c_str(), suite.info);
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
    (void)fModel->Ensure(key, known);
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
    Message reply = Result();
    (void)reply.AddMessage(kResultField, builder.Build());
    out->reply = std::move(reply);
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

// The new text of a 'PSET', from "data".
bool NewText(const Message& msg, std::string* text)
{
    return msg.FindString(kDataField, text) == kOk;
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
        (void)reply.AddString(kResultField, text);
    } else {
        Owned<AtspiAccessible> item(ItemObject(node, facts, int32_t(row), 0, &error));
        if (ctx.Failed(error))
            return;
        (void)reply.AddBool(kResultField, item && HasState(item.get(), ATSPI_STATE_EXPANDED));
    }
    out->reply = std::move(reply);
}

void Scripter::AnswerProperty(Context& ctx, Message& msg, AtspiAccessible* node, Level level,
                              const std::string& property, int32_t kind, const Message& specifier,
                              Outcome* out)
{
    const uint32_t what = msg.what;
    const auto fail = [&](status_t error, const std::string& text) {
        out->reply = Failure(error, text);
    };
    const auto badCommand = [&] {
        fail(kErrBadScriptSyntax, "command " + CodeText(what) + " is not supported for property " +
                                      Quote(property) + " of " + Describe(node, level));
    };
    const auto badKind = [&] {
        fail(kErrBadScriptSyntax, "the " + SpecifierKindText(kind) +
                                      " specifier is not supported for property " +
                                      Quote(property) + " of " + Describe(node, level));
    };
    const auto notAllowed = [&](const std::string& why) { fail(kErrNotAllowed, why); };
    // Answers anything but a get on a property that is only read: a set is refused with the
    // reason `before` the node `after`, any other command is not supported. The node is named
    // only when a set is refused: naming it asks its application.
    const auto refuseAllButGet = [&](const std::string& before, const char* after) {
        if (what == kSetProperty)
            notAllowed(before + Describe(node, level) + after);
        else
            badCommand();
    };
    const bool direct = kind == int32_t(kDirectSpecifier);
    // Whether the request was answered for being anything but a get of the node itself.
    const auto refusedUnlessDirectGet = [&](const std::string& before, const char* after) {
        if (!direct)
            badKind();
        else if (what != kGetProperty)
            refuseAllButGet(before, after);
        else
            return false;
        return true;
    };
    GError* error = nullptr;
    Message reply = Result();
    const auto done = [&] { out->reply = std::move(reply); };
    // Answers a change the application was asked for: its error, its refusal of `what`, or
    // the plain success.
    const auto changed = [&](gboolean ok, const std::string& what) {
        if (ctx.Failed(error))
            return;
        if (!ok)
            return notAllowed(Describe(node, level) + " refused " + what);
        (void)reply.AddInt32(kErrorField, kOk);
        done();
    };

    // "Messenger" is the looper's to make: the node is pinned for the requests it will carry.
    if (property == "Messenger") {
        if (!direct)
            return badKind();
        if (what != kGetProperty)
            return badCommand();
        out->wantsMessenger = true;
        out->node.level = level;
        if (node != fRoot) {
            out->node.path = PathOf(node);
            if (fPinned.find(out->node.path) == fPinned.end())
                fPinned.emplace(out->node.path, static_cast<AtspiAccessible*>(g_object_ref(node)));
        }
        return;
    }

    // The properties read most (a crawl asks every node for them) cost the fewest calls.
    if ((level == Level::kApplication && property == "Name") ||
        (level == Level::kWindow && property == "Title") ||
        (level == Level::kView && property == "InternalName")) {
        if (refusedUnlessDirectGet(
                "the " + std::string(property == "InternalName" ? "name" : "title") + " of ",
                " belongs to its application and cannot be set"))
            return;
        if (level == Level::kApplication) {
            (void)reply.AddString(kResultField, fAppName);
            return done();
        }
        std::string name = Take(atspi_accessible_get_name(node, &error));
        if (ctx.Failed(error))
            return;
        if (name.empty() && level == Level::kView) {
            name = Facts(ctx, node, level, false).role;
            if (!ctx.Ok())
                return;
        }
        (void)reply.AddString(kResultField, name);
        return done();
    }

    // Counting views is half of every crawl: it needs no interfaces.
    const bool counting = (level == Level::kApplication && property == "Window") ||
                          (level != Level::kApplication && property == "View");
    const NodeFacts facts = Facts(ctx, node, level, !counting);
    if (!ctx.Ok())
        return;
    const bool listView = IsListView(facts);

    if (counting) {
        if (what != kCountProperties)
            return badCommand();
        if (listView) {
            (void)reply.AddInt32(kResultField, 0);  // its rows are items, not views
            return done();
        }
        const std::vector<AtspiAccessible*>* children = Children(ctx, node);
        if (!children)
            return;
        (void)reply.AddInt32(kResultField, int32_t(children->size()));
        return done();
    }

    if (property == "Frame" && level != Level::kApplication) {
        if (refusedUnlessDirectGet("the frame of ", " is its application's to set"))
            return;
        if (!(facts.interfaces & kComponent))
            return fail(kErrBadScriptSyntax,
                        Describe(node, level) + " has no extents on the screen");
        Owned<AtspiComponent> component(atspi_accessible_get_component_iface(node));
        AtspiRect* r =
            atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, &error);
        if (ctx.Failed(error))
            return;
        float left = float(r->x), top = float(r->y);
        const float width = float(r->width), height = float(r->height);
        g_free(r);
        if (level == Level::kView) {
            // In the parent's coordinates: its own screen position less its parent's.
            Owned<AtspiAccessible> parent(atspi_accessible_get_parent(node, &error));
            if (ctx.Failed(error))
                return;
            if (parent) {
                Owned<AtspiComponent> pc(atspi_accessible_get_component_iface(parent.get()));
                if (pc) {
                    AtspiRect* p =
                        atspi_component_get_extents(pc.get(), ATSPI_COORD_TYPE_SCREEN, &error);
                    if (ctx.Failed(error))
                        return;
                    left -= float(p->x);
                    top -= float(p->y);
                    g_free(p);
                }
            }
        }
        (void)reply.AddRect(kResultField, Rect(left, top, left + width, top + height));
        return done();
    }

    if (property == "Hidden" && level != Level::kApplication) {
        if (refusedUnlessDirectGet("whether ", " is shown is its application's business"))
            return;
        (void)reply.AddBool(kResultField, !HasState(node, ATSPI_STATE_SHOWING));
        return done();
    }

    if (property == "Role" || property == "States" || property == "Label" ||
        property == "Enabled") {
        if (refusedUnlessDirectGet("property " + Quote(property) + " of ",
                                   " is read-only on the accessibility bus"))
            return;
        if (property == "Role") {
            (void)reply.AddString(kResultField, facts.role);
        } else if (property == "States") {
            AtspiStateSet* set = atspi_accessible_get_state_set(node);
            (void)reply.AddString(kResultField, set ? StateNames(set) : "");
            if (set)
                g_object_unref(set);
        } else if (property == "Enabled") {
            (void)reply.AddBool(kResultField, HasState(node, ATSPI_STATE_ENABLED));
        } else {
            std::string label = Take(atspi_accessible_get_name(node, &error));
            if (ctx.Failed(error))
                return;
            if (label.empty()) {
                // Unnamed: the name of whatever labels it.
                if (GArray* relations = atspi_accessible_get_relation_set(node, nullptr)) {
                    for (guint i = 0; i < relations->len && label.empty(); ++i) {
                        AtspiRelation* relation = g_array_index(relations, AtspiRelation*, i);
                        if (atspi_relation_get_relation_type(relation) ==
                                ATSPI_RELATION_LABELLED_BY &&
                            atspi_relation_get_n_targets(relation) > 0) {
                            Owned<AtspiAccessible> by(atspi_relation_get_target(relation, 0));
                            if (by)
                                label = Take(atspi_accessible_get_name(by.get(), nullptr));
                        }
                    }
                    for (guint i = 0; i < relations->len; ++i)
                        g_object_unref(g_array_index(relations, AtspiRelation*, i));
                    g_array_free(relations, TRUE);
                }
            }
            (void)reply.AddString(kResultField, label);
        }
        return done();
    }

    if (property == "Focused") {
        if (!direct)
            return badKind();
        if (what == kGetProperty) {
            (void)reply.AddBool(kResultField, HasState(node, ATSPI_STATE_FOCUSED));
            return done();
        }
        if (what != kSetProperty)
            return badCommand();
        bool focus = false;
        if (msg.FindBool(kDataField, &focus) != kOk)
            return fail(kErrBadValue, "setting \"Focused\" needs a bool in \"data\"");
        if (!focus)
            return notAllowed("the focus can be given to " + Describe(node, level) +
                              ", not taken away");
        if (!(facts.interfaces & kComponent))
            return notAllowed(Describe(node, level) +
                              " cannot take the focus: it has no component");
        Owned<AtspiComponent> component(atspi_accessible_get_component_iface(node));
        const gboolean ok = atspi_component_grab_focus(component.get(), &error);
        return changed(ok, "the focus");
    }

    if (property == "Text" || property == "TextLength") {
        if (!direct)
            return badKind();
        if (!(facts.interfaces & kText))
            return fail(kErrBadScriptSyntax, "property " + Quote(property) +
                                                 " is not supported by " + Describe(node, level) +
                                                 ": it holds no text");
        Owned<AtspiText> text(atspi_accessible_get_text_iface(node));
        if (what == kGetProperty) {
            const gint count = atspi_text_get_character_count(text.get(), &error);
            if (ctx.Failed(error))
                return;
            if (property == "TextLength") {
                (void)reply.AddInt32(kResultField, count);
                return done();
            }
            const std::string value = Take(atspi_text_get_text(text.get(), 0, count, &error));
            if (ctx.Failed(error))
                return;
            (void)reply.AddString(kResultField, value);
            return done();
        }
        if (what != kSetProperty || property == "TextLength")
            return refuseAllButGet("the text length of ", " follows from its text");
        // Falls through to setting the text below.
    }

    const ValueKind valueKind = ValueKindFor(facts);
    const bool setText =
        (property == "Text" && what == kSetProperty) ||
        (property == "Value" && what == kSetProperty && valueKind == ValueKind::kText);
    if (setText) {
        std::string value;
        if (!NewText(msg, &value))
            return fail(kErrBadValue, "setting " + Quote(property) + " needs a string in \"data\"");
        if (!(facts.interfaces & kEditableText) || !HasState(node, ATSPI_STATE_EDITABLE))
            return notAllowed("the text of " + Describe(node, level) + " cannot be edited");
        Owned<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(node));
        const gboolean ok =
            atspi_editable_text_set_text_contents(editable.get(), value.c_str(), &error);
        return changed(ok, "the new text");
    }

    if (property == "Value" || property == "Minimum" || property == "Maximum" ||
        property == "Step") {
        if (!direct)
            return badKind();
        if (property != "Value" && valueKind != ValueKind::kNumber)
            return fail(kErrBadScriptSyntax, "property " + Quote(property) +
                                                 " is not supported by " + Describe(node, level) +
                                                 ": it has no range");
        if (property != "Value" && what != kGetProperty)
            return refuseAllButGet("the range of ", " is its application's to set");
        if (what != kGetProperty && what != kSetProperty)
            return badCommand();
        switch (valueKind) {
        case ValueKind::kNone:
            return fail(kErrBadScriptSyntax, Describe(node, level) + " has no value");
        case ValueKind::kChecked:
            if (what == kSetProperty)
                return notAllowed(Describe(node, level) +
                                  " is toggled through its action (\"Action\"), not set");
            (void)reply.AddInt32(kResultField, HasState(node, ATSPI_STATE_CHECKED) ? 1 : 0);
            return done();
        case ValueKind::kText: {
            Owned<AtspiText> text(atspi_accessible_get_text_iface(node));
            const gint count = atspi_text_get_character_count(text.get(), &error);
            if (ctx.Failed(error))
                return;
            const std::string value = Take(atspi_text_get_text(text.get(), 0, count, &error));
            if (ctx.Failed(error))
                return;
            (void)reply.AddString(kResultField, value);
            return done();
        }
        case ValueKind::kNumber:
            break;
        }
        Owned<AtspiValue> value(atspi_accessible_get_value_iface(node));
        if (what == kSetProperty) {
            double number = 0;
            if (!ReadNumber(msg, kDataField, &number))
                return fail(kErrBadValue, "setting \"Value\" needs a number in \"data\" (an int32, "
                                          "or a decimal as text)");
            const gboolean ok = atspi_value_set_current_value(value.get(), number, &error);
            return changed(ok, "the value " + std::to_string(number));
        }
        double number = 0;
        if (property == "Value")
            number = atspi_value_get_current_value(value.get(), &error);
        else if (property == "Minimum")
            number = atspi_value_get_minimum_value(value.get(), &error);
        else if (property == "Maximum")
            number = atspi_value_get_maximum_value(value.get(), &error);
        else
            number = atspi_value_get_minimum_increment(value.get(), &error);
        if (ctx.Failed(error))
            return;
        AddNumber(&reply, kResultField, number);
        return done();
    }

    if (property == "Action") {
        if (!(facts.interfaces & kAction))
            return fail(kErrBadScriptSyntax, "property \"Action\" is not supported by " +
                                                 Describe(node, level) + ": it has no actions");
        Owned<AtspiAction> action(atspi_accessible_get_action_iface(node));
        const gint count = atspi_action_get_n_actions(action.get(), &error);
        if (ctx.Failed(error))
            return;
        if (what == kCountProperties) {
            if (!direct)
                return badKind();
            (void)reply.AddInt32(kResultField, count);
            return done();
        }
        gint at = -1;
        if (direct) {
            at = what == kExecuteProperty ? 0 : -1;
        } else if (kind == int32_t(kIndexSpecifier)) {
            int32_t i = -1;
            (void)specifier.FindInt32(kIndexField, &i);
            at = i;
        } else if (kind == int32_t(kNameSpecifier) && what == kExecuteProperty) {
            std::string wanted;
            (void)specifier.FindString(kNameField, &wanted);
            for (gint i = 0; i < count && at < 0; ++i) {
                if (Take(atspi_action_get_action_name(action.get(), i, &error)) == wanted)
                    at = i;
                if (ctx.Failed(error))
                    return;
            }
            if (at < 0)
                return fail(kErrNameNotFound,
                            "no action named " + Quote(wanted) + " in " + Describe(node, level));
        } else {
            return badKind();
        }
        if (what == kGetProperty) {
            if (direct)
                return badKind();
        } else if (what != kExecuteProperty) {
            return badCommand();
        }
        if (at < 0 || at >= count)
            return fail(kErrBadIndex, "action index " + std::to_string(at) + " is out of range (" +
                                          std::to_string(count) +
                                          (count == 1 ? " action" : " actions") + ") in " +
                                          Describe(node, level));
        if (what == kGetProperty) {
            const std::string name = Take(atspi_action_get_action_name(action.get(), at, &error));
            if (ctx.Failed(error))
                return;
            (void)reply.AddString(kResultField, name);
            return done();
        }
        const gboolean ok = atspi_action_do_action(action.get(), at, &error);
        return changed(ok, "its action " + std::to_string(at));
    }

    if (property == "Item" && listView) {
        GError* countError = nullptr;
        const int32_t count = ItemCount(node, facts, &countError);
        if (ctx.Failed(countError))
            return;
        if (what == kCountProperties) {
            if (!direct)
                return badKind();
            (void)reply.AddInt32(kResultField, count);
            return done();
        }
        if (what != kGetProperty)
            return badCommand();
        if (kind != int32_t(kIndexSpecifier) && kind != int32_t(kReverseIndexSpecifier))
            return badKind();
        int32_t i = 0;
        (void)specifier.FindInt32(kIndexField, &i);
        Message itemText(kGetProperty);
        (void)itemText.AddSpecifier("Text");
        return AnswerItem(ctx, itemText, node, facts, kind, i, out);
    }

    if (property == "Selection" && (listView || (facts.interfaces & kSelection))) {
        if (!direct)
            return badKind();
        const bool rows = (facts.interfaces & kTable) != 0;
        Owned<AtspiTable> table(rows ? atspi_accessible_get_table_iface(node) : nullptr);
        Owned<AtspiSelection> selection(
            (facts.interfaces & kSelection) ? atspi_accessible_get_selection_iface(node) : nullptr);
        if (what == kGetProperty) {
            int32_t selected = -1;
            if (rows) {
                GArray* list = atspi_table_get_selected_rows(table.get(), &error);
                if (ctx.Failed(error))
                    return;
                if (list && list->len > 0)
                    selected = g_array_index(list, gint, 0);
                if (list)
                    g_array_free(list, TRUE);
            } else if (selection) {
                const gint n = atspi_selection_get_n_selected_children(selection.get(), &error);
                if (ctx.Failed(error))
                    return;
                if (n > 0) {
                    Owned<AtspiAccessible> child(
                        atspi_selection_get_selected_child(selection.get(), 0, &error));
                    if (ctx.Failed(error))
                        return;
                    if (child)
                        selected = atspi_accessible_get_index_in_parent(child.get(), &error);
                    if (ctx.Failed(error))
                        return;
                }
            }
            (void)reply.AddInt32(kResultField, selected);
            return done();
        }
        if (what != kSetProperty)
            return badCommand();
        int32_t wanted = 0;
        if (msg.FindInt32(kDataField, &wanted) != kOk)
            return fail(kErrBadValue, "setting \"Selection\" needs an int32 in \"data\"");
        gboolean ok = FALSE;
        if (wanted < 0) {
            if (selection)
                ok = atspi_selection_clear_selection(selection.get(), &error);
            else if (rows) {
                GArray* list = atspi_table_get_selected_rows(table.get(), &error);
                ok = TRUE;
                for (guint i = 0; list && i < list->len && !error; ++i)
                    ok = atspi_table_remove_row_selection(table.get(), g_array_index(list, gint, i),
                                                          &error) &&
                         ok;
                if (list)
                    g_array_free(list, TRUE);
            }
        } else if (rows) {
            ok = atspi_table_add_row_selection(table.get(), wanted, &error);
        } else if (selection) {
            ok = atspi_selection_select_child(selection.get(), wanted, &error);
        }
        return changed(ok, "the selection " + std::to_string(wanted));
    }

    fail(kErrBadScriptSyntax,
         "property " + Quote(property) + " is not supported by " + Describe(node, level));
}

}  // namespace zyl::atspi
