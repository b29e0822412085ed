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

// The most steps a tree item's level is followed up its parents: deeper than any tree a person
// reads, and an application whose items name each other as parents cannot hold the worker.
constexpr int32_t kMaxItemLevel = 64;

// The most items of a combo box's list read to find one by its text: a list a person picks from
// is far shorter, and one that is not must not hold the worker for long.
constexpr int32_t kMaxChoicesRead = 1000;

// The character a text holds in place of an object embedded in it (U+FFFC, in UTF-8).
constexpr const char* kEmbeddedObject = "\xEF\xBF\xBC";

// The bus's own interface for properties.
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

// The root object of every application on the bus.
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
// The prefix of the interface names the bus gives; the bridge's names are without it.
constexpr std::string_view kInterfacePrefix = "org.a11y.atspi.";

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

std::string RoleNameOf(uint32_t role)
{
    return Take(atspi_role_get_name(AtspiRole(role)));
}

std::string Quote(const std::string& s)
{
    return "\"" + s + "\"";
}

std::string KeyOf(const NodeRef& node)
{
    return Model::Key(node.bus, node.path);
}

NodeRef FromKey(const std::string& key)
{
    const size_t space = key.find(' ');
    if (space == std::string::npos)
        return {};
    return {key.substr(0, space), key.substr(space + 1)};
}

bool HasBit(uint64_t states, uint32_t state)
{
    return state < 64 && ((states >> state) & 1u) != 0;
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

// The names of the states set in `states`, separated by single spaces, in the bus's order.
std::string StateNames(uint64_t states)
{
    std::string names;
    GEnumClass* type = static_cast<GEnumClass*>(g_type_class_ref(atspi_state_type_get_type()));
    for (uint32_t bit = 0; bit < 64; ++bit) {
        if (!HasBit(states, bit))
            continue;
        GEnumValue* value = g_enum_get_value(type, gint(bit));
        if (!value)
            continue;
        if (!names.empty())
            names += ' ';
        names += value->value_nick;
    }
    g_type_class_unref(type);
    return names;
}

}  // namespace

// The state of one answer: the first bus failure, which ends it.
struct Scripter::Context {
    status_t status = kOk;
    std::string detail;
    // A fill of the model heard nothing for a while: the rest of the answer asks by single
    // calls, which tell a slow application from a hung one.
    bool modelStalled = false;
    // The timed-out call was given up at the request's end while the application was at work.
    bool busy = false;

    bool Ok() const { return status == kOk; }
    // True when `error` is set: records it (a call that got no answer in time, or one whose
    // object is no longer there) and frees it.
    bool Failed(GError* error)
    {
        if (!error)
            return false;
        if (status == kOk) {
            busy = IsOutOfTime(error);
            status = IsTimeout(error) || busy ? kErrTimedOut : kErrGone;
            (void)g_dbus_error_strip_remote_error(error);  // false: there was nothing to strip
            detail = Or(error->message, "");
        }
        g_error_free(error);
        return true;
    }
};

Message NotRespondingReply(const std::string& appName)
{
    return Failure(kErrTimedOut, "the application " + Quote(appName) + " does not respond");
}

Message BusyReply(const std::string& appName)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(kMaxAnswerTime).count();
    return Failure(kErrTimedOut, "the application " + Quote(appName) +
                                     " is busy: the request was not answered within " +
                                     std::to_string(ms / 1000) + "." +
                                     std::to_string(ms % 1000 / 100) + " s");
}

Scripter::Scripter(GDBusConnection* bus, std::atomic<int64_t>* progress)
    : fBus(bus), fProgress(progress)
{
}

Scripter::~Scripter()
{
    fModel.reset();
    fCalls.reset();
    if (fRoot)
        g_object_unref(fRoot);
}

status_t Scripter::Attach(const std::string& busName)
{
    fBusName = busName;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop)
        return kErrNameNotFound;
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(desktop, &error);
    if (error) {
        g_error_free(error);
        g_object_unref(desktop);
        return kErrGone;
    }
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!app)
            continue;
        AtspiApplication* owner = ATSPI_OBJECT(app)->app;
        if (owner && owner->bus_name && busName == owner->bus_name) {
            fRoot = app;
            break;
        }
        g_object_unref(app);
    }
    g_object_unref(desktop);
    if (!fRoot)
        return kErrNameNotFound;
    fRootRef = {busName, Or(ATSPI_OBJECT(fRoot)->path, kRootPath)};
    if (fBus) {
        fCalls = std::make_unique<Calls>(fBus, fProgress, PeerPid(fBus, busName));
        fModel = std::make_unique<Model>(fBus, busName, fProgress);
        fModel->SetChangeListener([this] { fStale = true; });
    }
    GError* nameError = nullptr;
    fAppName = Take(atspi_accessible_get_name(fRoot, &nameError));
    if (nameError) {
        g_error_free(nameError);
        return kErrGone;
    }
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

void Scripter::Unpin(const std::string& path)
{
    fPinned.erase(path);
}

const Model::Node* Scripter::Known(const NodeRef& node) const
{
    return fModel ? fModel->Find(KeyOf(node)) : nullptr;
}

const Model::Node* Scripter::Learn(Context& ctx, const NodeRef& node)
{
    if (!fModel)
        return nullptr;
    const std::string key = KeyOf(node);
    if (const Model::Node* n = fModel->Find(key); n && n->factsKnown)
        return n;
    // Until an outline has read the application's cache into the model, a request does not: an
    // application that is still building its tree (gtk4-demo rearranges its pages after start
    // without a word on the bus) would be held as it was then.
    if (ctx.modelStalled || !fModel->Primed())
        return nullptr;
    // Its name, count and role with their calls in flight together, kept true by the events.
    (void)fModel->Ensure(key, -1);  // made or found: its level is the outline's to set
    if (fModel->Fill(key, 0, 1, kOutlineStall, Model::Clock::now() + kOutlineTime) ==
        Model::FillEnd::kStalled)
        ctx.modelStalled = true;  // the calls below find out whether it is slow or hung
    const Model::Node* n = fModel->Find(key);
    return n && n->factsKnown ? n : nullptr;
}

