// The scripted peer: a headless application whose name, windows, views and extra properties
// come from a scenario, and whose answers meet the scenario's faults. Windows and views are
// plain handlers in the application's looper, so a messenger to one of them (the answer to
// "Messenger") reaches exactly that handler and resolution starts there.
//
// Threading: everything runs in the application's thread (the one that calls Run); the
// handlers are created in the constructor and destroyed in the destructor, while the loop
// does not run.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Request.h"
#include "RequestLog.h"
#include "Scenario.h"
#include "messaging/Application.h"
#include "messaging/Handler.h"
#include "messaging/Message.h"
#include "messaging/PropertyInfo.h"
#include "messaging/ScriptSuite.h"

namespace zyl::peer {

class PeerApp;

inline constexpr const char* kPeerSignature = "application/x-vnd.Zyl-Tarn.Peer";

// The extra properties of one object: PGET reads, PSET replaces with a value of the same
// type in "data", PCNT counts (1). Everything else about them is not understood.
class PropertySet {
public:
    explicit PropertySet(std::vector<Property> properties) : fProperties(std::move(properties)) {}
    bool Has(const std::string& name) const { return Find(name) != nullptr; }
    // Answers a request whose current specifier is the direct `name` (one of ours).
    void Answer(PeerApp* app, Message* msg, const std::string& name, const std::string& owner);
    void Describe(std::vector<PropertyEntry>* entries) const;

private:
    Property* Find(const std::string& name);
    const Property* Find(const std::string& name) const;
    std::vector<Property> fProperties;
};

class PeerView;

// A window or a view of the scenario: a handler named by its title or internal name, with
// the scenario's extra properties and child views reached through "View". Windows and views
// answer alike; what tells them apart is their Kind.
class PeerObject : public Handler {
public:
    ~PeerObject() override;

    size_t CountViews() const { return fViews.size(); }
    PeerView* ViewAt(size_t index) const { return fViews[index].get(); }

    Handler* ResolveSpecifier(Message* msg, int32_t index, Message* specifier, int32_t what,
                              const char* property) override;
    void MessageReceived(Message* msg) override;
    status_t GetSupportedSuites(Message* data) override;

    // Takes every view below this object out of the application's looper, deepest first, and
    // destroys them. The application calls it before it lets a window go.
    void RemoveViews();

    // What tells a window from a view: the word answers use, and the suite table of the
    // fixed properties (the scenario's follow them in 'SUIT').
    struct Kind {
        const char* word;  // "window" or "view"
        const ScriptSuite<PeerObject>& (*suite)();
    };

    // The answers of the suite tables.
    Handler* PickView(const ScriptRequest& r);
    void ReplyName(const ScriptRequest& r);
    void ReplyViewCount(const ScriptRequest& r);
    void ReplyOwnMessenger(const ScriptRequest& r);
    void SetTitle(const ScriptRequest& r);
    std::string Describe() const override { return Owner(); }

protected:
    // Adds the child views to `app`'s looper.
    PeerObject(PeerApp* app, const Kind& kind, const std::string& name,
               const std::vector<Property>& properties, const std::vector<ViewSpec>& views);

private:
    // "the window \"Main\"": how answers name this object.
    std::string Owner() const;

    PeerApp* fApp;
    const Kind& fKind;
    PropertySet fProperties;
    std::vector<std::unique_ptr<PeerView>> fViews;
};

class PeerWindow : public PeerObject {
public:
    PeerWindow(PeerApp* app, const WindowSpec& spec);
};

class PeerView : public PeerObject {
public:
    PeerView(PeerApp* app, const ViewSpec& spec);
};

class PeerApp : public Application {
public:
    // Requests kept unanswered by "hang" (and "silent"). Each holds its sender's reply
    // state; past this many the oldest is let go (answered 'NONE', long after its sender
    // gave up) so that a flood cannot grow the peer without bound.
    static constexpr size_t kMaxHeldRequests = 1024;

    // `log` may be null; it must outlive the application.
    PeerApp(const Scenario& scenario, RequestLog* log);
    ~PeerApp() override;

    // Logs each request, applies the scenario's fault for it, and resolves it handler by
    // handler from the one it arrived at.
    void DispatchMessage(Message* msg, Handler* target) override;
    Handler* ResolveSpecifier(Message* msg, int32_t index, Message* specifier, int32_t what,
                              const char* property) override;
    void MessageReceived(Message* msg) override;
    status_t GetSupportedSuites(Message* data) override;
    // "the application \"Test Peer\"", by its scenario name.
    std::string Describe() const override;

    // The application's "Name": the scenario's, or the platform's default.
    const std::string& ScriptName() const { return fName; }
    size_t CountHeldRequests() const { return fHeld.size(); }

    // Sends the answer to `msg` (if its sender waits), shaped by the fault of the request
    // being handled: without "result" for no-result, with another type for wrong-type.
    void Finish(Message* msg, Message& reply);
    // An 'MNOT' answer with "error" and "message".
    void NotUnderstood(Message* msg, status_t error, const std::string& text);

private:
    static const ScriptSuite<PeerApp>& Suite();
    RequestInfo Describe(Message* msg, Handler* target) const;
    void Hold(Message* msg);
    // Applies the scenario's fault for the request (or the silent rule): false when that has
    // dealt with it, else *fault is the fault that shapes the answer (or nullptr).
    bool ApplyFault(Message* msg, const RequestInfo& info, const FaultRule** fault);
    // Resolves the request handler by handler from `start`, as the platform does, and lets
    // the last one answer it.
    void ResolveAndAnswer(Message* msg, Handler* start);

    std::string fName;
    PropertySet fProperties;
    std::vector<FaultRule> fFaults;
    bool fSilent;
    RequestLog* fLog;
    std::vector<std::unique_ptr<PeerWindow>> fWindows;
    std::deque<Message> fHeld;
    const FaultRule* fActiveFault = nullptr;  // the fault of the request being dispatched
};

}  // namespace zyl::peer
