// The peer process of the messaging integration tests.
//
//   msgtest_peer app [WINDOWS]   a real application with WINDOWS windows ("Window 0", ...)
//                                and a few test commands (see AppMessageReceived below)
//   msgtest_peer app-norun       an application object whose loop never runs
//   msgtest_peer app-nowake      an application whose loopers wake by no signal (chosen
//                                before its first loop runs); exits 4 when that is refused
//   msgtest_peer app-askback     an application with one window that, asked to quit, posts
//                                the quit back to the application and waits up to 2 s for
//                                room in its queue, refusing when there is none (as a
//                                program's main window may)
//   msgtest_peer raw-noread      listens where an application would, accepts, never reads
//   msgtest_peer raw-noreply     accepts and reads every request, never answers
//   msgtest_peer raw-halfreply   reads one request, writes part of a reply header, exits
//
// Each prints "ready" on standard output once it can be reached.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "messaging/AppRegistry.h"
#include "messaging/Application.h"
#include "messaging/Frame.h"
#include "messaging/HeldForPeers.h"
#include "messaging/Messenger.h"
#include "messaging/Socket.h"
#include "messaging/Transport.h"

namespace {

using namespace zyl;

constexpr uint32_t kPing = FourCC("ping");
constexpr uint32_t kSlow = FourCC("slow");   // "ms": answer after that long
constexpr uint32_t kHold = FourCC("hold");   // keep the request, never answer it
constexpr uint32_t kDie = FourCC("die!");    // end the process while the sender waits
constexpr uint32_t kBlock = FourCC("blok");  // "ms": keep the loop busy that long
constexpr uint32_t kCountUp = FourCC("cnt+");
constexpr uint32_t kCountQuery = FourCC("cnt?");
constexpr uint32_t kBig = FourCC("big ");   // "size": answer with that many bytes
constexpr uint32_t kEcho = FourCC("echo");  // answer with a copy of the request's fields
constexpr uint32_t kWait =
    FourCC("wait");  // to a window, "ms": wait that long in a send, then answer
// "ms": a new window whose loop starts with that long a busy message already queued, so that
// what comes meanwhile is taken straight from its queue; answered with its messenger.
constexpr uint32_t kFreshWindow = FourCC("fwin");
// "ms": answered at once; that long later another thread posts a kNote to the application.
constexpr uint32_t kPostLater = FourCC("post");
constexpr uint32_t kNote = FourCC("note");  // writes "noted" to standard output
// Answered with "kib": what the platform holds on behalf of peers now (HeldForPeers), in KiB.
constexpr uint32_t kHeldQuery = FourCC("held");

class PeerWindow : public Looper {
public:
    explicit PeerWindow(const std::string& title) : Looper(title.c_str())
    {
        Application::Current()->AddWindow(this);
    }

    Handler* ResolveSpecifier(Message* msg, int32_t index, Message* specifier, int32_t what,
                              const char* property) override
    {
        if (std::strcmp(property, "Title") == 0 && what == int32_t(kDirectSpecifier))
            return this;
        return Looper::ResolveSpecifier(msg, index, specifier, what, property);
    }

    void MessageReceived(Message* msg) override
    {
        if (msg->what == kBlock) {
            int32_t ms = 0;
            (void)msg->FindInt32("ms", &ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return;
        }
        if (msg->what == kWait) {
            // A synchronous send that is never answered: the window is blocked for `ms`.
            int32_t ms = 0;
            (void)msg->FindInt32("ms", &ms);
            Message held;
            (void)Messenger(::getpid())
                .SendMessage(Message(kHold), &held, 1000000, int64_t(ms) * 1000);
            (void)msg->SendReply(Message(kReply));
            return;
        }
        const char* property = nullptr;
        if (msg->what == kGetProperty &&
            msg->GetCurrentSpecifier(nullptr, nullptr, nullptr, &property) == kOk &&
            std::strcmp(property, "Title") == 0) {
            Message reply(kReply);
            // Fixed names and small values cannot fail; a sender gone meanwhile cannot be told.
            (void)reply.AddString(kResultField, Name());
            (void)msg->SendReply(reply);
            return;
        }
        Looper::MessageReceived(msg);
    }
};

// Closing it quits the application, through the application's queue.
class AskBackWindow : public PeerWindow {
public:
    AskBackWindow() : PeerWindow("Ask Back") {}

    bool QuitRequested() override
    {
        // How long it waits for room in a full application queue before it stays open.
        constexpr int64_t kPostWaitUs = 2'000'000;
        return Application::Current()->PostMessageWait(Message(kQuitRequested), nullptr,
                                                       kPostWaitUs) != kErrTimedOut;
    }
};

class PeerApp : public Application {
public:
    PeerApp() : Application("application/x-vnd.Zyl-Tarn.MsgTest") {}

