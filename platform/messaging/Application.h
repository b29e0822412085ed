// The application object: a looper whose loop runs in the thread that calls Run. Creating
// it makes the process a scriptable application: it listens on its socket in the per-user
// runtime directory and registers with the AppRegistry; destroying it unregisters and
// removes the socket. One per process.
//
// While it lives, SIGTERM and SIGINT (when their disposition was the default) stop it as
// RequestStop does, so that a process told to stop closes its windows, unregisters and
// removes its socket. Received while the loop does not run (before Run, after it returned),
// such a signal removes the socket and the registry entry and then ends the process as the
// signal's default action would. A thread that blocks these signals (to take them with
// sigwait or a signalfd) keeps them to itself, and may call RequestStop. The previous
// dispositions are restored when the object is destroyed.
//
// Reserved signal: every looper thread of the process may be woken with one real-time signal,
// SIGRTMIN + 4 unless SetWakeSignal chose another (see there). A program leaves that signal to
// the platform: it neither catches, blocks, ignores nor sends it.
//
// Its scripting suite: "Name" (the executable's file name, unless given), "Window" (count, index,
// reverse index, and name = the window's title), "Messenger".
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "messaging/Looper.h"
#include "messaging/ScriptSuite.h"

namespace zyl {

namespace internal {
class Server;
}

class Application : public Scripted<Application, Looper> {
public:
    // `name` is the application's "Name"; null or empty takes the executable's file name.
    // A process that stands in for an application of another kind (a bridge) gives its own.
    explicit Application(const char* signature, const char* name = nullptr);
    ~Application() override;

    // kOk when the socket listens and the registry entry is written.
    [[nodiscard]] status_t InitCheck() const { return fInit; }

    // Runs the loop in the calling thread until the application quits.
    [[nodiscard]] status_t Run() override;
    void Quit() override;
    // The default closes every window (asking each to quit) and returns true. During a stop it
    // asks no window and returns true.
    bool QuitRequested() override;

    // Stops the application as a stop signal does, from any thread: the quit request goes
    // ahead of everything queued, QuitRequested is called but cannot keep the loop running,
    // and the windows are closed ahead of their own queues, not asked. The loop ends after
    // the message it is handling.
    void RequestStop();

    // The real-time signal that wakes a looper waiting in a client's read (see the top of
    // this file): SIGRTMIN + 4 by default, any of SIGRTMIN..SIGRTMAX, or 0 for none (loopers
    // then always poll, at one more system call per request). Refused with kErrNotAllowed
    // once a loop has run, with kErrBadValue for any other number. Thread-safe.
    [[nodiscard]] static status_t SetWakeSignal(int signal);
    static int WakeSignal();

    const std::string& Signature() const { return fSignature; }
    // The application's "Name": the name given at construction, else the executable's file name,
    // until SetName gives another (a bridge whose application has renamed itself). It is the
    // handler's name, so it is read and changed under its lock, from any thread.
    std::string AppName() const { return Name(); }

    // Windows register here so that scripting can find them; their Name() is their title.
    // Thread-safe.
    void AddWindow(Looper* window);
    void RemoveWindow(Looper* window);
    int32_t CountWindows() const;
    Looper* WindowAt(int32_t index) const;
    std::vector<Looper*> Windows() const;

    // Work to do when the application object is destroyed, after every window has gone and
    // before the socket closes, in reverse order of adding (the display stops here). Thread-safe.
    void AddCleanup(std::function<void()> cleanup);

    // The application object of this process, or nullptr.
    static Application* Current();

    // Takes the application off the desktop at once, its registry entry and its socket file,
    // for a process that is about to end without unwinding (no destructor will run).
    void Withdraw();

private:
    // A registered window and its token, taken under the window lock: the token stays
    // usable after the window has gone, the pointer does not.
    struct WindowRef {
        Looper* window;
        uint64_t token;
    };
    std::vector<WindowRef> WindowRefs() const;
    // Passes a request on to the window with `token` (after its specifier was consumed), in
    // that window's thread; answers 'MNOT' if the window cannot take it.
    void ForwardToWindow(Message* msg, uint64_t token, const std::string& title);

    // The application suite: the table its scripting methods read.
    static const ScriptSuite<Application>& Suite();
    friend class Scripted<Application, Looper>;

    // The outline suite (messaging/Outline.h), answered from the window list.
    static const ScriptSuite<Application>& OutlineSuite();
    // A "Window" specifier by index, reverse index or title: passes the request on to that
    // window, or refuses it; always nullptr (nothing more to resolve here).
    Handler* ResolveWindow(const ScriptRequest& request);
    // The window an index or reverse index picks, with its title; false after replying why
    // none.
    bool PickWindow(const ScriptRequest& request, WindowRef* found, std::string* title);
    // The first window with that title, or {nullptr, 0}.
    WindowRef FindWindowTitled(const std::string& title) const;

    // Closes every window still registered: those that never ran are deleted here, running
    // ones are told to quit (and delete themselves); waits until all have gone.
    void CloseWindows();
    // Waits until `window` is no longer registered, or the deadline passes.
    bool WaitWindowGone(Looper* window, std::chrono::steady_clock::time_point deadline);

    // In the I/O thread: turns a stop signal into the quit request, or, with no loop running
    // to take it, cleans up and ends the process. The quit request goes ahead of a full
    // queue, so that a flood does not hold a stop signal back.
    bool HandleStopSignal(int signal);

    status_t fInit;
    std::string fSignature;
    mutable std::mutex fWindowLock;
    std::vector<Looper*> fWindows;
    std::condition_variable fWindowsChanged;  // signalled by RemoveWindow
    std::vector<std::function<void()>> fCleanups;
    std::unique_ptr<internal::Server> fServer;
    std::string fRuntimeDir;             // where it registered; empty if it did not
    bool fCurrent = false;               // this object is the process's application
    std::atomic<bool> fClosing{false};   // the destructor has begun
    std::atomic<bool> fStopping{false};  // a stop was asked for: quit without asking
};

}  // namespace zyl
