// The application object of a proxy: it stands for one accessible application in the platform's
// registry, under that application's name, and answers every scripting request from the
// accessibility bus through the worker thread that owns libatspi.
//
// Threading: requests are answered in the application's loop thread (the one that calls Run),
// one at a time; each is handed to the worker as a job and waited for with a deadline, with the
// looper lock released meanwhile. A request the application does not answer in time is answered
// 'MNOT' saying so; while the worker is stuck in such a call, later requests are answered so at
// once (Worker::Call).
// Ownership: the application owns the node handlers it made for messengers; the worker and the
// scripter belong to the proxy that created the application and outlive it.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <unordered_map>

#include "atspi/Scripter.h"
#include "atspi/Worker.h"
#include "messaging/Application.h"

namespace zyl::atspi {

// How long a request may take on the accessibility bus before it is answered that the
// application does not respond: well inside the 250 ms a client is promised.
constexpr auto kAnswerDeadline = std::chrono::milliseconds(200);

// Messengers made for nodes, at most: a client asking for one per node of a huge tree cannot
// make the proxy grow without bound; the oldest goes first (its messenger then finds no handler).
constexpr size_t kMaxNodeHandlers = 4096;

class BridgedApp : public Application {
public:
    // `scripter` lives in `worker`'s thread and is used only through jobs.
    BridgedApp(const std::string& name, Worker* worker, Scripter* scripter);
    ~BridgedApp() override;

    void DispatchMessage(Message* msg, Handler* target) override;

    // Some request was not answered in time: the application may hang again on the way out.
    bool HadTimeouts() const { return fHadTimeouts; }

private:
    class NodeHandler;
    // The handler standing for a node, made on first use.
    Handler* HandlerFor(const Start& node);

    Worker* fWorker;
    Scripter* fScripter;
    std::unordered_map<std::string, NodeHandler*> fNodes;  // by object path
    std::deque<std::string> fNodeOrder;                    // oldest first
    bool fHadTimeouts = false;
};

}  // namespace zyl::atspi