    void MessageReceived(Message* msg) override
    {
        int32_t ms = 0;
        switch (msg->what) {
        case kPing: {
            Message reply(kReply);
            // As above, here and below; a missing "ms" or "size" reads as 0.
            (void)reply.AddInt32("pid", int32_t(::getpid()));
            (void)msg->SendReply(reply);
            return;
        }
        case kSlow:
            (void)msg->FindInt32("ms", &ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            (void)msg->SendReply(Message(kReply));
            return;
        case kHold:
            fHeld.push_back(std::move(*msg));
            return;
        case kDie:
            std::fflush(stdout);
            ::_exit(3);
        case kBlock:
            (void)msg->FindInt32("ms", &ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return;
        case kCountUp:
            ++fCount;
            return;
        case kCountQuery: {
            Message reply(kReply);
            (void)reply.AddInt32("count", fCount);
            (void)msg->SendReply(reply);
            return;
        }
        case kBig: {
            int32_t size = 0;
            (void)msg->FindInt32("size", &size);
            Message reply(kReply);
            std::string bytes(size_t(size), 'x');
            // Replies near or past the frame cap are the case under test: the sender's side is checked there.
            (void)reply.AddData("bytes", FourCC("RAWT"), bytes.data(), bytes.size());
            (void)msg->SendReply(reply);
            return;
        }
        case kFreshWindow: {
            (void)msg->FindInt32("ms", &ms);
            auto* window = new PeerWindow("Fresh " + std::to_string(++fFresh));
            Message busy(kBlock);
            (void)busy.AddInt32("ms", ms);
            // Queued before the loop runs: a new window's queue has room.
            (void)window->PostMessage(std::move(busy));
            (void)window->Run();
            Message reply(kReply);
            (void)reply.AddMessenger(kResultField, Messenger(window));
            (void)msg->SendReply(reply);
            return;
        }
        case kPostLater: {
            (void)msg->FindInt32("ms", &ms);
            if (fPoster.joinable())
                fPoster.join();
            fPoster = std::thread([this, ms] {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                // A fresh message to a running loop: only a full queue refuses it.
                (void)PostMessage(kNote);
            });
            (void)msg->SendReply(Message(kReply));
            return;
        }
        case kNote:
            std::printf("noted\n");
            std::fflush(stdout);
            return;
        case kHeldQuery: {
            Message reply(kReply);
            (void)reply.AddInt32("kib", int32_t(internal::HeldForPeers() >> 10));
            (void)msg->SendReply(reply);
            return;
        }
        case kEcho: {
            Message reply(*msg);
            reply.what = kReply;
            (void)msg->SendReply(reply);
            return;
        }
        default:
            Application::MessageReceived(msg);
        }
    }

    ~PeerApp() override
    {
        if (fPoster.joinable())
            fPoster.join();
    }

private:
    std::thread fPoster;
    std::vector<Message> fHeld;
    int32_t fCount = 0;
    int fFresh = 0;
};

int RunApp(int windows, bool runLoop, bool askBack = false)
{
    PeerApp app;
    if (app.InitCheck() != kOk) {
        std::fprintf(stderr, "msgtest_peer: application not set up: %s\n",
                     StatusText(app.InitCheck()));
        return 2;
    }
    for (int i = 0; i < windows; ++i) {
        auto* window = new PeerWindow("Window " + std::to_string(i));
        (void)window->Run();  // a new window: its loop cannot be running yet
    }
    if (askBack)
        (void)(new AskBackWindow)->Run();
    std::printf("ready\n");
    std::fflush(stdout);
    if (!runLoop) {
        for (;;)
            ::pause();
    }
    // It only refuses a loop that already runs.
    (void)app.Run();
    return 0;
}

// Listens on the socket an application of this process would have, without the platform.
net::UniqueFd RawListen()
{
    const std::string dir = RuntimeDirectory();
    if (EnsureRuntimeDirectory(dir) != kOk)
        std::exit(2);
    net::UniqueFd fd;
    const std::string path = internal::SocketPathFor(dir, ::getpid(), ProcessStartTime(::getpid()));
    if (net::ListenUnix(path, 16, &fd) != kOk)
        std::exit(2);
    return fd;
}

int Accept(int listenFd)
{
    pollfd p{listenFd, POLLIN, 0};
    ::poll(&p, 1, -1);
    return ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
}

int RunRaw(const std::string& mode)
{
    net::UniqueFd listener = RawListen();
    std::printf("ready\n");
    std::fflush(stdout);
    std::vector<int> held;
    for (;;) {
        const int conn = Accept(listener.Get());
        if (conn < 0)
            continue;
        if (mode == "raw-noread") {
            held.push_back(conn);  // accepted, never read
            continue;
        }
        if (mode == "raw-noreply") {
            std::thread([conn] {
                char buf[65536];
                while (::read(conn, buf, sizeof buf) > 0) {
                }
                ::close(conn);
            }).detach();
            continue;
        }
        // raw-halfreply: wait for one whole request header, answer with a torn header.
        uint8_t header[frame::kHeaderSize];
        size_t got = 0;
        while (got < sizeof header) {
            const ssize_t n = ::read(conn, header + got, sizeof header - got);
            if (n <= 0)
                return 1;
            got += size_t(n);
        }
        const uint8_t torn[10] = {'Z', 'Y', 'L', 'F', 0, 0, 0, 0, 2, 0};
        (void)!::write(conn, torn, sizeof torn);
        ::_exit(0);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "app";
    if (mode == "app")
        return RunApp(argc > 2 ? std::atoi(argv[2]) : 0, true);
    if (mode == "app-norun")
        return RunApp(0, false);
    if (mode == "app-nowake") {
        if (Application::SetWakeSignal(0) != kOk || Application::WakeSignal() != 0)
            return 4;
        return RunApp(1, true);
    }
    if (mode == "app-askback")
        return RunApp(0, true, true);
    if (mode == "raw-noread" || mode == "raw-noreply" || mode == "raw-halfreply")
        return RunRaw(mode);
    std::fprintf(stderr,
                 "usage: msgtest_peer app [WINDOWS] | app-norun | app-nowake | app-askback | "
                 "raw-noread "
                 "| raw-noreply | raw-halfreply\n");
    return 2;
}
