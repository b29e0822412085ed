/*
 * Runs an application whose windows, views, properties and faults come from a scenario, and
 * answers scripting requests on them. DispatchMessage logs a request, applies a matching fault,
 * then has ResolveAndAnswer walk from handler to handler, one specifier per hop, until one keeps
 * the request and answers it in MessageReceived. There the fixed suite is asked first and the
 * scenario's properties second. The answers made here leave through Finish, which may alter them
 * according to fActiveFault, set only during a dispatch. Windows and views are plain handlers of
 * the one application, so they must be taken off it before they are destroyed.
 */
#include "PeerApp.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <variant>

#include <unistd.h>

#include "messaging/Messenger.h"

namespace zyl::peer {

namespace {

constexpr const char* kAppSuite = "suite/vnd.Zyl-Tarn.Peer-application";
constexpr const char* kWindowSuite = "suite/vnd.Zyl-Tarn.Peer-window";
constexpr const char* kViewSuite = "suite/vnd.Zyl-Tarn.Peer-view";

// DispatchMessage uses this to tell scripting from other traffic. A command missing here and sent
// without specifiers would go to the platform's handling and never reach the scenario's
// properties.
bool IsCommand(uint32_t what)
{
    switch (what) {
    case kGetProperty:
    case kSetProperty:
    case kCreateProperty:
    case kDeleteProperty:
    case kCountProperties:
    case kExecuteProperty:
    case kGetSupportedSuites:
        return true;
    default:
        return false;
    }
}

// What an error text needs to know about a request. Unsupported reads only the form and the
// property, so the resolvers fill in -1 as the index.
struct CurrentSpec {
    int32_t index = -1;
    int32_t form = 0;
    std::string property;
};

// The record itself is not copied out: answers need only its kind and property.
bool GetCurrent(const Message* msg, CurrentSpec* current)
{
    const char* property = nullptr;
    if (msg->GetCurrentSpecifier(&current->index, nullptr, &current->form, &property) != kOk)
        return false;
    // A null name becomes an empty string, so callers can compare and quote it without a check.
    current->property = property ? property : "";
    return true;
}

const char* FormName(int32_t form)
{
    switch (form) {
    case kDirectSpecifier:
        return "the direct specifier";
    case kIndexSpecifier:
        return "an index specifier";
    case kReverseIndexSpecifier:
        return "a reverse index specifier";
    case kRangeSpecifier:
        return "a range specifier";
    case kReverseRangeSpecifier:
        return "a reverse range specifier";
    case kNameSpecifier:
        return "a name specifier";
    case kIdSpecifier:
        return "an ID specifier";
    default:
        return "an unknown specifier kind";
    }
}

// Picks one of `count` elements by index, reverse index (0 is the last) or name; -1 with
// *error and *why set otherwise.
int32_t PickElement(const Message& specifier, int32_t form, int32_t count,
                    const std::function<std::string(int32_t)>& nameAt, status_t* error,
                    std::string* why)
{
    if (form == kIndexSpecifier || form == kReverseIndexSpecifier) {
        int32_t index;
        if (specifier.FindInt32(kIndexField, &index) != kOk) {
            *error = kErrBadScriptSyntax;
            *why = "the specifier has no \"index\"";
            return -1;
        }
        // With 3 elements, reverse index 0 gives 2, reverse index 2 gives 0, and reverse index 3
        // gives -1, which is refused. The sum is done in 64 bits because a very negative reverse
        // index would overflow 32: 3 - 1 + 2147483648 is 2147483650, too large and refused below.
        int64_t at = form == kReverseIndexSpecifier ? int64_t(count) - 1 - index : index;
        if (at < 0 || at >= count) {
            *error = kErrBadIndex;
            *why = "index " + std::to_string(index) + " is out of range (" + std::to_string(count) +
                   " there)";
            return -1;
        }
        return int32_t(at);
    }
    if (form == kNameSpecifier) {
        std::string name;
        if (specifier.FindString(kNameField, &name) != kOk) {
            *error = kErrBadScriptSyntax;
            *why = "the specifier has no \"name\"";
            return -1;
        }
        // With duplicate names the first one in scenario order wins; the others can be reached
        // only by index.
        for (int32_t i = 0; i < count; ++i)
            if (nameAt(i) == name)
                return i;
        *error = kErrNameNotFound;
        *why = "none is named " + Quote(name);
        return -1;
    }
    *error = kErrBadScriptSyntax;
    *why = std::string("it is addressed by index, reverse index or name, not by ") + FormName(form);
    return -1;
}

// Resolves a specifier that picks one of `children` (index, reverse index, name): pops it and
// returns the child, or answers "no such `what` in `owner`" with the reason and returns nullptr.
// The owner's text is made only for that answer.
template <class Child>
Handler* PickChild(PeerApp* app, Message* msg, const Message& specifier, int32_t form,
                   const std::vector<std::unique_ptr<Child>>& children, const char* what,
                   const Handler& owner)
{
    status_t error = kOk;
    std::string why;
    // The names are read through a callback, so PickElement needs to know nothing of the child
    // type, and they are looked at only for a name specifier.
    int32_t at = PickElement(
        specifier, form, int32_t(children.size()),
        [&children](int32_t i) { return children[size_t(i)]->Name(); }, &error, &why);
    if (at < 0) {
        app->NotUnderstood(msg, error,
                           std::string("no such ") + what + " in " + owner.Describe() + ": " + why);
        return nullptr;
    }
    // The specifier just resolved is there to pop.
    (void)msg->PopSpecifier();
    // The child still belongs to `children`. As its specifier is popped, the next one is now
    // current and is resolved by the child.
    return children[size_t(at)].get();
}

void ReplySuites(PeerApp* app, Handler* handler, Message* msg)
{
    Message reply(kReply);
    (void)handler->GetSupportedSuites(&reply);  // fixed tables of the handler's own: they fit
    // The answer goes out through the application even when a window or view made it, because the
    // active fault is kept there.
    app->Finish(msg, reply);
}

void ReplyResult(PeerApp* app, Message* msg, const std::string& value)
{
    Message reply(kReply);
    // Fixed names and short values cannot fail.
    (void)reply.AddString(kResultField, value);
    app->Finish(msg, reply);
}

// ApplyFault relies on this pair of overloads: its std::visit picks one by the type the fault's
// answer holds.
void ReplyResult(PeerApp* app, Message* msg, int32_t value)
{
    Message reply(kReply);
    (void)reply.AddInt32(kResultField, value);
    app->Finish(msg, reply);
}

// The messenger aims at the object itself, so requests sent through it need no specifiers for the
// way there.
void ReplyMessenger(PeerApp* app, Message* msg, const Handler* handler)
{
    Message reply(kReply);
    (void)reply.AddMessenger(kResultField, Messenger(handler));
    app->Finish(msg, reply);
}

// A successful set is reported by an error field of kOk and no result, so the WrongType fault
// leaves such a reply as it is.
void ReplyDone(PeerApp* app, Message* msg)
{
    Message reply(kReply);
    (void)reply.AddInt32(kErrorField, kOk);
    app->Finish(msg, reply);
}

// The answer to a request that reached an object without a property it knows.
void Unsupported(PeerApp* app, Message* msg, const CurrentSpec& current, const std::string& owner)
{
    app->NotUnderstood(msg, kErrBadScriptSyntax,
                       owner + " does not answer " + FourCharText(msg->what) + " for " +
                           Quote(current.property) + " with " + FormName(current.form));
}

// A "result" of the wrong type: a string becomes its length as an int32, anything else a
// string that says what it was.
void Mistype(Message* reply)
{
    // Examples: the result "Notes" becomes the number 5, the number 2 becomes the string "2", and
    // a messenger becomes a text naming its type. The old field is removed before the new value is
    // added under the same name. A reply without a result, such as a refusal, is left alone.
    type_code type = 0;
    int32_t count = 0;
    if (reply->GetInfo(kResultField, &type, &count) != kOk)
        return;
    if (type == kStringType) {
        std::string text;
        // The result's type was just read: the field is there to change.
        (void)reply->FindString(kResultField, &text);
        (void)reply->RemoveName(kResultField);
        (void)reply->AddInt32(kResultField, int32_t(text.size()));
        return;
    }
    std::string text;
    if (type == kInt32Type) {
        int32_t number = 0;
        (void)reply->FindInt32(kResultField, &number);
        text = std::to_string(number);
    } else {
        text = "a value of type " + FourCharText(type);
    }
    (void)reply->RemoveName(kResultField);
    (void)reply->AddString(kResultField, text);
}

// The fault of a silent application: every request stays unanswered.
const FaultRule kSilentRule = [] {
    // A constant at file level, because ApplyFault hands out a pointer to the rule it chose and
    // this one has to outlive the call.
    FaultRule rule;
    rule.action = FaultAction::Hang;
    return rule;
}();

}  // namespace

// ---- PropertySet ----

Property* PropertySet::Find(const std::string& name)
{
    // The first property with the name is the one used. The pointer goes into the vector itself,
    // so a set through it changes the stored value.
    for (Property& p : fProperties)
        if (p.name == name)
            return &p;
    return nullptr;
}

const Property* PropertySet::Find(const std::string& name) const
{
    // The cast only reuses the search above, which changes nothing, and the result is const again.
    return const_cast<PropertySet*>(this)->Find(name);
}

void PropertySet::Answer(PeerApp* app, Message* msg, const std::string& name,
                         const std::string& owner)
{
    // The name has to exist: the pointer is used without a check, and both callers ask Has first.
    Property* p = Find(name);
    // The type the value holds now decides what a set accepts. As a set stores only that same
    // type, a property keeps its scenario type for good.
    bool isString = std::holds_alternative<std::string>(p->value);
    switch (msg->what) {
    case kGetProperty:
        if (isString)
            ReplyResult(app, msg, std::get<std::string>(p->value));
        else
            ReplyResult(app, msg, std::get<int32_t>(p->value));
        return;
    case kCountProperties:
        ReplyResult(app, msg, int32_t(1));
        return;
    case kSetProperty: {
        status_t status;
        if (isString) {
            std::string text;
            status = msg->FindString(kDataField, &text);
            // The value is replaced only after the data was read, so a refused set leaves the old
            // one in place.
            if (status == kOk)
                p->value = std::move(text);
        } else {
            int32_t number;
            status = msg->FindInt32(kDataField, &number);
            if (status == kOk)
                p->value = number;
        }
        if (status != kOk) {
            // Data of another type gives kErrBadType; other failures to read it give kErrBadValue.
            app->NotUnderstood(msg, status == kErrBadType ? kErrBadType : kErrBadValue,
                               "setting " + Quote(name) + " of " + owner +
                                   " needs \"data\" of type " + (isString ? "CSTR" : "LONG"));
            return;
        }
        ReplyDone(app, msg);
        return;
    }
    default:
        // Gets the other commands, and also messages that are no command but carry a specifier,
        // since DispatchMessage resolves those too.
        app->NotUnderstood(msg, kErrBadScriptSyntax,
                           Quote(name) + " of " + owner + " answers PGET, PSET and PCNT, not " +
                               FourCharText(msg->what));
    }
}

void PropertySet::Describe(std::vector<PropertyEntry>* entries) const
{
    for (const Property& p : fProperties) {
        PropertyEntry e;
        e.name = p.name;
        // These three commands are the ones Answer handles above; the two lists have to change
        // together.
        e.commands[0] = kGetProperty;
        e.commands[1] = kSetProperty;
        e.commands[2] = kCountProperties;
        e.specifiers[0] = kDirectSpecifier;
        e.usage = "a property of the scenario";
        e.types[0] = std::holds_alternative<std::string>(p.value) ? kStringType : kInt32Type;
        entries->push_back(std::move(e));
    }
}

// ---- PeerObject ----

PeerObject::PeerObject(PeerApp* app, const Kind& kind, const std::string& name,
                       const std::vector<Property>& properties, const std::vector<ViewSpec>& views)
    : Handler(name.c_str()), fApp(app), fKind(kind), fProperties(properties)
{
    fViews.reserve(views.size());
    for (const ViewSpec& spec : views) {
        // PeerView's constructor runs this same code for its own children, so a whole tree is
        // built depth first and a view's children are on the application before the view is.
        auto view = std::make_unique<PeerView>(app, spec);
        app->AddHandler(view.get());
        fViews.push_back(std::move(view));
    }
}

// Does not take the views off the application. RemoveViews has to run first, as it does in
// ~PeerApp.
PeerObject::~PeerObject() = default;

void PeerObject::RemoveViews()
{
    for (auto& view : fViews) {
        // Goes down first: a view's own children are off the application and gone before the view
        // itself is removed.
        view->RemoveViews();
        fApp->RemoveHandler(view.get());
    }
    fViews.clear();
}

std::string PeerObject::Owner() const
{
    return std::string("the ") + fKind.word + " " + Quote(Name());
}

Handler* PeerObject::ResolveSpecifier(Message* msg, int32_t index, Message* specifier, int32_t form,
                                      const char* property)
{
    Handler* next = nullptr;
    // A true result means the suite has decided, and `next` may still be null: a failed pick was
    // answered in PickChild. Null must then be passed on, or the request would get a second
    // answer.
    if (fKind.suite().Resolve(*this, msg, index, specifier, form, property, &next))
        return next;
    const std::string prop = property ? property : "";
    // Returning this object ends the walk and leaves the specifier in place, so MessageReceived
    // can read the property from it. A request for the suites is accepted whatever the property.
    if ((form == kDirectSpecifier && fProperties.Has(prop)) || msg->what == kGetSupportedSuites)
        return this;
    Unsupported(fApp, msg, CurrentSpec{-1, form, prop}, Owner());
    return nullptr;
}

void PeerObject::MessageReceived(Message* msg)
{
    CurrentSpec c;
    const bool has = GetCurrent(msg, &c);
    // Comes before the check for a property because a request for the suites needs none.
    if (msg->what == kGetSupportedSuites) {
        ReplySuites(fApp, this, msg);
        return;
    }
    if (!has) {
        fApp->NotUnderstood(msg, kErrBadScriptSyntax,
                            Owner() + " got " + FourCharText(msg->what) + " without a property");
        return;
    }
    // The suite goes first, so the scenario's properties get only what it leaves unanswered.
    if (fKind.suite().Answer(*this, msg))
        return;
    if (c.form == kDirectSpecifier && fProperties.Has(c.property)) {
        fProperties.Answer(fApp, msg, c.property, Owner());
        return;
    }
    Unsupported(fApp, msg, c, Owner());
}

status_t PeerObject::GetSupportedSuites(Message* data)
{
    std::vector<PropertyEntry> entries;
    fProperties.Describe(&entries);
    // The scenario's properties are listed within the object's own suite, and the general handler
    // suite follows only if that worked.
    const status_t status = fKind.suite().AddTo(data, entries);
    return status != kOk ? status : Handler::GetSupportedSuites(data);
}

Handler* PeerObject::PickView(const ScriptRequest& r)
{
    return PickChild(fApp, r.msg, *r.specifier, r.kind, fViews, "view", *this);
}

void PeerObject::ReplyName(const ScriptRequest& r)
{
    ReplyResult(fApp, r.msg, Name());
}

void PeerObject::ReplyViewCount(const ScriptRequest& r)
{
    ReplyResult(fApp, r.msg, int32_t(CountViews()));
}

void PeerObject::ReplyOwnMessenger(const ScriptRequest& r)
{
    ReplyMessenger(fApp, r.msg, this);
}

void PeerObject::SetTitle(const ScriptRequest& r)
{
    std::string name;
    if (r.msg->FindString(kDataField, &name) != kOk) {
        fApp->NotUnderstood(r.msg, kErrBadValue,
                            "setting the title of " + Owner() + " needs \"data\" of type CSTR");
        return;
    }
    // The title is the handler's name, so from now on name specifiers, log lines and error texts
    // use the new one, and the old title no longer finds this window.
    SetName(name.c_str());
    ReplyDone(fApp, r.msg);
}

// ---- PeerWindow, PeerView ----

namespace {

const ScriptSuite<PeerObject>& WindowSuite()
{
    // Built on the first call and shared by the windows, which is why the functions get the object
    // as an argument and capture nothing. "View" has two entries: one counts the views, the other
    // picks one and passes the request on.
    static const ScriptSuite<PeerObject> suite(
        kWindowSuite, {
                          {.name = "Title",
                           .usage = "the window's title",
                           .types = {kStringType},
                           .get = [](PeerObject& o, ScriptArg r) { o.ReplyName(r); },
                           .set = [](PeerObject& o, ScriptArg r) { o.SetTitle(r); }},
                          {.name = "View",
                           .usage = "the number of views in the window",
                           .types = {kInt32Type},
                           .count = [](PeerObject& o, ScriptArg r) { o.ReplyViewCount(r); }},
                          {.name = "View",
                           .kinds = {kIndexSpecifier, kReverseIndexSpecifier, kNameSpecifier},
                           .usage = "one view of the window, by index, reverse index or name",
                           .resolve = [](PeerObject& o, ScriptArg r) { return o.PickView(r); },
                           .otherKinds = OtherKinds::kPick},
                          {.name = kMessengerProperty,
                           .usage = "a messenger aimed at this window",
                           .types = {kMessengerType},
                           .get = [](PeerObject& o, ScriptArg r) { o.ReplyOwnMessenger(r); }},
                      });
    return suite;
}

// Views can contain views, so the same "View" entries let a request go down level by level. Unlike
// a window's title, the internal name can be read but not set.
const ScriptSuite<PeerObject>& ViewSuite()
{
    static const ScriptSuite<PeerObject> suite(
        kViewSuite, {
                        {.name = "InternalName",
                         .usage = "the view's internal name",
                         .types = {kStringType},
                         .get = [](PeerObject& o, ScriptArg r) { o.ReplyName(r); }},
                        {.name = "View",
                         .usage = "the number of views in the view",
                         .types = {kInt32Type},
                         .count = [](PeerObject& o, ScriptArg r) { o.ReplyViewCount(r); }},
                        {.name = "View",
                         .kinds = {kIndexSpecifier, kReverseIndexSpecifier, kNameSpecifier},
                         .usage = "one view of the view, by index, reverse index or name",
                         .resolve = [](PeerObject& o, ScriptArg r) { return o.PickView(r); },
                         .otherKinds = OtherKinds::kPick},
                        {.name = kMessengerProperty,
                         .usage = "a messenger aimed at this view",
                         .types = {kMessengerType},
                         .get = [](PeerObject& o, ScriptArg r) { o.ReplyOwnMessenger(r); }},
                    });
    return suite;
}

// A kind refers to the function and not to the suite, so the suite is made at its first use and
// not while the program's globals are set up.
const PeerObject::Kind kWindowKind = {"window", WindowSuite};
const PeerObject::Kind kViewKind = {"view", ViewSuite};

}  // namespace

PeerWindow::PeerWindow(PeerApp* app, const WindowSpec& spec)
    : PeerObject(app, kWindowKind, spec.title, spec.properties, spec.views)
{
}

// Handing on spec.children is what makes the tree nest: the base class builds a PeerView for each
// of them.
PeerView::PeerView(PeerApp* app, const ViewSpec& spec)
    : PeerObject(app, kViewKind, spec.name, spec.properties, spec.children)
{
}

// ---- PeerApp ----

PeerApp::PeerApp(const Scenario& scenario, RequestLog* log)
    : Application(kPeerSignature), fName(scenario.appName.value_or(AppName())),
      fProperties(scenario.appProperties), fFaults(scenario.faults), fSilent(scenario.silent),
      fLog(log)
{
    // Held over the whole loop because the constructors of the windows and views add handlers to
    // this application as well.
    Lock();
    fWindows.reserve(scenario.windows.size());
    for (const WindowSpec& spec : scenario.windows) {
        auto window = std::make_unique<PeerWindow>(this, spec);
        AddHandler(window.get());
        fWindows.push_back(std::move(window));
    }
    Unlock();
}

PeerApp::~PeerApp()
{
    // Held requests are let go first, while the transport can still answer them.
    fHeld.clear();
    Lock();
    for (auto& window : fWindows) {
        // Same order as in RemoveViews: the views go before their window, and the windows are
        // destroyed only after they are off the application.
        window->RemoveViews();
        RemoveHandler(window.get());
    }
    Unlock();
    fWindows.clear();
}

RequestInfo PeerApp::Describe(Message* msg, Handler* target) const
{
    RequestInfo info;
    info.what = msg->what;
    // Read before anything is resolved, since each hop pops a specifier and the log and the fault
    // rules need the full list.
    info.specifiers = ReadSpecifiers(*msg);
    if (auto* window = dynamic_cast<PeerWindow*>(target)) {
        info.target = TargetKind::Window;
        info.targetName = window->Name();
    } else if (auto* view = dynamic_cast<PeerView*>(target)) {
        info.target = TargetKind::View;
        info.targetName = view->Name();
    } else {
        info.target = TargetKind::App;
    }
    return info;
}

void PeerApp::Hold(Message* msg)
{
    // Nobody waits for an answer, so there is nothing to keep open and the list is not filled with
    // such messages.
    if (!msg->IsSourceWaiting())
        return;
    // The move takes over the pending reply as well, so the end of the dispatch does not answer
    // the sender. Past the limit the oldest request is dropped, and its sender gets the platform's
    // answer to an unanswered message.
    fHeld.push_back(std::move(*msg));
    if (fHeld.size() > kMaxHeldRequests)
        fHeld.pop_front();
}

void PeerApp::DispatchMessage(Message* msg, Handler* target)
{
    // The quit request is the platform's (the looper answers a plain one before dispatch):
    // no log, no fault, so that a test can always stop a peer.
    if (msg->what == kQuitRequested) {
        Application::DispatchMessage(msg, target);
        return;
    }
    // A message without a target is meant for the application itself, where resolving then starts.
    Handler* start = target != nullptr ? target : this;
    // The request is read apart only for a log line or a fault rule that looks at it; a
    // peer with neither spends on a request what the platform's own applications spend.
    const bool looked = fLog != nullptr || (!fSilent && !fFaults.empty());
    // The empty info is never matched against a rule: it is used only for a silent peer, which has
    // its fixed rule, or when there are no rules at all.
    const RequestInfo info = looked ? Describe(msg, start) : RequestInfo{};
    // Logged before the fault, so requests that are dropped, held or end the process are in the
    // log too.
    if (fLog != nullptr)
        fLog->Write(FormatLogLine(info));
    const FaultRule* fault = nullptr;
    // False means the request is already dealt with: answered, held or left to be dropped.
    if (!ApplyFault(msg, info, &fault))
        return;
    // Set only now, so an answer that ApplyFault sends itself goes out unaltered.
    fActiveFault = fault;
    // Both conditions are needed: a command without specifiers still gets an answer from here, and
    // a message that is no command is resolved if it has specifiers.
    if (!IsCommand(msg->what) && !msg->HasSpecifiers())
        // Not a scripting request: the platform's own handling.
        Application::DispatchMessage(msg, target);
    else
        ResolveAndAnswer(msg, start);
    // Cleared so that the rule can't alter the answer to a later request.
    fActiveFault = nullptr;
}

bool PeerApp::ApplyFault(Message* msg, const RequestInfo& info, const FaultRule** fault)
{
    // A silent peer ignores its fault rules, even those that would answer.
    const FaultRule* rule = fSilent ? &kSilentRule : FindFault(fFaults, info);
    *fault = rule;
    if (rule == nullptr)
        return true;
    switch (rule->action) {
    case FaultAction::Drop:
        return false;  // destroyed unanswered: the platform answers 'NONE'
    case FaultAction::Hang:
        Hold(msg);
        return false;
    case FaultAction::Exit:
        // _exit does not flush the stdio buffers, so text still in them would be lost without
        // this.
        std::fflush(nullptr);
        _exit(rule->argument);
    case FaultAction::NotUnderstood:
        NotUnderstood(msg, kErrBadScriptSyntax,
                      "not understood, as line " + std::to_string(rule->line) +
                          " of the scenario says");
        return false;
    case FaultAction::Delay:
        // The sleep holds up the dispatch itself, so requests that come in behind this one wait as
        // well.
        std::this_thread::sleep_for(std::chrono::milliseconds(rule->argument));
        *fault = nullptr;  // then answered as usual
        return true;
    case FaultAction::Answer:
        std::visit([&](const auto& value) { ReplyResult(this, msg, value); }, rule->answer);
        return false;
    case FaultAction::NoResult:
    case FaultAction::WrongType:
        // These two let the request run as usual and change only the reply, in Finish. A set under
        // NoResult therefore still changes the value.
        break;
    }
    return true;
}

void PeerApp::ResolveAndAnswer(Message* msg, Handler* start)
{
    // For the "Title" of "Window" 1, the application picks the window and pops "Window"; the
    // window then finds "Title", returns itself and ends the walk, and MessageReceived below reads
    // the title.
    Handler* handler = start;
    for (;;) {
        int32_t index = -1;
        Message specifier;
        int32_t form = 0;
        const char* property = nullptr;
        // No specifier is left, so the handler reached last gets the message. This is also the way
        // of a command sent without specifiers.
        if (msg->GetCurrentSpecifier(&index, &specifier, &form, &property) != kOk)
            break;
        Handler* next = handler->ResolveSpecifier(msg, index, &specifier, form, property);
        if (next == nullptr)  // answered with an error already
            return;
        if (next == handler) {
            // Complete or refused, as the platform resolves: a specifier left below the one
            // answered is nobody's, and the request is not carried out.
            std::string why;
            if (FindLeftOverSpecifier(*msg, *handler, &why)) {
                NotUnderstood(msg, kErrBadScriptSyntax, why);
                return;
            }
            break;
        }
        handler = next;  // every hop consumed one specifier, so this ends
    }
    handler->MessageReceived(msg);
}

const ScriptSuite<PeerApp>& PeerApp::Suite()
{
    // The functions are written inside a member function, which lets them read fName and fWindows
    // directly.
    static const ScriptSuite<PeerApp> suite(
        kAppSuite,
        {
            {.name = "Name",
             .usage = "the application's name",
             .types = {kStringType},
             .get = [](PeerApp& app, ScriptArg r) { ReplyResult(&app, r.msg, app.fName); }},
            {.name = "Window",
             .usage = "the number of windows",
             .types = {kInt32Type},
             .count = [](PeerApp& app,
                         ScriptArg r) { ReplyResult(&app, r.msg, int32_t(app.fWindows.size())); }},
            {.name = "Window",
             .kinds = {kIndexSpecifier, kReverseIndexSpecifier, kNameSpecifier},
             .usage = "one window, by index, reverse index or title",
             .resolve =
                 [](PeerApp& app, ScriptArg r) {
                     return PickChild(&app, r.msg, *r.specifier, r.kind, app.fWindows, "window",
                                      app);
                 },
             .otherKinds = OtherKinds::kPick},
            {.name = kMessengerProperty,
             .usage = "a messenger aimed at the application",
             .types = {kMessengerType},
             .get = [](PeerApp& app, ScriptArg r) { ReplyMessenger(&app, r.msg, &app); }},
        });
    return suite;
}

Handler* PeerApp::ResolveSpecifier(Message* msg, int32_t index, Message* specifier, int32_t form,
                                   const char* property)
{
    Handler* next = nullptr;
    // Follows the same rules as PeerObject::ResolveSpecifier, with null passed on when a window
    // pick was already answered.
    if (Suite().Resolve(*this, msg, index, specifier, form, property, &next))
        return next;
    const std::string prop = property ? property : "";
    if ((form == kDirectSpecifier && fProperties.Has(prop)) || msg->what == kGetSupportedSuites)
        return this;
    Unsupported(this, msg, CurrentSpec{-1, form, prop}, Describe());
    return nullptr;
}

void PeerApp::MessageReceived(Message* msg)
{
    CurrentSpec c;
    const bool has = GetCurrent(msg, &c);
    if (msg->what == kGetSupportedSuites) {
        ReplySuites(this, this, msg);
        return;
    }
    if (!has) {
        // A command without a property gets an error text here, while other messages go on to the
        // platform's own handling.
        if (IsCommand(msg->what))
            NotUnderstood(msg, kErrBadScriptSyntax,
                          Describe() + " got " + FourCharText(msg->what) + " without a property");
        else
            Application::MessageReceived(msg);
        return;
    }
    // Suite entries come before the scenario's properties, the same order as in PeerObject.
    if (Suite().Answer(*this, msg))
        return;
    if (c.form == kDirectSpecifier && fProperties.Has(c.property)) {
        fProperties.Answer(this, msg, c.property, Describe());
        return;
    }
    Unsupported(this, msg, c, Describe());
}

status_t PeerApp::GetSupportedSuites(Message* data)
{
    std::vector<PropertyEntry> entries;
    fProperties.Describe(&entries);
    const status_t status = Suite().AddTo(data, entries);
    // The platform's application suite describes windows that are loopers; the peer's are
    // not, so only the handler suite below is added.
    return status != kOk ? status : Handler::GetSupportedSuites(data);
}

std::string PeerApp::Describe() const
{
    return "the application " + Quote(fName);
}

void PeerApp::Finish(Message* msg, Message& reply)
{
    // NoResult replaces the whole reply, so even a refusal turns into an empty kReply. WrongType
    // touches only the result field.
    if (fActiveFault != nullptr) {
        if (fActiveFault->action == FaultAction::NoResult)
            reply = Message(kReply);
        else if (fActiveFault->action == FaultAction::WrongType)
            Mistype(&reply);
    }
    // A message whose sender isn't waiting is carried out without a reply.
    if (msg->IsSourceWaiting())
        // A sender gone meanwhile cannot be told.
        (void)msg->SendReply(reply);
}

void PeerApp::NotUnderstood(Message* msg, status_t error, const std::string& text)
{
    Message reply(kMessageNotUnderstood);
    // Fixed names and a short text cannot fail.
    (void)reply.AddInt32(kErrorField, error);
    (void)reply.AddString(kMessageField, text);
    // Refusals take the same way out as results, so an active fault applies to them too.
    Finish(msg, reply);
}

}  // namespace zyl::peer
