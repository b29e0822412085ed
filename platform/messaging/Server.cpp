#include "messaging/Server.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "messaging/ConnectionSet.h"
#include "messaging/ServerConnection.h"
#include "messaging/Socket.h"

namespace zyl::internal {

struct Server::State {
    net::UniqueFd listenFd;
    net::UniqueFd wakeFd;
    // The stop-signal pipe, when the owner wants signals watched.
    net::UniqueFd signalRead;
    net::UniqueFd signalWrite;
    StopSignalFn onStopSignal;
    std::atomic<bool> stop{false};
    // The connections the I/O thread reads itself.
    std::unique_ptr<ConnectionSet> connections;
    // Every connection accepted, wherever it is read, for the cap and idle eviction.
    std::mutex registryLock;
    std::vector<std::weak_ptr<ServerConnection>> registry;

    void Wake()
    {
        const uint64_t one = 1;
        ssize_t n;
        do {
            n = ::write(wakeFd.Get(), &one, sizeof one);
        } while (n < 0 && errno == EINTR);
    }
};

namespace {

// The process's server while it runs: loopers hand it the connections they stop reading.
std::mutex gServerLock;
std::weak_ptr<Server::State> gServer;

}  // namespace

void ToServer(std::unique_ptr<ConnState> conn)
{
    std::shared_ptr<Server::State> server;
    {
        std::lock_guard<std::mutex> guard(gServerLock);
        server = gServer.lock();
    }
    if (server && server->connections)
        server->connections->Adopt(std::move(conn));
    // Without a server the connection closes here.
}

namespace {

// A stop signal that could not be acted on is offered again after this long.
constexpr int64_t kSignalRetryUs = 10000;

class IoLoop {
public:
    explicit IoLoop(std::shared_ptr<Server::State> state) : fState(std::move(state)) {}

    void Run()
    {
        // The fixed entries of the poll set; the connections follow them.
        constexpr size_t kWake = 0, kListen = 1, kSignal = 2, kFixed = 3;
        pollfd fixed[kFixed];
        while (!fState->stop.load()) {
            fixed[kWake] = {fState->wakeFd.Get(), POLLIN, 0};
            fixed[kListen] = {fState->listenFd.Get(), POLLIN, 0};
            fixed[kSignal] = {fState->signalRead.Get(), POLLIN, 0};  // -1 (ignored) without a watch
            const net::TimePoint until = fPendingSignal != 0 ? fSignalRetry : net::TimePoint::max();
            fState->connections->Service(nullptr, fixed, kFixed, until, true);
            if (fixed[kWake].revents) {
                uint64_t count;
                while (::read(fState->wakeFd.Get(), &count, sizeof count) > 0) {
                }
                if (fState->stop.load())
                    break;
            }
            if (fixed[kSignal].revents)
                ReadSignals();
            if (fPendingSignal != 0 && net::Clock::now() >= fSignalRetry)
                OfferSignal();
            if (fixed[kListen].revents)
                AcceptAll();
        }
    }

private:
    // Takes the signal numbers the handler wrote and acts on the last one (the same request
    // for each of them); one that cannot be acted on yet stays pending.
    void ReadSignals()
    {
        unsigned char numbers[64];
        ssize_t got;
        while ((got = ::read(fState->signalRead.Get(), numbers, sizeof numbers)) > 0)
            fPendingSignal = numbers[got - 1];
        if (fPendingSignal != 0)
            OfferSignal();
    }

    void OfferSignal()
    {
        if (fState->onStopSignal(fPendingSignal)) {
            fPendingSignal = 0;
        } else {
            fSignalRetry = net::DeadlineAfterUs(kSignalRetryUs);
        }
    }

    void AcceptAll()
    {
        for (;;) {
            const int fd =
                ::accept4(fState->listenFd.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // Out of descriptors: back off instead of spinning on a readable listener.
                    ::usleep(10000);
                }
                return;
            }
            net::UniqueFd owned(fd);
            pid_t pid = 0;
            uid_t uid = 0;
            if (!net::PeerCredentials(fd, &pid, &uid) || uid != ::geteuid())
                continue;  // another user: closed without a word
            if (!MakeRoom())
                continue;  // every connection is busy: the new one is refused
            auto c = std::make_unique<ConnState>(owned.Release());
            {
                std::lock_guard<std::mutex> guard(fState->registryLock);
                fState->registry.push_back(c->conn);
            }
            fState->connections->Adopt(std::move(c));
        }
    }

    // True when a new connection may come in: under the cap, or after the least recently
    // used idle connection (nothing read of a frame, nothing owed to it) was closed for it,
    // so that idle clients cannot lock a new one out. Its client, finding its pooled
    // connection closed before any byte of an answer, tries once more on a new one.
    bool MakeRoom()
    {
        std::vector<std::shared_ptr<ServerConnection>> open;
        {
            std::lock_guard<std::mutex> guard(fState->registryLock);
            auto& all = fState->registry;
            for (auto it = all.begin(); it != all.end();) {
                std::shared_ptr<ServerConnection> conn = it->lock();
                if (conn && conn->Open()) {
                    open.push_back(std::move(conn));
                    ++it;
                } else {
                    it = all.erase(it);
                }
            }
        }
        if (open.size() < kMaxServerConnections)
            return true;
        std::sort(open.begin(), open.end(),
                  [](const auto& a, const auto& b) { return a->LastActive() < b->LastActive(); });
        for (const auto& conn : open) {
            if (conn->Evict())
                return true;
        }
        return false;
    }

    std::shared_ptr<Server::State> fState;
    int fPendingSignal = 0;  // a stop signal not yet acted on
    net::TimePoint fSignalRetry = net::TimePoint::max();
};

}  // namespace

status_t Server::Start(const std::string& path, std::unique_ptr<Server>* out,
                       StopSignalFn onStopSignal)
{
    auto state = std::make_shared<State>();
    state->wakeFd.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!state->wakeFd.Valid())
        return kErrIo;
    if (onStopSignal) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) < 0)
            return kErrIo;
        state->signalRead.Reset(ends[0]);
        state->signalWrite.Reset(ends[1]);
        state->onStopSignal = std::move(onStopSignal);
    }
    const status_t status = net::ListenUnix(path, kListenBacklog, &state->listenFd);
    if (status != kOk)
        return status;
    std::weak_ptr<State> weak = state;
    state->connections = std::make_unique<ConnectionSet>([weak] {
        if (auto alive = weak.lock())
            alive->Wake();
    });
    {
        std::lock_guard<std::mutex> guard(gServerLock);
        gServer = state;
    }
    std::unique_ptr<Server> server(new Server);
    server->fPath = path;
    server->fState = state;
    server->fThread = std::thread([state] { IoLoop(state).Run(); });
    *out = std::move(server);
    return kOk;
}

int Server::StopSignalFd() const
{
    return fState->signalWrite.Get();
}

Server::~Server()
{
    {
        std::lock_guard<std::mutex> guard(gServerLock);
        gServer.reset();
    }
    fState->stop.store(true);
    fState->Wake();
    if (fThread.joinable())
        fThread.join();
    // Every connection still read here closes; those of loopers that still run close as
    // their loops end.
    fState->connections->HandOff(true);
    ::unlink(fPath.c_str());
}

}  // namespace zyl::internal
