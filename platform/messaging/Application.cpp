#include "messaging/Application.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include <unistd.h>

#include "messaging/AppRegistry.h"
#include "messaging/ClientPool.h"
#include "messaging/InterruptibleRead.h"
#include "messaging/LooperInternal.h"
#include "messaging/Messenger.h"
#include "messaging/Outline.h"
#include "messaging/ProcessIdentity.h"
#include "messaging/PropertyInfo.h"
#include "messaging/ScriptSuite.h"
#include "messaging/ScriptingText.h"
#include "messaging/Server.h"

namespace zyl {

namespace {

std::atomic<Application*> gApplication{nullptr};

// How long QuitRequested waits for each window to answer and close: longer than the two
// one-second time-outs of a synchronous send a window may be blocked in.
constexpr auto kWindowQuitWait = std::chrono::seconds(5);
// How long the destructor waits for the windows it closes before it gives up on them.
constexpr auto kWindowCloseWait = std::chrono::seconds(10);

// Stop signals. The handler only writes the signal's number to the I/O thread's pipe; all
// the rest happens in that thread. One application per process, so the state is global.
constexpr int kStopSignals[] = {SIGTERM, SIGINT};
constexpr size_t kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];
std::atomic<int> gStopSignalFd{-1};
std::atomic<pid_t> gStopSignalOwner{0};
std::atomic<int> gStopHandlersRunning{0};  // handlers between reading the descriptor and writing
struct sigaction gPreviousActions[kStopSignalCount];
bool gInstalledActions[kStopSignalCount];

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free,
              "the signal handler may only use lock-free atomics");

extern "C" void OnStopSignal(int signal)
{
    const int savedErrno = errno;
    if (gStopSignalOwner.load() != ::getpid()) {
        // A forked child that has not run another program yet: the parent's pipe is not its
        // business, so the signal takes its default course.
        struct sigaction dfl = {};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(signal, &dfl, nullptr);
        ::raise(signal);
        errno = savedErrno;
        return;
    }
    gStopHandlersRunning.fetch_add(1);
    const int fd = gStopSignalFd.load();
    if (fd >= 0) {
        const unsigned char number = (unsigned char)signal;
        (void)!::write(fd, &number, 1);  // a full pipe already holds a pending stop
    }
    gStopHandlersRunning.fetch_sub(1);
    errno = savedErrno;
}

// Catches the stop signals whose disposition is the default; an ignored or caught signal
// stays as its owner set it.
void InstallStopSignals(int fd)
{
    gStopSignalOwner.store(::getpid());
    gStopSignalFd.store(fd);
    for (size_t i = 0; i < kStopSignalCount; ++i) {
        gInstalledActions[i] = false;
        struct sigaction previous;
        if (::sigaction(kStopSignals[i], nullptr, &previous) < 0)
            continue;
        if ((previous.sa_flags & SA_SIGINFO) || previous.sa_handler != SIG_DFL)
            continue;
        struct sigaction action = {};
        action.sa_handler = OnStopSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        for (int other : kStopSignals)
            sigaddset(&action.sa_mask, other);
        if (::sigaction(kStopSignals[i], &action, &previous) == 0) {
            gPreviousActions[i] = previous;
            gInstalledActions[i] = true;
        }
    }
}

// Puts back what InstallStopSignals replaced and waits out a handler still writing, so that
// the pipe can be closed.
void RestoreStopSignals()
{
    for (size_t i = 0; i < kStopSignalCount; ++i) {
        if (gInstalledActions[i])
            ::sigaction(kStopSignals[i], &gPreviousActions[i], nullptr);
        gInstalledActions[i] = false;
    }
    gStopSignalFd.store(-1);
    while (gStopHandlersRunning.load() != 0)
        std::this_thread::yield();
}

std::string ExecutableName()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return program_invocation_short_name;
    path[n] = '\0';
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

}  // namespace

Application::Application(const char* signature, const char* name)
    : Scripted(name && *name ? name : ExecutableName().c_str()), fInit(kErrNoInit),
      fSignature(signature ? signature : "")
{
    // Before Run, the constructing thread is the one that will run the loop: a synchronous
    // send from it to this application can never be answered.
    SetLoopThread(std::this_thread::get_id());
    Application* expected = nullptr;
    if (!gApplication.compare_exchange_strong(expected, this)) {
        fInit = kErrNotAllowed;  // one application object per process
        return;
    }
    fCurrent = true;
    internal::SetApplicationToken(Token());

    const std::string dir = RuntimeDirectory();
    status_t status = EnsureRuntimeDirectory(dir);
    if (status != kOk) {
        fInit = status;
        return;
    }
    const pid_t pid = ::getpid();
    const uint64_t start = internal::OwnStartTime();
    const std::string socketPath = internal::SocketPathFor(dir, pid, start);
    status = internal::Server::Start(socketPath, &fServer,
                                     [this](int signal) { return HandleStopSignal(signal); });
    if (status != kOk) {
        fInit = status;
        return;
    }
    // Registered only once the socket listens: whoever finds the entry can connect.
    AppInfo info;
    info.pid = pid;
    info.startTime = start;
    info.signature = fSignature;
    status = AppRegistry(dir).Register(info);
    if (status != kOk) {
        fServer.reset();
        fInit = status;
        return;
    }
    fRuntimeDir = dir;
    fInit = kOk;
    InstallStopSignals(fServer->StopSignalFd());
}