bool Scripter::ReadBasics(Context& ctx, const NodeRef& node)
{
    const std::string key = KeyOf(node);
    if (fRead.names.count(key) && fRead.counts.count(key) && fRead.roles.count(key))
        return true;
    std::vector<Calls::Together> calls = {
        {kProperties, "Get", g_variant_new("(ss)", kAccessibleInterface, "Name"), "(v)"},
        {kProperties, "Get", g_variant_new("(ss)", kAccessibleInterface, "ChildCount"), "(v)"},
        {kAccessibleInterface, "GetRole", nullptr, "(u)"},
    };
    fCalls->CallTogether(node, &calls);
    GError* failure = nullptr;  // the first, which the answer reports
    GVariant* name = nullptr;
    GVariant* count = nullptr;
    uint32_t role = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        Calls::Together& call = calls[i];
        if (call.error) {
            if (failure)
                g_error_free(call.error);
            else
                failure = call.error;
            continue;
        }
        if (i == 2) {
            g_variant_get(call.value, "(u)", &role);
        } else {
            GVariant* boxed = nullptr;
            g_variant_get(call.value, "(v)", &boxed);
            (i == 0 ? name : count) = boxed;
        }
        g_variant_unref(call.value);
    }
    const bool typed = name && count && g_variant_is_of_type(name, G_VARIANT_TYPE_STRING) &&
                       g_variant_is_of_type(count, G_VARIANT_TYPE_INT32);
    if (!failure && typed) {
        fRead.names[key] = g_variant_get_string(name, nullptr);
        fRead.counts[key] = g_variant_get_int32(count);
        fRead.roles[key] = role;
    } else if (!failure) {
        g_set_error(&failure, G_IO_ERROR, G_IO_ERROR_INVALID_DATA,
                    "the name or child count of %s is of another type", node.path.c_str());
    }
    if (name)
        g_variant_unref(name);
    if (count)
        g_variant_unref(count);
    return !ctx.Failed(failure);
}

std::string Scripter::NameOf(Context& ctx, const NodeRef& node)
{
    if (const Model::Node* n = Learn(ctx, node))
        return n->name;
    if (!ReadBasics(ctx, node))
        return "";
    return fRead.names[KeyOf(node)];
}

int32_t Scripter::ChildCount(Context& ctx, const NodeRef& node)
{
    if (const Model::Node* n = Known(node); n && n->childrenKnown)
        return int32_t(n->children.size());
    if (const Model::Node* n = Learn(ctx, node))
        return n->childCount;
    if (!ReadBasics(ctx, node))
        return 0;
    return fRead.counts[KeyOf(node)];
}

NodeRef Scripter::ChildAt(Context& ctx, const NodeRef& node, int32_t index)
{
    if (const Model::Node* n = Known(node); n && n->childrenKnown) {
        if (index < 0 || size_t(index) >= n->children.size())
            return {};
        return FromKey(n->children[size_t(index)]);
    }
    const std::string key = KeyOf(node) + ' ' + std::to_string(index);
    if (auto it = fRead.children.find(key); it != fRead.children.end())
        return it->second;
    GError* error = nullptr;
    NodeRef child = fCalls->CallObject(node, kAccessibleInterface, "GetChildAtIndex",
                                       g_variant_new("(i)", index), &error);
    if (!ctx.Failed(error) && !child.path.empty())
        fRead.children.emplace(key, child);
    return child;
}

uint64_t Scripter::States(Context& ctx, const NodeRef& node)
{
    GError* error = nullptr;
    GVariant* reply = fCalls->Call(node, kAccessibleInterface, "GetState", nullptr, "(au)", &error);
    if (ctx.Failed(error))
        return 0;
    GVariant* words = g_variant_get_child_value(reply, 0);
    gsize n = 0;
    const auto* bits = static_cast<const guint32*>(g_variant_get_fixed_array(words, &n, 4));
    uint64_t states = 0;
    for (gsize i = 0; i < n && i < 2; ++i)
        states |= uint64_t(bits[i]) << (32 * i);
    g_variant_unref(words);
    g_variant_unref(reply);
    return states;
}

bool Scripter::HasState(Context& ctx, const NodeRef& node, uint32_t state)
{
    return HasBit(States(ctx, node), state);
}

std::string Scripter::Describe(const NodeRef& node, Level level)
{
    // Naming the node is worth a call, not a failure: what it cost is forgotten.
    Context scratch;
    switch (level) {
    case Level::kApplication:
        return "the application " + Quote(fAppName);
    case Level::kWindow:
        return "the window " + Quote(NameOf(scratch, node));
    case Level::kView:
        break;
    }
    const std::string name = NameOf(scratch, node);
    std::string role = Facts(scratch, node, level, false).role;
    if (role.empty())
        role = "view";
    return "the " + role + " " + Quote(name.empty() ? role : name);
}

namespace {

// The Interface bits of a GetInterfaces reply ("(as)").
uint32_t InterfaceBits(GVariant* reply)
{
    uint32_t bits = 0;
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(as)", &names);
    const gchar* name = nullptr;
    while (g_variant_iter_next(names, "&s", &name)) {
        std::string_view n = name;
        if (n.substr(0, kInterfacePrefix.size()) == kInterfacePrefix)
            n.remove_prefix(kInterfacePrefix.size());
        bits |= InterfaceBit(std::string(n));
    }
    g_variant_iter_free(names);
    return bits;
}

}  // namespace

uint32_t Scripter::Interfaces(Context& ctx, const NodeRef& node)
{
    const std::string key = KeyOf(node);
    if (auto it = fInterfaces.find(key); it != fInterfaces.end())
        return it->second;
    GError* error = nullptr;
    GVariant* reply =
        fCalls->Call(node, kAccessibleInterface, "GetInterfaces", nullptr, "(as)", &error);
    if (ctx.Failed(error))
        return 0;
    const uint32_t bits = InterfaceBits(reply);
    g_variant_unref(reply);
    fInterfaces.emplace(key, bits);
    return bits;
}

