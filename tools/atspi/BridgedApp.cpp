#include "atspi/BridgedApp.h"

#include <cstring>
#include <memory>

#include "messaging/Messenger.h"

namespace zyl::atspi {

namespace {
constexpr const char* kSignature = "application/x-vnd.Zyl-Tarn.atspi-bridge";
}

// A node that a messenger was made for: requests aimed at it start resolution there.
class BridgedApp::NodeHandler : public Handler {
public:
    explicit NodeHandler(Start start) : Handler(start.path.c_str()), fStart(std::move(start)) {}
    const Start& Where() const { return fStart; }

private:
    const Start fStart;
};

BridgedApp::BridgedApp(const std::string& name, Worker* worker, Scripter* scripter)
    : Application(kSignature, name.c_str()), fWorker(worker), fScripter(scripter)
{
}

BridgedApp::~BridgedApp()
{
    for (auto& [path, handler] : fNodes) {
        RemoveHandler(handler);
        delete handler;
    }
}

Handler* BridgedApp::HandlerFor(const Start& node)
{
    if (node.path.empty())
        return this;
    auto it = fNodes.find(node.path);
    if (it != fNodes.end())
        return it->second;
    if (fNodes.size() >= kMaxNodeHandlers) {
        const std::string oldest = fNodeOrder.front();
        fNodeOrder.pop_front();
        NodeHandler* gone = fNodes[oldest];
        fNodes.erase(oldest);
        RemoveHandler(gone);
        delete gone;
        Scripter* scripter = fScripter;
        fWorker->Post([scripter, oldest] { scripter->Unpin(oldest); });
    }
    auto* handler = new NodeHandler(node);
    AddHandler(handler);
    fNodes.emplace(node.path, handler);
    fNodeOrder.push_back(node.path);
    return handler;
}

void BridgedApp::DispatchMessage(Message* msg, Handler* target)
{
    if (!msg->HasSpecifiers() && msg->what != kGetSupportedSuites) {
        Application::DispatchMessage(msg, target);
        return;
    }
    Start start;
    if (auto* node = dynamic_cast<NodeHandler*>(target)) {
        start = node->Where();
    } else {
        // The name is known here: a client looking for the application by name finds it even
        // while the application itself does not answer.
        int32_t index = 0;
        int32_t kind = 0;
        const char* property = nullptr;
        if (msg->what == kGetProperty && msg->GetCurrentSpecifier(&index, nullptr, &kind, &property) == kOk &&
            kind == int32_t(kDirectSpecifier) && property && std::strcmp(property, "Name") == 0) {
            Application::DispatchMessage(msg, target);
            return;
        }
    }
    // The job owns what it uses: it may still run after the wait below has given up.
    auto request = std::make_shared<const Message>(*msg);
    auto outcome = std::make_shared<Outcome>();
    Scripter* scripter = fScripter;
    const auto deadline = Worker::Clock::now() + kAnswerDeadline;
    // Other threads may want the looper (the transport delivering the next request) meanwhile.
    Unlock();
    const status_t status =
        fWorker->Call([scripter, request, outcome, start] { *outcome = scripter->Answer(*request, start); }, deadline);
    Lock();
    if (status != kOk) {
        ReplyNotUnderstood(msg, kErrTimedOut, "the application \"" + AppName() + "\" does not respond");
        return;
    }
    if (outcome->wantsMessenger) {
        Message reply(kReply);
        // A fixed name cannot fail; a sender gone meanwhile cannot be told.
        (void)reply.AddMessenger(kResultField, Messenger(HandlerFor(outcome->node)));
        (void)msg->SendReply(reply);
        return;
    }
    if (msg->IsSourceWaiting())
        // A sender gone meanwhile cannot be told.
        (void)msg->SendReply(outcome->reply);
}

}  // namespace zyl::atspi