Application::~Application()
{
    if (!fCurrent)
        return;
    fClosing.store(true);
    CloseWindows();
    internal::ThreadReaper::JoinAll();

    std::vector<std::function<void()>> cleanups;
    {
        std::lock_guard<std::mutex> guard(fWindowLock);
        cleanups.swap(fCleanups);
    }
    for (auto it = cleanups.rbegin(); it != cleanups.rend(); ++it)
        (*it)();

    {
        // Requests still queued for the application are answered 'NONE' while the socket
        // is still there to carry the answers.
        std::deque<internal::QueueEntry> dropped = fPort->Close();
    }
    if (!fRuntimeDir.empty())
        // Only fails when the entry is already gone.
        (void)AppRegistry(fRuntimeDir).Unregister(::getpid());
    if (fServer)
        RestoreStopSignals();  // before the pipe closes with the server
    fServer.reset();
    internal::CloseIdleConnections();
    internal::ThreadReaper::JoinAll();
    internal::SetApplicationToken(0);
    gApplication.store(nullptr);
}

Application* Application::Current()
{
    return gApplication.load();
}

void Application::Withdraw()
{
    if (!fRuntimeDir.empty())
        // Only fails when the entry is already gone.
        (void)AppRegistry(fRuntimeDir).Unregister(::getpid());
    if (fServer)
        ::unlink(fServer->Path().c_str());
}

status_t Application::SetWakeSignal(int signal)
{
    if (signal != 0 && (signal < SIGRTMIN || signal > SIGRTMAX))
        return kErrBadValue;
    return internal::interruptible::SetSignal(signal) ? kOk : kErrNotAllowed;
}

int Application::WakeSignal()
{
    return internal::interruptible::Signal();
}

void Application::RequestStop()
{
    fStopping.store(true);
    Message stop(kQuitRequested);
    // kErrGone: the loop has ended or is ending; nothing is left to stop.
    (void)fPort->PostUrgent(stop, internal::kStopToken);
}

bool Application::HandleStopSignal(int signal)
{
    if (fClosing.load())
        return true;  // already on its way out
    if (fPort->IsRunning()) {
        // Ahead of whatever floods the queue, and not a question that a window could answer
        // by posting back into that queue: a stop signal is acted on at once.
        fStopping.store(true);
        Message stop(kQuitRequested);
        if (fPort->PostUrgent(stop, internal::kStopToken) == kOk)
            return true;
        // kErrGone: the loop has just ended; no one is left to take the request.
    }
    // The signal's default action, without the socket file and the registry entry it would
    // otherwise leave behind.
    Withdraw();
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(signal, &dfl, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);  // not reached: the default action of a stop signal ends the process
}

status_t Application::Run()
{
    if (fPort->IsRunning() || fPort->IsClosed())
        return kErrNotAllowed;
    SetLoopThread(std::this_thread::get_id());
    Loop();
    return kOk;
}

void Application::Quit()
{
    // The loop ends after the current message and Run returns; the object stays (it belongs
    // to whoever created it). From another thread this does not wait for the loop.
    fPort->RequestQuit();
}

bool Application::WaitWindowGone(Looper* window, std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> guard(fWindowLock);
    return fWindowsChanged.wait_until(guard, deadline, [&] {
        return std::find(fWindows.begin(), fWindows.end(), window) == fWindows.end();
    });
}