NodeFacts Scripter::Facts(Context& ctx, const NodeRef& node, Level level, bool interfaces)
{
    const std::string key = KeyOf(node);
    auto it = fFacts.find(key);
    if (it == fFacts.end()) {
        KnownFacts known;
        uint32_t role = 0;
        if (const Model::Node* n = Learn(ctx, node)) {
            role = n->role;
        } else {
            if (!ReadBasics(ctx, node))
                return known.facts;
            role = fRead.roles[key];
        }
        known.facts.role = RoleNameOf(role);
        // The states cost a call of their own: read only where they change what is answered.
        // The model does not follow state changes, so they are read here, not taken from it.
        if (StatesShapeSuites(known.facts.role)) {
            const uint64_t states = States(ctx, node);
            if (!ctx.Ok())
                return known.facts;
            known.facts.managesDescendants = HasBit(states, ATSPI_STATE_MANAGES_DESCENDANTS);
            known.facts.multiLine = HasBit(states, ATSPI_STATE_MULTI_LINE);
        }
        it = fFacts.emplace(key, std::move(known)).first;
    }
    if (interfaces && !it->second.interfaces) {
        const uint32_t bits = Interfaces(ctx, node);
        if (!ctx.Ok())
            return it->second.facts;
        it->second.facts.interfaces = bits;
        it->second.interfaces = true;
    }
    NodeFacts facts = it->second.facts;
    facts.level = level;
    return facts;
}

Outcome Scripter::Answer(const Message& request, const Start& start, Calls::Clock::time_point until)
{
    if (fStale) {
        fStale = false;
        fFacts.clear();
        fInterfaces.clear();
        fRead = {};
    }
    if (!fCalls) {
        Outcome out;
        out.reply = Failure(kErrNotAllowed, "the application " + Quote(fAppName) +
                                                " cannot be read: the bridge has no connection "
                                                "of its own to the accessibility bus");
        return out;
    }
    fCalls->SetUntil(until);
    Context ctx;
    Message msg = request;
    NodeRef node = fRootRef;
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
            Context check;
            const uint64_t states = States(check, node);
            startGone = !check.Ok() || HasBit(states, ATSPI_STATE_DEFUNCT);
        }
        out = Outcome();
        if (ctx.status == kErrTimedOut)
            out.reply = ctx.busy ? BusyReply(fAppName) : NotRespondingReply(fAppName);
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
    fCalls->SetUntil(Calls::Clock::time_point::max());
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

Outcome Scripter::Resolve(Context& ctx, Message& msg, NodeRef node, Level level)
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

bool Scripter::PickChild(Context& ctx, NodeRef* node, Level* level, const std::string& name,
                         int32_t kind, const Message& specifier, Outcome* out)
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
    const char* noun = *level == Level::kApplication ? "window" : "view";
    int64_t at = -1;
    if (kind == int32_t(kIndexSpecifier) || kind == int32_t(kReverseIndexSpecifier)) {
        const int32_t count = ChildCount(ctx, *node);
        if (!ctx.Ok())
            return false;
        if (!PickIndex(*node, *level, name, kind, specifier, count, &at, out))
            return false;
    } else if (kind == int32_t(kNameSpecifier)) {
        std::string wanted;
        if (specifier.FindString(kNameField, &wanted) != kOk) {
            out->reply = Failure(kErrBadScriptSyntax,
                                 "the name specifier for " + Quote(name) + " has no \"name\"");
            return false;
        }
        if (!FindChildNamed(ctx, *node, *level, wanted, &at))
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
    // One child fetched, never the whole list.
    const NodeRef child = ChildAt(ctx, *node, int32_t(at));
    if (!ctx.Ok())
        return false;
    if (child.path.empty()) {
        ctx.status = kErrGone;
        ctx.detail = "a child went away while it was read";
        return false;
    }
    *node = child;
    *level = *level == Level::kApplication ? Level::kWindow : Level::kView;
    return true;
}

