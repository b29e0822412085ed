#include "PeerApp.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <thread>
#include <variant>

#include <unistd.h>

#include "messaging/Messenger.h"

namespace zyl::peer {

namespace {

constexpr const char* kAppSuite = "suite/vnd.Zyl-Tarn.Peer-application";
constexpr const char* kWindowSuite = "suite/vnd.Zyl-Tarn.Peer-window";
constexpr const char* kViewSuite = "suite/vnd.Zyl-Tarn.Peer-view";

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

struct CurrentSpec {
    int32_t index = -1;
    Message specifier;
    int32_t form = 0;
    std::string property;
};

bool GetCurrent(const Message* msg, CurrentSpec* current)
{
    const char* property = nullptr;
    if (msg->GetCurrentSpecifier(&current->index, &current->specifier, &current->form, &property) !=
        kOk)
        return false;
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
template <class Child>
Handler* PickChild(PeerApp* app, Message* msg, const Message& specifier, int32_t form,
                   const std::vector<std::unique_ptr<Child>>& children, const char* what,
                   const std::string& owner)
{
    status_t error = kOk;
    std::string why;
    int32_t at = PickElement(
        specifier, form, int32_t(children.size()),
        [&children](int32_t i) { return children[size_t(i)]->Name(); }, &error, &why);
    if (at < 0) {
        app->NotUnderstood(msg, error,
                           std::string("no such ") + what + " in " + owner + ": " + why);
        return nullptr;
    }
    // The specifier just resolved is there to pop.
    (void)msg->PopSpecifier();
    return children[size_t(at)].get();
}

PropertyEntry Entry(const char* name, std::initializer_list<uint32_t> commands,
                    std::initializer_list<uint32_t> specifiers, const std::string& usage,
                    std::initializer_list<type_code> types = {})
{
    PropertyEntry e;
    e.name = name;
    int i = 0;
    for (uint32_t c : commands)
        if (i < PropertyEntry::kMaxSlots)
            e.commands[i++] = c;
    i = 0;
    for (uint32_t s : specifiers)
        if (i < PropertyEntry::kMaxSlots)
            e.specifiers[i++] = s;
    i = 0;
    for (type_code t : types)
        if (i < PropertyEntry::kMaxSlots)
            e.types[i++] = t;
    e.usage = usage;
    return e;
}

void ReplySuites(PeerApp* app, Handler* handler, Message* msg)
{
    Message reply(kReply);
    (void)handler->GetSupportedSuites(&reply);  // fixed tables of the handler's own: they fit
    app->Finish(msg, reply);
}

void ReplyResult(PeerApp* app, Message* msg, const std::string& value)
{
    Message reply(kReply);
    // Fixed names and short values cannot fail.
    (void)reply.AddString(kResultField, value);
    app->Finish(msg, reply);
}

void ReplyResult(PeerApp* app, Message* msg, int32_t value)
{
    Message reply(kReply);
    (void)reply.AddInt32(kResultField, value);
    app->Finish(msg, reply);
}

void ReplyMessenger(PeerApp* app, Message* msg, const Handler* handler)
{
    Message reply(kReply);
    (void)reply.AddMessenger(kResultField, Messenger(handler));
    app->Finish(msg, reply);
}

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
    FaultRule rule;
    rule.action = FaultAction::Hang;
    return rule;
}();

}  // namespace

// ---- PropertySet ----

Property* PropertySet::Find(const std::string& name)
{
    for (Property& p : fProperties)
        if (p.name == name)
            return &p;
    return nullptr;
}

const Property* PropertySet::Find(const std::string& name) const
{
    return const_cast<PropertySet*>(this)->Find(name);
}

void PropertySet::Answer(PeerApp* app, Message* msg, const std::string& name,
                         const std::string& owner)
{
    Property* p = Find(name);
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
            if (status == kOk)
                p->value = std::move(text);
        } else {
            int32_t number;
            status = msg->FindInt32(kDataField, &number);
            if (status == kOk)
                p->value = number;
        }
        if (status != kOk) {
            app->NotUnderstood(msg, status == kErrBadType ? kErrBadType : kErrBadValue,
                               "setting " + Quote(name) + " of " + owner +
                                   " needs \"data\" of type " + (isString ? "CSTR" : "LONG"));
            return;
        }
        ReplyDone(app, msg);
        return;
    }
    default:
        app->NotUnderstood(msg, kErrBadScriptSyntax,
                           Quote(name) + " of " + owner + " answers PGET, PSET and PCNT, not " +
                               FourCharText(msg->what));
    }
}

void PropertySet::Describe(std::vector<PropertyEntry>* entries) const
{
    for (const Property& p : fProperties) {
        bool isString = std::holds_alternative<std::string>(p.value);
        PropertyEntry e =
            Entry("", {kGetProperty, kSetProperty, kCountProperties}, {kDirectSpecifier},
                  "a property of the scenario", {isString ? kStringType : kInt32Type});
        e.name = p.name;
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
        auto view = std::make_unique<PeerView>(app, spec);
        app->AddHandler(view.get());
        fViews.push_back(std::move(view));
    }
}