bool Application::QuitRequested()
{
    using Life = internal::Port::Life;
    if (fStopping.load())
        return true;  // the windows are closed, not asked: none of them can keep a stop waiting
    for (const WindowRef& ref : WindowRefs()) {
        const auto deadline = std::chrono::steady_clock::now() + kWindowQuitWait;
        internal::HandlerRef entry;
        if (!internal::HandlerTable::Get().Find(ref.token, &entry) || !entry.port)
            continue;  // gone meanwhile
        switch (entry.port->GetLife()) {
        case Life::kIdle:
            // Never shown: no thread of its own, so it is asked and closed here.
            if (!ref.window->QuitRequested())
                return false;
            RemoveWindow(ref.window);
            delete ref.window;
            break;
        case Life::kRunning: {
            Message reply;
            const int64_t waitUs =
                std::chrono::duration_cast<std::chrono::microseconds>(kWindowQuitWait).count();
            const Messenger window(::getpid(), internal::OwnStartTime(), ref.token);
            const status_t status =
                window.SendMessage(Message(kQuitRequested), &reply, waitUs, waitUs);
            bool agreed = true;
            if (status == kOk && reply.what == kReply &&
                reply.FindBool(kResultField, &agreed) == kOk && !agreed)
                return false;  // the window wants to stay open
            WaitWindowGone(ref.window, deadline);
            break;
        }
        case Life::kEndingSelf:
            WaitWindowGone(ref.window, deadline);
            break;
        case Life::kEnded:
            break;  // quit by another thread, which owns it
        }
    }
    return true;
}

void Application::CloseWindows()
{
    using Life = internal::Port::Life;
    const auto deadline = std::chrono::steady_clock::now() + kWindowCloseWait;
    std::vector<uint64_t> told;
    for (;;) {
        std::vector<Looper*> waiting;
        for (const WindowRef& ref : WindowRefs()) {
            internal::HandlerRef entry;
            const bool found = internal::HandlerTable::Get().Find(ref.token, &entry) && entry.port;
            const Life life = found ? entry.port->GetLife() : Life::kEnded;
            if (life == Life::kIdle) {
                RemoveWindow(ref.window);
                delete ref.window;
            } else if (life == Life::kRunning) {
                if (std::find(told.begin(), told.end(), ref.token) == told.end()) {
                    Message quit;
                    const net::TimePoint until = deadline;
                    // A window that could not be told is waited for and reported below. On a
                    // stop the quit goes ahead of the window's queue, whatever that holds.
                    if (fStopping.load())
                        (void)entry.port->PostUrgent(quit, internal::kForceQuitToken);
                    else
                        (void)entry.port->Post(quit, internal::kForceQuitToken, &until);
                    told.push_back(ref.token);
                }
                waiting.push_back(ref.window);
            } else if (life == Life::kEndingSelf) {
                waiting.push_back(ref.window);
            } else {
                RemoveWindow(ref.window);  // owned by whoever quit it
            }
        }
        if (waiting.empty())
            return;
        if (!WaitWindowGone(waiting.front(), deadline)) {
            std::fprintf(stderr, "zyl: %zu window(s) did not close in time\n", waiting.size());
            return;
        }
    }
}

std::vector<Application::WindowRef> Application::WindowRefs() const
{
    std::lock_guard<std::mutex> guard(fWindowLock);
    std::vector<WindowRef> refs;
    refs.reserve(fWindows.size());
    for (Looper* window : fWindows)
        refs.push_back(WindowRef{window, window->Token()});
    return refs;
}

void Application::ForwardToWindow(Message* msg, uint64_t token, const std::string& title)
{
    internal::HandlerRef entry;
    status_t status = kErrBadHandler;
    if (internal::HandlerTable::Get().Find(token, &entry) && entry.port)
        status = entry.port->Post(*msg, token);
    if (status == kOk)
        return;
    ReplyNotUnderstood(
        msg, status,
        "the window \"" + title + "\" " +
            (status == kErrWouldBlock ? "is too busy to take the request" : "has gone"));
}

void Application::AddWindow(Looper* window)
{
    if (!window || window == this)
        return;
    std::lock_guard<std::mutex> guard(fWindowLock);
    if (std::find(fWindows.begin(), fWindows.end(), window) == fWindows.end())
        fWindows.push_back(window);
}

void Application::RemoveWindow(Looper* window)
{
    std::lock_guard<std::mutex> guard(fWindowLock);
    auto it = std::find(fWindows.begin(), fWindows.end(), window);
    if (it != fWindows.end()) {
        fWindows.erase(it);
        fWindowsChanged.notify_all();
    }
}

int32_t Application::CountWindows() const
{
    std::lock_guard<std::mutex> guard(fWindowLock);
    return int32_t(fWindows.size());
}

Looper* Application::WindowAt(int32_t index) const
{
    std::lock_guard<std::mutex> guard(fWindowLock);
    if (index < 0 || size_t(index) >= fWindows.size())
        return nullptr;
    return fWindows[size_t(index)];
}

std::vector<Looper*> Application::Windows() const
{
    std::lock_guard<std::mutex> guard(fWindowLock);
    return fWindows;
}

