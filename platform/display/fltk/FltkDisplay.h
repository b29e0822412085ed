// The FLTK display backend: real X11 windows drawn with FLTK 1.3. See docs/display.md for its
// threading contract; in short:
// - One display thread owns FLTK. It takes Fl::lock() once, before any other thread can reach
//   FLTK, opens the X display, and loops on Fl::wait(). Every FLTK widget is made, changed,
//   shown, hidden, retitled and destroyed in that thread and nowhere else.
// - Window threads call Apply, which queues the batch under a short private lock and, when the
//   queue was empty, wakes the display thread with Fl::awake(callback). So at most one wake-up
//   of ours sits in FLTK's awake queue (1024 entries) however many batches arrive, and a
//   window thread never waits for the display thread to draw or to take the FLTK lock.
// - Input goes back as messages posted (never blocking) to the windows' loopers; the display
//   thread never waits for a window thread.
// - Stop ends the loop, destroys whatever is left on screen, closes the X connection and joins
//   the thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "interface/Display.h"

namespace zyl::fltk {

class FltkWindow;
class ScreenOutliner;

class FltkDisplay : public Display {
public:
    // Opens the display and starts the display thread. kErrNoDisplay when the X display cannot
    // be opened (no thread is left running then); kErrNotAllowed while another FLTK display
    // of this process is running (FLTK's state is process-wide) and once one has been stopped
    // (FLTK 1.3 cannot open the display a second time in one process).
    static status_t Create(std::unique_ptr<Display>* display);
    ~FltkDisplay() override;

    void Apply(DisplayBatch&& batch) override;
    void Stop() override;
    const char* Name() const override { return "fltk"; }
    void SetClipboard(const std::string& text) override;
    void ShowOverlay(const Rect& frame, int32_t milliseconds) override;

    // Display thread: a widget runs a nested event loop (an open pop-up menu). Batches wait
    // until it ends, so that no widget is destroyed under FLTK's feet.
    void EnterNestedLoop() { ++fNestedLoops; }
    void LeaveNestedLoop() { --fNestedLoops; }

private:
    // How long the display thread sleeps in Fl::wait when nothing happens. Batches wake it at
    // once; this only bounds the wait should a wake-up be lost.
    static constexpr double kIdleWaitSeconds = 0.5;

    FltkDisplay() = default;
    void Run(status_t* startStatus, std::mutex* startLock, bool* started,
             std::condition_variable* startCond);
    void Drain();
    // Wakes the display thread unless a wake-up is pending; called with fLock held, returns
    // whether the caller must call Fl::awake after releasing it.
    bool NeedWake();
    void ApplyBatch(DisplayBatch& batch);
    static void AwakeCallback(void* data);

    // Guarded by fLock.
    std::mutex fLock;
    std::vector<DisplayBatch> fPending;
    bool fWakePending = false;  // a wake-up is in FLTK's queue or the loop will drain anyway
    bool fStopping = false;
    bool fRunning = false;
    bool fHasClipboard = false;  // fClipboard waits to be put on the clipboard
    std::string fClipboard;
    bool fHasOverlay = false;  // fOverlayFrame waits to be outlined
    Rect fOverlayFrame;
    int32_t fOverlayMs = 0;

    std::thread fThread;
    std::mutex fStopLock;  // one Stop at a time
    bool fJoined = false;  // guarded by fStopLock

    // Display thread only.
    std::map<uint64_t, std::unique_ptr<FltkWindow>> fWindows;
    int fNestedLoops = 0;
    std::unique_ptr<ScreenOutliner> fOutliner;
};

}  // namespace zyl::fltk
