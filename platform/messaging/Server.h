// The application's server: its listening socket and the process's I/O thread.
// Private to the messaging library (tests may use it).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "messaging/Codes.h"

namespace zyl::internal {

struct ConnState;

// Connections one application serves at once, so a flood of clients cannot exhaust its
// descriptors. At the cap the least recently used idle one is closed for a newcomer; if
// none is idle the newcomer is refused.
constexpr size_t kMaxServerConnections = 512;
// Pending connections the kernel keeps for the listener.
constexpr int kListenBacklog = 128;

// Passes a connection to the server's thread, or closes it when there is no server.
void ToServer(std::unique_ptr<ConnState> conn);

// Owns the application's listening socket and the process's I/O thread, which accepts
// connections, checks the peer's credentials, makes room at the connection cap, watches the
// stop-signal pipe, and reads the connections no running looper reads (see ConnectionSet).
// Destroying it stops the thread, closes the connections it reads and removes the socket
// file; those of loopers still running close as their loops end.
class Server {
public:
    // Called in the I/O thread with the number of a stop signal that a signal handler
    // reported through StopSignalFd(). False when it could not be acted on yet: it is
    // offered again shortly.
    using StopSignalFn = std::function<bool(int signal)>;

    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens on `path` and starts the I/O thread; with `onStopSignal` the thread also
    // watches the stop-signal pipe.
    [[nodiscard]] static status_t Start(const std::string& path, std::unique_ptr<Server>* out,
                                        StopSignalFn onStopSignal = {});

    const std::string& Path() const { return fPath; }
    // The write end of the stop-signal pipe (non-blocking): a signal handler writes one byte,
    // the signal's number. -1 when the server watches no signals.
    int StopSignalFd() const;

    struct State;

private:
    Server() = default;
    std::string fPath;
    std::shared_ptr<State> fState;
    std::thread fThread;
};

}  // namespace zyl::internal