bool Scripter::PickIndex(const NodeRef& node, Level level, const std::string& name, int32_t kind,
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

bool Scripter::FindChildNamed(Context& ctx, const NodeRef& node, Level level,
                              const std::string& wanted, int64_t* at)
{
    *at = -1;
    if (fModel) {
        // The children's names with many calls in flight at once, into the model; what the
        // fill could not read in time is asked below, one call at a time.
        const std::string key = KeyOf(node);
        int known = level == Level::kApplication ? 0 : level == Level::kWindow ? 1 : 2;
        if (const Model::Node* n = fModel->Find(key); n && n->level >= known)
            known = n->level;
        (void)fModel->Ensure(key, known);  // made or found: read below through Known
        (void)fModel->Fill(key, 1, kMaxOutlineNodes, kOutlineStall,
                           Model::Clock::now() + kOutlineTime);
    }
    const int32_t count = ChildCount(ctx, node);
    if (!ctx.Ok())
        return false;
    for (int32_t i = 0; i < count; ++i) {
        const NodeRef child = ChildAt(ctx, node, i);
        if (!ctx.Ok())
            return false;
        if (child.path.empty())
            continue;
        std::string childName = NameOf(ctx, child);
        if (!ctx.Ok())
            return false;
        // A view without a name goes by its role's name; a window only by its title.
        if (childName.empty() && level != Level::kApplication) {
            childName = Facts(ctx, child, Level::kView, false).role;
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

bool Scripter::AnswerBelowItem(Context& ctx, Message& msg, const NodeRef& node, Level level,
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
    if (!HasItems(facts))
        return false;
    int32_t i = 0;
    // The kind is an index kind, whose record has its index (0 when a client left it out).
    (void)specifier.FindInt32(kIndexField, &i);
    (void)msg.PopSpecifier();  // the "Item" specifier, read just now
    AnswerItem(ctx, msg, node, facts, kind, i, out);
    return true;
}

void Scripter::AnswerSuites(Context& ctx, const NodeRef& node, Level level, Outcome* out)
{
    const NodeFacts facts = Facts(ctx, node, level);
    if (!ctx.Ok())
        return;
    Message reply = Result();
    for (const Suite& suite : SuitesFor(facts))
        (void)AddSuite(&reply, suite.name.c_str(), suite.info);  // as in Failure
    out->reply = std::move(reply);
}

void Scripter::AnswerOutline(const NodeRef& node, Level level, const Message& msg, int32_t kind,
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
    const std::string key = KeyOf(node);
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
    if ((!top || !top->factsKnown) && end != Model::FillEnd::kOutOfTime) {
        // Read to the end without learning the node: its calls failed, it has gone. Stalled:
        // the application stopped answering and its process is not at work either. Out of time
        // instead, it was at work (a large reply on its way): slow, not hung, so the outline
        // shows the node as not read yet, incomplete, and the client asks again.
        out->reply =
            top && end == Model::FillEnd::kComplete
                ? Failure(kErrGone, "the object " + node.path + " has gone from the application " +
                                        Quote(fAppName))
                : NotRespondingReply(fAppName);
        return;
    }
    Message outline = BuildOutline(key, level, request);
    // Out of time while the application was at work: what is marked incomplete was not read
    // in time, and a client may say so rather than that the application does not respond.
    // (A fresh message takes a field but for want of memory, as in ResultString below.)
    if (end == Model::FillEnd::kOutOfTime)
        (void)outline.AddBool(kOutlineBusyField, true);
    Message reply = Result();
    (void)reply.AddMessage(kResultField, outline);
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

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

}  // namespace

int32_t Scripter::ItemCount(Context& ctx, const NodeRef& node, const NodeFacts& facts)
{
    if (facts.interfaces & kTable) {
        GError* error = nullptr;
        const int32_t rows = fCalls->GetInt32(node, kTableInterface, "NRows", &error);
        ctx.Failed(error);
        return rows;
    }
    return ChildCount(ctx, node);
}

std::string Scripter::WholeText(Context& ctx, const NodeRef& node)
{
    GError* error = nullptr;
    const int32_t count = fCalls->GetInt32(node, kTextInterface, "CharacterCount", &error);
    if (ctx.Failed(error))
        return "";
    GVariant* reply = fCalls->Call(node, kTextInterface, "GetText", g_variant_new("(ii)", 0, count),
                                   "(s)", &error);
    if (ctx.Failed(error))
        return "";
    const gchar* text = nullptr;
    g_variant_get(reply, "(&s)", &text);
    std::string s = Or(text, "");
    g_variant_unref(reply);
    return s;
}

// What a cell or item shows, as a user sees it: its text where it has one, empty or not (a cell's
// value: a spreadsheet names its cells "A1" and holds the value as text), else its name, else (a
// cell made of several, as GTK's tree views have them) the texts of its parts separated by
// spaces. A text that holds embedded objects (a link in a page's cell) gives way to the name or
// the parts, which say what they show. Failures of the parts are not the answer's: a part that cannot be read shows nothing.
std::string Scripter::ShownText(Context& ctx, const NodeRef& cell, bool parts)
{
    const uint32_t interfaces = Interfaces(ctx, cell);
    if (!ctx.Ok())
        return "";
    std::string text;
    if (interfaces & kText) {
        text = WholeText(ctx, cell);
        // A cell with a text shows it, empty or not (a spreadsheet's empty cell is named "F1").
        if (!ctx.Ok() || text.find(kEmbeddedObject) == std::string::npos)
            return text;
        text.clear();
    }
    text = NameOf(ctx, cell);
    if (!text.empty() || !ctx.Ok() || !parts)
        return text;
    Context quiet;
    const int32_t count = ChildCount(quiet, cell);
    for (int32_t i = 0; quiet.Ok() && i < count && i < kMaxColumnsRead; ++i) {
        Context each;
        const NodeRef part = ChildAt(each, cell, i);
        if (part.path.empty())
            continue;
        const std::string shown = Trimmed(ShownText(each, part, false));
        if (shown.empty())
            continue;
        if (!text.empty())
            text += ' ';
        text += shown;
    }
    return text;
}

NodeRef Scripter::ItemObject(Context& ctx, const NodeRef& node, const NodeFacts& facts, int32_t row,
                             int32_t column)
{
    if (facts.interfaces & kTable) {
        GError* error = nullptr;
        NodeRef cell = fCalls->CallObject(node, kTableInterface, "GetAccessibleAt",
                                          g_variant_new("(ii)", row, column), &error);
        ctx.Failed(error);
        return cell;
    }
    return column == 0 ? ChildAt(ctx, node, row) : NodeRef();
}

std::string Scripter::ItemText(Context& ctx, const NodeRef& node, const NodeFacts& facts,
                               int32_t row)
{
    int32_t columns = 1;
    if (facts.interfaces & kTable) {
        GError* error = nullptr;
        columns = fCalls->GetInt32(node, kTableInterface, "NColumns", &error);
        if (ctx.Failed(error))
            return "";
        if (columns > kMaxColumnsRead)
            columns = kMaxColumnsRead;
    }
    if (facts.interfaces & kTable)
        return TableRowText(ctx, node, row, columns);
    std::string text;
    for (int32_t c = 0; c < columns; ++c) {
        const NodeRef cell = ItemObject(ctx, node, facts, row, c);
        if (!ctx.Ok())
            return "";
        if (c > 0)
            text += '\t';
        if (!cell.path.empty())
            text += ShownText(ctx, cell);
        if (!ctx.Ok())
            return "";
    }
    return text;
}

namespace {

// Takes a reply of CallTogether: the value, or null with its failure recorded in `ctx` (the
// first one only, as Context::Failed does).
template <typename Ctx>
GVariant* Take(Ctx& ctx, Calls::Together& call)
{
    GVariant* value = call.value;
    call.value = nullptr;
    (void)ctx.Failed(call.error);
    call.error = nullptr;
    return value;
}

}  // namespace

std::string Scripter::TableRowText(Context& ctx, const NodeRef& table, int32_t row, int32_t columns)
{
    // A row of a spreadsheet has many cells, each needing a few calls: one round trip per
    // step for all cells together, not one per call, keeps a far row of a slow application
    // inside a request's time. Every reply is taken, failed or not, so that none leaks.
    const auto count = size_t(std::max(columns, 0));
    std::vector<Calls::Together> calls;
    calls.reserve(count);
    for (size_t c = 0; c < count; ++c)
        calls.push_back(
            {kTableInterface, "GetAccessibleAt", g_variant_new("(ii)", row, int32_t(c)), "((so))"});
    fCalls->CallTogether(table, &calls);
    std::vector<NodeRef> cells(count);
    for (size_t c = 0; c < count; ++c) {
        GVariant* reply = Take(ctx, calls[c]);
        if (!reply)
            continue;
        const gchar *bus = nullptr, *path = nullptr;
        g_variant_get(reply, "((&s&o))", &bus, &path);
        if (path && std::string(path) != kNullPath)
            cells[c] = {bus && *bus ? bus : table.bus, path};
        g_variant_unref(reply);
    }
    if (!ctx.Ok())
        return "";

    // The cells' interfaces, where they are not known yet.
    calls.clear();
    std::vector<size_t> asked;
    for (size_t c = 0; c < count; ++c) {
        if (cells[c].path.empty() || fInterfaces.count(KeyOf(cells[c])))
            continue;
        calls.push_back({kAccessibleInterface, "GetInterfaces", nullptr, "(as)"});
        calls.back().to = &cells[c];
        asked.push_back(c);
    }
    if (!calls.empty())
        fCalls->CallTogether(table, &calls);
    for (size_t i = 0; i < calls.size(); ++i) {
        if (GVariant* reply = Take(ctx, calls[i])) {
            fInterfaces.emplace(KeyOf(cells[asked[i]]), InterfaceBits(reply));
            g_variant_unref(reply);
        }
    }
    if (!ctx.Ok())
        return "";

    // The texts of the cells that have one: their lengths, then the texts.
    calls.clear();
    asked.clear();
    for (size_t c = 0; c < count; ++c) {
        if (cells[c].path.empty() || !(fInterfaces[KeyOf(cells[c])] & kText))
            continue;
        calls.push_back(
            {kProperties, "Get", g_variant_new("(ss)", kTextInterface, "CharacterCount"), "(v)"});
        calls.back().to = &cells[c];
        asked.push_back(c);
    }
    if (!calls.empty())
        fCalls->CallTogether(table, &calls);
    std::vector<int32_t> lengths(calls.size(), 0);
    for (size_t i = 0; i < calls.size(); ++i) {
        GVariant* reply = Take(ctx, calls[i]);
        if (!reply)
            continue;
        GVariant* inner = nullptr;
        g_variant_get(reply, "(v)", &inner);
        if (g_variant_is_of_type(inner, G_VARIANT_TYPE_INT32))
            lengths[i] = g_variant_get_int32(inner);
        g_variant_unref(inner);
        g_variant_unref(reply);
    }
    if (!ctx.Ok())
        return "";
    for (size_t i = 0; i < calls.size(); ++i) {
        calls[i] = {kTextInterface, "GetText", g_variant_new("(ii)", 0, lengths[i]), "(s)"};
        calls[i].to = &cells[asked[i]];
    }
    if (!calls.empty())
        fCalls->CallTogether(table, &calls);
    std::vector<std::string> shown(count);
    std::vector<bool> done(count, false);
    for (size_t i = 0; i < calls.size(); ++i) {
        GVariant* reply = Take(ctx, calls[i]);
        if (!reply)
            continue;
        const gchar* text = nullptr;
        g_variant_get(reply, "(&s)", &text);
        shown[asked[i]] = Or(text, "");
        // A text holding embedded objects gives way to what ShownText finds instead.
        done[asked[i]] = shown[asked[i]].find(kEmbeddedObject) == std::string::npos;
        g_variant_unref(reply);
    }
    if (!ctx.Ok())
        return "";

    std::string text;
    for (size_t c = 0; c < count; ++c) {
        if (c > 0)
            text += '\t';
        if (!cells[c].path.empty() && !done[c])
            shown[c] = ShownText(ctx, cells[c]);  // no text of its own: its name or its parts
        if (!ctx.Ok())
            return "";
        text += shown[c];
    }
    return text;
}

void Scripter::AnswerItem(Context& ctx, Message& msg, const NodeRef& node, const NodeFacts& facts,
                          int32_t kind, int32_t index, Outcome* out)
{
    const int32_t count = ItemCount(ctx, node, facts);
    if (!ctx.Ok())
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
        (name != "Text" && name != "Level" && name != "Expanded")) {
        out->reply =
            Failure(kErrBadScriptSyntax,
                    "an item of " + Describe(node, Level::kView) +
                        " answers only 'PGET' of \"Text\", \"Level\" and \"Expanded\", not " +
                        CodeText(msg.what) + " of " + Quote(name));
        return;
    }
    Message reply = Result();
    if (name == "Level") {
        const int32_t level = ItemLevel(ctx, node, facts, int32_t(row));
        if (!ctx.Ok())
            return;
        (void)reply.AddInt32(kResultField, level);  // as in Failure
    } else if (name == "Text") {
        const std::string text = ItemText(ctx, node, facts, int32_t(row));
        if (!ctx.Ok())
            return;
        (void)reply.AddString(kResultField, text);  // as in Failure
    } else {
        const NodeRef item = ItemObject(ctx, node, facts, int32_t(row), 0);
        if (!ctx.Ok())
            return;
        const bool expanded = !item.path.empty() && HasState(ctx, item, ATSPI_STATE_EXPANDED);
        if (!ctx.Ok())
            return;
        (void)reply.AddBool(kResultField, expanded);  // as in Failure
    }
    out->reply = std::move(reply);
}

NodeRef Scripter::RelationTarget(Context& ctx, const NodeRef& node, uint32_t type)
{
    GError* error = nullptr;
    GVariant* reply =
        fCalls->Call(node, kAccessibleInterface, "GetRelationSet", nullptr, "(a(ua(so)))", &error);
    if (ctx.Failed(error))
        return {};
    GVariant* relations = g_variant_get_child_value(reply, 0);
    const gsize n = g_variant_n_children(relations);
    NodeRef target;
    for (gsize i = 0; i < n && target.path.empty(); ++i) {
        guint32 kind = 0;
        GVariant* targets = nullptr;
        g_variant_get_child(relations, i, "(u@a(so))", &kind, &targets);
        if (kind == type && g_variant_n_children(targets) > 0) {
            const gchar *bus = nullptr, *path = nullptr;
            g_variant_get_child(targets, 0, "(&s&o)", &bus, &path);
            if (path && std::string(path) != kNullPath)
                target = {bus && *bus ? bus : node.bus, path};
        }
        g_variant_unref(targets);
    }
    g_variant_unref(relations);
    g_variant_unref(reply);
    return target;
}

int32_t Scripter::ItemLevel(Context& ctx, const NodeRef& node, const NodeFacts& facts, int32_t row)
{
    const NodeRef item = ItemObject(ctx, node, facts, row, 0);
    if (!ctx.Ok() || item.path.empty())
        return 0;
    // Pages give a tree item's level as an attribute, counted from 1.
    GError* error = nullptr;
    GVariant* reply =
        fCalls->Call(item, kAccessibleInterface, "GetAttributes", nullptr, "(a{ss})", &error);
    if (ctx.Failed(error))
        return 0;
    GVariant* attributes = g_variant_get_child_value(reply, 0);
    const gchar* level = nullptr;
    int32_t given = -1;
    if (g_variant_lookup(attributes, "level", "&s", &level)) {
        char* end = nullptr;
        const long n = std::strtol(level, &end, 10);
        if (end != level && *end == '\0' && n >= 1 && n <= kMaxItemLevel + 1)
            given = int32_t(n - 1);
    }
    g_variant_unref(attributes);
    g_variant_unref(reply);
    if (given >= 0)
        return given;
    // Toolkits link a tree item to its parent item instead ("node child of"); a top-level item
    // names the tree itself, or nothing.
    int32_t depth = 0;
    NodeRef at = item;
    while (depth < kMaxItemLevel) {
        const NodeRef parent = RelationTarget(ctx, at, ATSPI_RELATION_NODE_CHILD_OF);
        if (!ctx.Ok())
            return 0;
        if (parent.path.empty() || parent == node || parent == at)
            break;
        at = parent;
        ++depth;
    }
    return depth;
}

// A request for a property of a node, as its entry's answer is given it.
struct PropertyCall {
    Scripter::Context& ctx;
    Message& msg;
    const NodeRef& node;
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

void Scripter::AnswerProperty(Context& ctx, Message& msg, const NodeRef& node, Level level,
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

void Scripter::AnswerChange(PropertyCall& call, bool ok, GError* error, const std::string& change)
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
    if (!(call.node == fRootRef)) {
        out->node.path = call.node.path;
        fPinned.emplace(out->node.path, call.node);
    }
}

// "Name", "Title" and "InternalName": read most (a crawl asks every node for them), they cost
// the fewest calls: none where the model knows the node.
void Scripter::AnswerName(PropertyCall& call)
{
    if (RefusedUnlessDirectGet(
            call, "the " + std::string(call.property == "InternalName" ? "name" : "title") + " of ",
            " belongs to its application and cannot be set"))
        return;
    if (call.level == Level::kApplication)
        return call.Give(ResultString(fAppName));
    std::string name = NameOf(call.ctx, call.node);
    if (!call.ctx.Ok())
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
    const int32_t count = ChildCount(call.ctx, call.node);
    if (call.ctx.Ok())
        call.Give(ResultInt32(count));
}

namespace {

struct Extents {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

}  // namespace

void Scripter::AnswerFrame(PropertyCall& call)
{
    if (RefusedUnlessDirectGet(call, "the frame of ", " is its application's to set"))
        return;
    if (!(call.facts.interfaces & kComponent))
        return call.Refuse(kErrBadScriptSyntax,
                           Describe(call.node, call.level) + " has no extents on the screen");
    auto extents = [&](const NodeRef& node, Extents* e) {
        GError* error = nullptr;
        GVariant* reply = fCalls->Call(node, kComponentInterface, "GetExtents",
                                       g_variant_new("(u)", guint32(ATSPI_COORD_TYPE_SCREEN)),
                                       "((iiii))", &error);
        if (call.ctx.Failed(error))
            return false;
        g_variant_get(reply, "((iiii))", &e->x, &e->y, &e->width, &e->height);
        g_variant_unref(reply);
        return true;
    };
    Extents own;
    if (!extents(call.node, &own))
        return;
    float left = float(own.x), top = float(own.y);
    const float width = float(own.width), height = float(own.height);
    if (call.level == Level::kView) {
        // In the parent's coordinates: its own screen position less its parent's.
        NodeRef parent;
        if (const Model::Node* n = Known(call.node); n && !n->parent.empty()) {
            parent = FromKey(n->parent);
        } else {
            GError* error = nullptr;
            GVariant* value =
                fCalls->Get(call.node, kAccessibleInterface, "Parent", "(so)", &error);
            if (call.ctx.Failed(error))
                return;
            const gchar *bus = nullptr, *path = nullptr;
            g_variant_get(value, "(&s&o)", &bus, &path);
            if (path && std::string(path) != kNullPath)
                parent = {bus && *bus ? bus : call.node.bus, path};
            g_variant_unref(value);
        }
        if (!parent.path.empty() &&
            (Facts(call.ctx, parent, Level::kView).interfaces & kComponent)) {
            Extents p;
            if (!extents(parent, &p))
                return;
            left -= float(p.x);
            top -= float(p.y);
        }
        if (!call.ctx.Ok())
            return;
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
    const bool showing = HasState(call.ctx, call.node, ATSPI_STATE_SHOWING);
    if (call.ctx.Ok())
        call.Give(ResultBool(!showing));
}

namespace {

constexpr const char* kReadOnly = " is read-only on the accessibility bus";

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
    const uint64_t states = States(call.ctx, call.node);
    if (call.ctx.Ok())
        call.Give(ResultString(StateNames(states)));
}

void Scripter::AnswerLabel(PropertyCall& call)
{
    if (RefusedUnlessDirectGet(call, "property " + Quote(call.property) + " of ", kReadOnly))
        return;
    std::string label = NameOf(call.ctx, call.node);
    if (!call.ctx.Ok() || !label.empty())
        return call.ctx.Ok() ? call.Give(ResultString(label)) : void();
    // Unnamed: the name of whatever labels it. A relation that cannot be read leaves it
    // unlabelled, as a missing one does.
    Context quiet;
    const NodeRef by = RelationTarget(quiet, call.node, ATSPI_RELATION_LABELLED_BY);
    if (!by.path.empty())
        label = NameOf(quiet, by);
    call.Give(ResultString(label));
}

void Scripter::AnswerEnabled(PropertyCall& call)
{
    if (RefusedUnlessDirectGet(call, "property " + Quote(call.property) + " of ", kReadOnly))
        return;
    const bool enabled = HasState(call.ctx, call.node, ATSPI_STATE_ENABLED);
    if (call.ctx.Ok())
        call.Give(ResultBool(enabled));
}

void Scripter::AnswerFocused(PropertyCall& call)
{
    if (!call.Direct())
        return RefuseKind(call);
    if (call.What() == kGetProperty) {
        const bool focused = HasState(call.ctx, call.node, ATSPI_STATE_FOCUSED);
        if (call.ctx.Ok())
            call.Give(ResultBool(focused));
        return;
    }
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
    const bool ok = fCalls->CallBool(call.node, kComponentInterface, "GrabFocus", nullptr, &error);
    AnswerChange(call, ok, error, "the focus");
}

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
        if (call.property == "TextLength") {
            GError* error = nullptr;
            const int32_t count =
                fCalls->GetInt32(call.node, kTextInterface, "CharacterCount", &error);
            if (!call.ctx.Failed(error))
                call.Give(ResultInt32(count));
            return;
        }
        const std::string value = WholeText(call.ctx, call.node);
        if (call.ctx.Ok())
            call.Give(ResultString(value));
        return;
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
    const bool editable = (call.facts.interfaces & kEditableText) &&
                          HasState(call.ctx, call.node, ATSPI_STATE_EDITABLE);
    if (!call.ctx.Ok())
        return;
    if (!editable)
        return call.Refuse(kErrNotAllowed,
                           "the text of " + Describe(call.node, call.level) + " cannot be edited");
    GError* error = nullptr;
    const bool ok = fCalls->CallBool(call.node, kEditableTextInterface, "SetTextContents",
                                     g_variant_new("(s)", value.c_str()), &error);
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
    case ValueKind::kChecked: {
        if (call.What() == kSetProperty)
            return call.Refuse(kErrNotAllowed,
                               Describe(call.node, call.level) +
                                   " is toggled through its action (\"Action\"), not set");
        const bool checked = HasState(call.ctx, call.node, ATSPI_STATE_CHECKED);
        if (call.ctx.Ok())
            call.Give(ResultInt32(checked ? 1 : 0));
        return;
    }
    case ValueKind::kText: {
        const std::string shown = WholeText(call.ctx, call.node);
        if (call.ctx.Ok())
            call.Give(ResultString(shown));
        return;
    }
    case ValueKind::kChoice:
        return AnswerChoice(call);
    case ValueKind::kNumber:
        break;
    }
    AnswerRange(call);
}

// "Value" of a combo box: what it shows. One with an entry shows the entry's text; otherwise the
// item chosen from its list (the Selection interface's, else its own name, which toolkits give
// the chosen item's text). A 'PSET' of text types it into the entry, or picks the item of that
// text; of an index, picks that item: as a user picks it, through the Selection interface.
void Scripter::AnswerChoice(PropertyCall& call)
{
    Context& ctx = call.ctx;
    // Its parts: the entry (an editable combo box), and the list of items (GTK holds them in a
    // menu, Qt in a list).
    NodeRef entry, list;
    const int32_t parts = ChildCount(ctx, call.node);
    for (int32_t i = 0; ctx.Ok() && i < parts && i < kMaxColumnsRead; ++i) {
        const NodeRef part = ChildAt(ctx, call.node, i);
        if (part.path.empty())
            continue;
        const NodeFacts facts = Facts(ctx, part, Level::kView);
        if (facts.role == "menu" || facts.role == "list" || facts.role == "list box") {
            if (list.path.empty())
                list = part;
        } else if ((facts.interfaces & kText) && (facts.role == "text" || facts.role == "entry")) {
            if (entry.path.empty())
                entry = part;
        }
    }
    if (!ctx.Ok())
        return;
    const bool selects = (call.facts.interfaces & kSelection) != 0;
    if (call.What() == kGetProperty) {
        if (!entry.path.empty()) {
            const std::string text = WholeText(ctx, entry);
            return ctx.Ok() ? call.Give(ResultString(text)) : void();
        }
        if (selects) {
            GError* error = nullptr;
            const int32_t n =
                fCalls->GetInt32(call.node, kSelectionInterface, "NSelectedChildren", &error);
            if (ctx.Failed(error))
                return;
            std::string shown;
            if (n > 0) {
                const NodeRef chosen =
                    fCalls->CallObject(call.node, kSelectionInterface, "GetSelectedChild",
                                       g_variant_new("(i)", 0), &error);
                if (ctx.Failed(error))
                    return;
                if (!chosen.path.empty())
                    shown = NameOf(ctx, chosen);
            }
            return ctx.Ok() ? call.Give(ResultString(shown)) : void();
        }
        const std::string name = NameOf(ctx, call.node);
        return ctx.Ok() ? call.Give(ResultString(name)) : void();
    }
    std::string text;
    int32_t index = -1;
    const bool byText = call.msg.FindString(kDataField, &text) == kOk;
    if (!byText && call.msg.FindInt32(kDataField, &index) != kOk)
        return call.Refuse(kErrBadValue, "setting \"Value\" of " + Describe(call.node, call.level) +
                                             " needs the text of an item or its index (an "
                                             "int32) in \"data\"");
    if (byText && !entry.path.empty()) {
        GError* error = nullptr;
        const bool ok = fCalls->CallBool(entry, kEditableTextInterface, "SetTextContents",
                                         g_variant_new("(s)", text.c_str()), &error);
        return AnswerChange(call, ok, error, "the new text");
    }
    if (!selects)
        return call.Refuse(kErrNotAllowed, "the accessibility bus offers no way to choose an "
                                           "item of " +
                                               Describe(call.node, call.level));
    const NodeRef& items = list.path.empty() ? call.node : list;
    const int32_t count = ChildCount(ctx, items);
    if (!ctx.Ok())
        return;
    if (byText) {
        for (int32_t i = 0; i < count && i < kMaxChoicesRead && index < 0; ++i) {
            const NodeRef item = ChildAt(ctx, items, i);
            if (!ctx.Ok())
                return;
            if (!item.path.empty() && NameOf(ctx, item) == text)
                index = i;
            if (!ctx.Ok())
                return;
        }
        if (index < 0)
            return call.Refuse(kErrNameNotFound, "no item named " + Quote(text) + " in " +
                                                     Describe(call.node, call.level));
    } else if (index < 0 || index >= count) {
        return call.Refuse(kErrBadIndex, "item index " + std::to_string(index) +
                                             " is out of range (" + std::to_string(count) +
                                             (count == 1 ? " item" : " items") + ") in " +
                                             Describe(call.node, call.level));
    }
    GError* error = nullptr;
    const bool ok = fCalls->CallBool(call.node, kSelectionInterface, "SelectChild",
                                     g_variant_new("(i)", index), &error);
    AnswerChange(call, ok, error, "the item " + std::to_string(index));
}

// The Value interface's numbers: a get of any of them, a set of the current value.
void Scripter::AnswerRange(PropertyCall& call)
{
    GError* error = nullptr;
    double number = 0;
    if (call.What() == kSetProperty) {
        if (!ReadNumber(call.msg, kDataField, &number))
            return call.Refuse(kErrBadValue, "setting \"Value\" needs a number in \"data\" (an "
                                             "int32, or a decimal as text)");
        const bool ok = fCalls->Set(call.node, kValueInterface, "CurrentValue",
                                    g_variant_new_double(number), &error);
        return AnswerChange(call, ok, error, "the value " + std::to_string(number));
    }
    const char* property = call.property == "Value"     ? "CurrentValue"
                           : call.property == "Minimum" ? "MinimumValue"
                           : call.property == "Maximum" ? "MaximumValue"
                                                        : "MinimumIncrement";
    number = fCalls->GetDouble(call.node, kValueInterface, property, &error);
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
    const int32_t count = fCalls->GetInt32(call.node, kActionInterface, "NActions", &error);
    if (call.ctx.Failed(error))
        return;
    auto actionName = [&](int32_t i) {
        GVariant* reply = fCalls->Call(call.node, kActionInterface, "GetName",
                                       g_variant_new("(i)", i), "(s)", &error);
        if (!reply)
            return std::string();
        const gchar* name = nullptr;
        g_variant_get(reply, "(&s)", &name);
        std::string s = Or(name, "");
        g_variant_unref(reply);
        return s;
    };
    if (call.What() == kCountProperties)
        return call.Direct() ? call.Give(ResultInt32(count)) : RefuseKind(call);
    const bool execute = call.What() == kExecuteProperty;
    int32_t at = -1;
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
        for (int32_t i = 0; i < count && at < 0; ++i) {
            if (actionName(i) == wanted)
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
        const std::string name = actionName(at);
        if (!call.ctx.Failed(error))
            call.Give(ResultString(name));
        return;
    }
    const bool ok =
        fCalls->CallBool(call.node, kActionInterface, "DoAction", g_variant_new("(i)", at), &error);
    AnswerChange(call, ok, error, "its action " + std::to_string(at));
}

// "Item" of a list view: its rows, counted or read.
void Scripter::AnswerItems(PropertyCall& call)
{
    const int32_t count = ItemCount(call.ctx, call.node, call.facts);
    if (!call.ctx.Ok())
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

namespace {

// The rows a table says are selected; false when the call failed (then *error is set).
bool SelectedRows(Calls& calls, const NodeRef& table, std::vector<int32_t>* rows, GError** error)
{
    GVariant* reply = calls.Call(table, kTableInterface, "GetSelectedRows", nullptr, "(ai)", error);
    if (!reply)
        return false;
    GVariant* list = g_variant_get_child_value(reply, 0);
    gsize n = 0;
    const auto* values = static_cast<const gint32*>(g_variant_get_fixed_array(list, &n, 4));
    rows->assign(values, values + n);
    g_variant_unref(list);
    g_variant_unref(reply);
    return true;
}

}  // namespace

void Scripter::AnswerSelection(PropertyCall& call)
{
    if (!call.Direct())
        return RefuseKind(call);
    const NodeFacts& facts = call.facts;
    const bool rows = (facts.interfaces & kTable) != 0;
    const bool selection = (facts.interfaces & kSelection) != 0;
    if (call.What() == kSetProperty)
        return SetSelection(call, rows, selection);
    if (call.What() != kGetProperty)
        return RefuseCommand(call);
    GError* error = nullptr;
    int32_t selected = -1;
    if (rows) {
        std::vector<int32_t> list;
        if (!SelectedRows(*fCalls, call.node, &list, &error)) {
            call.ctx.Failed(error);
            return;
        }
        if (!list.empty())
            selected = list[0];
    } else if (selection) {
        const int32_t n =
            fCalls->GetInt32(call.node, kSelectionInterface, "NSelectedChildren", &error);
        if (call.ctx.Failed(error))
            return;
        if (n > 0) {
            const NodeRef child =
                fCalls->CallObject(call.node, kSelectionInterface, "GetSelectedChild",
                                   g_variant_new("(i)", 0), &error);
            if (call.ctx.Failed(error))
                return;
            if (!child.path.empty()) {
                GVariant* reply = fCalls->Call(child, kAccessibleInterface, "GetIndexInParent",
                                               nullptr, "(i)", &error);
                if (call.ctx.Failed(error))
                    return;
                g_variant_get(reply, "(i)", &selected);
                g_variant_unref(reply);
            }
        }
    }
    call.Give(ResultInt32(selected));
}

// Selects the row or child "data" names; -1 deselects all.
void Scripter::SetSelection(PropertyCall& call, bool rows, bool selection)
{
    int32_t wanted = 0;
    if (call.msg.FindInt32(kDataField, &wanted) != kOk)
        return call.Refuse(kErrBadValue, "setting \"Selection\" needs an int32 in \"data\"");
    GError* error = nullptr;
    bool ok = false;
    if (wanted < 0) {
        if (selection) {
            ok =
                fCalls->CallBool(call.node, kSelectionInterface, "ClearSelection", nullptr, &error);
        } else if (rows) {
            std::vector<int32_t> list;
            ok = SelectedRows(*fCalls, call.node, &list, &error);
            for (size_t i = 0; i < list.size() && !error; ++i)
                ok = fCalls->CallBool(call.node, kTableInterface, "RemoveRowSelection",
                                      g_variant_new("(i)", list[i]), &error) &&
                     ok;
        }
    } else if (rows) {
        ok = fCalls->CallBool(call.node, kTableInterface, "AddRowSelection",
                              g_variant_new("(i)", wanted), &error);
    } else if (selection) {
        ok = fCalls->CallBool(call.node, kSelectionInterface, "SelectChild",
                              g_variant_new("(i)", wanted), &error);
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
         .answers = HasItems,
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
        {.name = "Level",
         .facts = F::kNone,
         .listings = {Listed(kListViewSuite, {kGetProperty}, {kDirect},
                             "Below an \"Item\" specifier: its outline level (0 at the top).",
                             {kInt32Type}),
                      Listed(kTableSuite, {kGetProperty}, {kDirect},
                             "Below an \"Item\" specifier: its outline level (0 at the top).",
                             {kInt32Type})}},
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
                  "1 or 0 for toggles, the shown item's text for combo boxes (PSET its text or "
                  "index).",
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