PeerObject::~PeerObject() = default;

void PeerObject::RemoveViews()
{
    for (auto& view : fViews) {
        view->RemoveViews();
        fApp->RemoveHandler(view.get());
    }
    fViews.clear();
}

std::string PeerObject::Owner() const
{
    return std::string("the ") + fKind.word + " " + Quote(Name());
}

Handler* PeerObject::ResolveSpecifier(Message* msg, int32_t, Message* specifier, int32_t form,
                                      const char* property)
{
    std::string prop = property ? property : "";
    if (prop == "View" && form != kDirectSpecifier)
        return PickChild(fApp, msg, *specifier, form, fViews, "view", Owner());
    if (form == kDirectSpecifier && (prop == fKind.nameProperty || prop == "View" ||
                                     prop == "Messenger" || fProperties.Has(prop)))
        return this;
    if (msg->what == kGetSupportedSuites)
        return this;
    Unsupported(fApp, msg, CurrentSpec{-1, {}, form, prop}, Owner());
    return nullptr;
}

void PeerObject::MessageReceived(Message* msg)
{
    const std::string owner = Owner();
    CurrentSpec c;
    bool has = GetCurrent(msg, &c);
    if (msg->what == kGetSupportedSuites) {
        ReplySuites(fApp, this, msg);
        return;
    }
    if (!has) {
        fApp->NotUnderstood(msg, kErrBadScriptSyntax,
                            owner + " got " + FourCharText(msg->what) + " without a property");
        return;
    }
    if (c.form == kDirectSpecifier) {
        if (c.property == fKind.nameProperty && msg->what == kGetProperty) {
            ReplyResult(fApp, msg, Name());
            return;
        }
        if (c.property == fKind.nameProperty && msg->what == kSetProperty && fKind.nameSettable) {
            std::string name;
            if (msg->FindString(kDataField, &name) != kOk) {
                fApp->NotUnderstood(msg, kErrBadValue,
                                    "setting the title of " + owner +
                                        " needs \"data\" of type CSTR");
                return;
            }
            SetName(name.c_str());
            ReplyDone(fApp, msg);
            return;
        }
        if (c.property == "View" && msg->what == kCountProperties) {
            ReplyResult(fApp, msg, int32_t(CountViews()));
            return;
        }
        if (c.property == "Messenger" && msg->what == kGetProperty) {
            ReplyMessenger(fApp, msg, this);
            return;
        }
        if (fProperties.Has(c.property)) {
            fProperties.Answer(fApp, msg, c.property, owner);
            return;
        }
    }
    Unsupported(fApp, msg, c, owner);
}

status_t PeerObject::GetSupportedSuites(Message* data)
{
    const std::string word = fKind.word;
    std::vector<PropertyEntry> entries;
    PropertyEntry name = Entry(fKind.nameProperty, {kGetProperty}, {kDirectSpecifier},
                               fKind.nameUsage, {kStringType});
    if (fKind.nameSettable)
        name.commands[1] = kSetProperty;
    entries.push_back(std::move(name));
    entries.push_back(Entry("View", {kCountProperties}, {kDirectSpecifier},
                            "the number of views in the " + word, {kInt32Type}));
    entries.push_back(Entry("View", {}, {kIndexSpecifier, kReverseIndexSpecifier, kNameSpecifier},
                            "one view of the " + word + ", by index, reverse index or name"));
    entries.push_back(Entry("Messenger", {kGetProperty}, {kDirectSpecifier},
                            "a messenger aimed at this " + word, {kMessengerType}));
    fProperties.Describe(&entries);
    status_t status = AddSuite(data, fKind.suite, PropertyInfo(std::move(entries)));
    return status != kOk ? status : Handler::GetSupportedSuites(data);
}

// ---- PeerWindow, PeerView ----

namespace {

const PeerObject::Kind kWindowKind = {"window", "Title", "the window's title", true, kWindowSuite};
const PeerObject::Kind kViewKind = {"view", "InternalName", "the view's internal name", false,
                                    kViewSuite};

}  // namespace