void Application::AddCleanup(std::function<void()> cleanup)
{
    std::lock_guard<std::mutex> guard(fWindowLock);
    fCleanups.push_back(std::move(cleanup));
}

const ScriptSuite<Application>& Application::Suite()
{
    static const ScriptSuite<Application> suite(
        "suite/vnd.Zyl-application",
        {
            {.name = "Name",
             .usage = "Returns the application's name: its executable's file name.",
             .types = {kStringType},
             .otherKinds = OtherKinds::kRefuse,
             .get = [](Application& app, ScriptArg r) { ReplyScriptResult(r.msg, app.AppName()); }},
            {.name = "Window",
             .usage = "Returns the number of windows.",
             .types = {kInt32Type},
             .otherKinds = OtherKinds::kRefuse,
             .count = [](Application& app,
                         ScriptArg r) { ReplyScriptResult(r.msg, app.CountWindows()); }},
            {.name = "Window",
             .kinds = {kIndexSpecifier, kReverseIndexSpecifier, kNameSpecifier},
             .usage = "Passes the request on to a window, by index, reverse index or title.",
             .resolve = [](Application& app, ScriptArg r) { return app.ResolveWindow(r); }},
            {.name = kMessengerProperty,
             .usage = "Returns a messenger aimed at the application.",
             .types = {kMessengerType},
             .get = [](Application& app, ScriptArg r) { AnswerMessenger(app, r); }},
        });
    return suite;
}

const ScriptSuite<Application>& Application::OutlineSuite()
{
    static const ScriptSuite<Application> suite =
        MakeOutlineSuite<Application>([](Application& app, const ScriptRequest& r) {
            std::vector<OutlineWindow> windows;
            {
                // Titles are read under the window lock: a window leaves the list before it
                // goes.
                std::lock_guard<std::mutex> guard(app.fWindowLock);
                for (Looper* window : app.fWindows)
                    windows.push_back({window->Token(), window->Name()});
            }
            AnswerApplicationOutline(r.msg, app, windows);
        });
    return suite;
}

Handler* Application::ResolveWindow(const ScriptRequest& request)
{
    // The window is picked under the window lock and reached by its token: it may be closing
    // itself in its own thread meanwhile.
    WindowRef found{nullptr, 0};
    std::string title;
    if (request.kind == int32_t(kNameSpecifier)) {
        if (request.specifier->FindString(kNameField, &title) != kOk) {
            ReplyNotUnderstood(request.msg, kErrBadScriptSyntax,
                               "the name specifier for \"Window\" has no \"name\"");
            return nullptr;
        }
        found = FindWindowTitled(title);
        if (!found.window) {
            ReplyNotUnderstood(request.msg, kErrNameNotFound,
                               "no window with the title \"" + title + "\" in " +
                                   internal::DescribeHandler(this));
            return nullptr;
        }
    } else if (!PickWindow(request, &found, &title)) {
        return nullptr;
    }
    // The specifier just resolved is there to pop.
    (void)request.msg->PopSpecifier();
    ForwardToWindow(request.msg, found.token, title);
    return nullptr;  // answered in the window's thread, or refused above
}

bool Application::PickWindow(const ScriptRequest& request, WindowRef* found, std::string* title)
{
    int32_t i = 0;
    if (request.specifier->FindInt32(kIndexField, &i) != kOk) {
        ReplyNotUnderstood(request.msg, kErrBadScriptSyntax,
                           "the index specifier for \"Window\" has no \"index\"");
        return false;
    }
    const bool forward = request.kind == int32_t(kIndexSpecifier);
    int64_t count = 0;
    {
        std::lock_guard<std::mutex> guard(fWindowLock);
        count = int64_t(fWindows.size());
        // A reverse index counts from the end: 0 is the last window.
        const int64_t at = forward ? int64_t(i) : count - 1 - int64_t(i);
        if (at >= 0 && at < count) {
            *found = {fWindows[size_t(at)], fWindows[size_t(at)]->Token()};
            *title = fWindows[size_t(at)]->Name();
            return true;
        }
    }
    ReplyNotUnderstood(request.msg, kErrBadIndex,
                       "window " + std::string(forward ? "index " : "reverse index ") +
                           std::to_string(i) +
                           " is out of range: " + internal::DescribeHandler(this) + " has " +
                           std::to_string(count) + (count == 1 ? " window" : " windows"));
    return false;
}

Application::WindowRef Application::FindWindowTitled(const std::string& title) const
{
    std::lock_guard<std::mutex> guard(fWindowLock);
    for (Looper* candidate : fWindows) {
        if (candidate->Name() == title)
            return {candidate, candidate->Token()};
    }
    return {nullptr, 0};
}

}  // namespace zyl
