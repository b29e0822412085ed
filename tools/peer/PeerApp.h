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

// What windows and views share: a list of child views reached through "View".
class ViewContainer {
public:
    size_t CountViews() const { return fViews.size(); }
    PeerView* ViewAt(size_t index) const { return fViews[index].get(); }

protected:
    // Resolves a "View" specifier that picks one child (index, reverse index, name): pops it
    // and returns the child, or replies with an error and returns nullptr.
    Handler* PickView(PeerApp* app, Message* msg, const Message& specifier, int32_t form,
                      const std::string& owner);
    void AddViews(PeerApp* app, const std::vector<ViewSpec>& specs);
    void RemoveViews(PeerApp* app);

    std::vector<std::unique_ptr<PeerView>> fViews;
};

class PeerWindow : public Handler, public ViewContainer {
public:
    PeerWindow(PeerApp* app, const WindowSpec& spec);
    ~PeerWindow() override;

    Handler* ResolveSpecifier(Message* msg, int32_t index, Message* specifier, int32_t what,
                              const char* property) override;
    void MessageReceived(Message* msg) override;
    status_t GetSupportedSuites(Message* data) override;

private:
    friend class PeerApp;
    PeerApp* fApp;
    PropertySet fProperties;
};

class PeerView : public Handler, public ViewContainer {
public:
    PeerView(PeerApp* app, const ViewSpec& spec);
    ~PeerView() override;

    Handler* ResolveSpecifier(Message* msg, int32_t index, Message* specifier, int32_t what,
                              const char* property) override;
    void MessageReceived(Message* msg) override;
    status_t GetSupportedSuites(Message* data) override;

private:
    friend class ViewContainer;
    PeerApp* fApp;
    PropertySet fProperties;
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

    // The application's "Name": the scenario's, or the platform's default.
    const std::string& ScriptName() const { return fName; }
    size_t CountHeldRequests() const { return fHeld.size(); }

    // Sends the answer to `msg` (if its sender waits), shaped by the fault of the request
    // being handled: without "result" for no-result, with another type for wrong-type.
    void Finish(Message* msg, Message& reply);
    // An 'MNOT' answer with "error" and "message".
    void NotUnderstood(Message* msg, status_t error, const std::string& text);

private:
    RequestInfo Describe(Message* msg, Handler* target) const;
    void Hold(Message* msg);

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