PeerWindow::PeerWindow(PeerApp* app, const WindowSpec& spec)
    : PeerObject(app, kWindowKind, spec.title, spec.properties, spec.views)
{
}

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
    if (!msg->IsSourceWaiting())
        return;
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
    Handler* start = target != nullptr ? target : this;
    RequestInfo info = Describe(msg, start);
    if (fLog != nullptr)
        fLog->Write(FormatLogLine(info));

    const FaultRule* fault = fSilent ? &kSilentRule : FindFault(fFaults, info);
    if (fault != nullptr) {
        switch (fault->action) {
        case FaultAction::Drop:
            return;  // destroyed unanswered: the platform answers 'NONE'
        case FaultAction::Hang:
            Hold(msg);
            return;
        case FaultAction::Exit:
            std::fflush(nullptr);
            _exit(fault->argument);
        case FaultAction::NotUnderstood:
            NotUnderstood(msg, kErrBadScriptSyntax,
                          "not understood, as line " + std::to_string(fault->line) +
                              " of the scenario says");
            return;
        case FaultAction::Delay:
            std::this_thread::sleep_for(std::chrono::milliseconds(fault->argument));
            fault = nullptr;  // then answered as usual
            break;
        case FaultAction::Answer:
            std::visit([&](const auto& value) { ReplyResult(this, msg, value); }, fault->answer);
            return;
        case FaultAction::NoResult:
        case FaultAction::WrongType:
            break;
        }
    }

    if (!IsCommand(msg->what) && !msg->HasSpecifiers()) {
        // Not a scripting request: the platform's own handling.
        fActiveFault = fault;
        Application::DispatchMessage(msg, target);
        fActiveFault = nullptr;
        return;
    }

    fActiveFault = fault;
    Handler* handler = start;
    for (;;) {
        int32_t index = -1;
        Message specifier;
        int32_t form = 0;
        const char* property = nullptr;
        if (msg->GetCurrentSpecifier(&index, &specifier, &form, &property) != kOk)
            break;
        Handler* next = handler->ResolveSpecifier(msg, index, &specifier, form, property);
        if (next == nullptr) {  // answered with an error already
            fActiveFault = nullptr;
            return;
        }
        if (next == handler) {
            // Complete or refused, as the platform resolves: a specifier left below the one
            // answered is nobody's, and the request is not carried out.
            std::string why;
            if (FindLeftOverSpecifier(*msg, *handler, &why)) {
                NotUnderstood(msg, kErrBadScriptSyntax, why);
                fActiveFault = nullptr;
                return;
            }
            break;
        }
        handler = next;  // every hop consumed one specifier, so this ends
    }
    handler->MessageReceived(msg);
    fActiveFault = nullptr;
}

Handler* PeerApp::ResolveSpecifier(Message* msg, int32_t, Message* specifier, int32_t form,
                                   const char* property)
{
    std::string prop = property ? property : "";
    std::string owner = "the application " + Quote(fName);
    if (prop == "Window" && form != kDirectSpecifier)
        return PickChild(this, msg, *specifier, form, fWindows, "window", owner);
    if (form == kDirectSpecifier &&
        (prop == "Name" || prop == "Window" || prop == "Messenger" || fProperties.Has(prop)))
        return this;
    if (msg->what == kGetSupportedSuites)
        return this;
    Unsupported(this, msg, CurrentSpec{-1, {}, form, prop}, owner);
    return nullptr;
}

void PeerApp::MessageReceived(Message* msg)
{
    std::string owner = "the application " + Quote(fName);
    CurrentSpec c;
    bool has = GetCurrent(msg, &c);
    if (msg->what == kGetSupportedSuites) {
        ReplySuites(this, this, msg);
        return;
    }
    if (!has) {
        if (IsCommand(msg->what))
            NotUnderstood(msg, kErrBadScriptSyntax,
                          owner + " got " + FourCharText(msg->what) + " without a property");
        else
            Application::MessageReceived(msg);
        return;
    }
    if (c.form == kDirectSpecifier) {
        if (c.property == "Name" && msg->what == kGetProperty) {
            ReplyResult(this, msg, fName);
            return;
        }
        if (c.property == "Window" && msg->what == kCountProperties) {
            ReplyResult(this, msg, int32_t(fWindows.size()));
            return;
        }
        if (c.property == "Messenger" && msg->what == kGetProperty) {
            ReplyMessenger(this, msg, this);
            return;
        }
        if (fProperties.Has(c.property)) {
            fProperties.Answer(this, msg, c.property, owner);
            return;
        }
    }
    Unsupported(this, msg, c, owner);
}

status_t PeerApp::GetSupportedSuites(Message* data)
{
    std::vector<PropertyEntry> entries;
    entries.push_back(
        Entry("Name", {kGetProperty}, {kDirectSpecifier}, "the application's name", {kStringType}));
    entries.push_back(Entry("Window", {kCountProperties}, {kDirectSpecifier},
                            "the number of windows", {kInt32Type}));
    entries.push_back(Entry("Window", {}, {kIndexSpecifier, kReverseIndexSpecifier, kNameSpecifier},
                            "one window, by index, reverse index or title"));
    entries.push_back(Entry("Messenger", {kGetProperty}, {kDirectSpecifier},
                            "a messenger aimed at the application", {kMessengerType}));
    fProperties.Describe(&entries);
    status_t status = AddSuite(data, kAppSuite, PropertyInfo(std::move(entries)));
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
    if (fActiveFault != nullptr) {
        if (fActiveFault->action == FaultAction::NoResult)
            reply = Message(kReply);
        else if (fActiveFault->action == FaultAction::WrongType)
            Mistype(&reply);
    }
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
    Finish(msg, reply);
}

}  // namespace zyl::peer
