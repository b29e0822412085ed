#include "FltkDisplay.h"

#include <atomic>
#include <condition_variable>
#include <utility>

#include <FL/Fl.H>
#include <FL/Fl_Group.H>

#include "FltkOverlay.h"
#include "FltkWidgets.h"
#include "FltkWindow.h"
#include "FltkX11.h"

namespace zyl {

status_t CreateFltkDisplay(std::unique_ptr<Display>* display)
{
    return fltk::FltkDisplay::Create(display);
}

namespace fltk {

namespace {

// The running display. FLTK's state is process-wide, so there is at most one; awake callbacks
// reach it through here rather than through a pointer kept in FLTK's queue, which could
// outlive it. Claimed by Create, released once the display thread has ended.
std::atomic<FltkDisplay*> gRunning{nullptr};

// FLTK 1.3 cannot open the display again once it has closed it: it keeps the old
// connection's graphics context and fonts. So a process opens the FLTK display once.
std::atomic<bool> gOpenedOnce{false};

}  // namespace

status_t FltkDisplay::Create(std::unique_ptr<Display>* display)
{
    if (display == nullptr)
        return kErrBadValue;
    FltkDisplay* expected = nullptr;
    std::unique_ptr<FltkDisplay> created(new FltkDisplay);
    if (gOpenedOnce.load() || !gRunning.compare_exchange_strong(expected, created.get()))
        return kErrNotAllowed;

    std::mutex startLock;
    std::condition_variable startCond;
    bool started = false;
    status_t startStatus = kOk;
    created->fThread = std::thread(&FltkDisplay::Run, created.get(), &startStatus, &startLock,
                                   &started, &startCond);
    {
        std::unique_lock<std::mutex> lock(startLock);
        startCond.wait(lock, [&] { return started; });
    }
    if (startStatus != kOk) {
        created->fThread.join();
        created->fJoined = true;
        gRunning.store(nullptr);
        return startStatus;
    }
    *display = std::move(created);
    return kOk;
}

FltkDisplay::~FltkDisplay()
{
    Stop();
}

void FltkDisplay::Run(status_t* startStatus, std::mutex* startLock, bool* started,
                      std::condition_variable* startCond)
{
    // The first Fl::lock() makes this FLTK's main thread; no other thread has called into FLTK
    // yet, since Create has not returned.
    Fl::lock();
    status_t status = OpenXDisplay() ? kOk : kErrNoDisplay;
    if (status == kOk) {
        gOpenedOnce.store(true);
        InstallLiteralLabels();
        Fl::event_dispatch(&FltkWindow::DispatchEvent);
        Fl_Group::current(nullptr);
        std::lock_guard<std::mutex> lock(fLock);
        fRunning = true;
    }
    {
        std::lock_guard<std::mutex> lock(*startLock);
        *startStatus = status;
        *started = true;
        startCond->notify_one();
    }
    if (status != kOk) {
        Fl::unlock();
        return;
    }

    for (;;) {
        {
            std::lock_guard<std::mutex> lock(fLock);
            if (fStopping)
                break;
        }
        Fl::wait(kIdleWaitSeconds);
        Drain();
    }

    // Whatever is left on screen goes now; then FLTK's queue is emptied of our wake-ups while
    // this object still exists, and the X connection closes.
    fWindows.clear();
    fOutliner.reset();
    Fl::wait(0);
    CloseXDisplay();
    {
        std::lock_guard<std::mutex> lock(fLock);
        fRunning = false;
        fPending.clear();
    }
    Fl::unlock();
}

void FltkDisplay::AwakeCallback(void*)
{
    if (FltkDisplay* display = gRunning.load())
        display->Drain();
}

void FltkDisplay::Apply(DisplayBatch&& batch)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(fLock);
        if (!fRunning || fStopping)
            return;
        fPending.push_back(std::move(batch));
        if (!fWakePending) {
            fWakePending = true;
            wake = true;
        }
    }
    // Fl::awake also writes FLTK's wake-up pipe when its queue is full (it returns -1 then);
    // the loop drains after every wait, so the batch is applied either way.
    if (wake)
        Fl::awake(&FltkDisplay::AwakeCallback, nullptr);
}

bool FltkDisplay::NeedWake()
{
    if (fWakePending)
        return false;
    fWakePending = true;
    return true;
}

void FltkDisplay::SetClipboard(const std::string& text)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(fLock);
        if (!fRunning || fStopping)
            return;
        fClipboard = text;
        fHasClipboard = true;
        wake = NeedWake();
    }
    if (wake)
        Fl::awake(&FltkDisplay::AwakeCallback, nullptr);
}

void FltkDisplay::ShowOverlay(const Rect& frame, int32_t milliseconds)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(fLock);
        if (!fRunning || fStopping)
            return;
        fOverlayFrame = frame;
        fOverlayMs = milliseconds;
        fHasOverlay = true;
        wake = NeedWake();
    }
    if (wake)
        Fl::awake(&FltkDisplay::AwakeCallback, nullptr);
}

void FltkDisplay::Drain()
{
    if (fNestedLoops > 0)
        return;
    std::vector<DisplayBatch> batches;
    std::string clipboard;
    bool hasClipboard = false;
    Rect overlay;
    int32_t overlayMs = 0;
    bool hasOverlay = false;
    {
        std::lock_guard<std::mutex> lock(fLock);
        if (fStopping)
            return;
        batches.swap(fPending);
        fWakePending = false;
        hasClipboard = std::exchange(fHasClipboard, false);
        clipboard.swap(fClipboard);
        hasOverlay = std::exchange(fHasOverlay, false);
        overlay = fOverlayFrame;
        overlayMs = fOverlayMs;
    }
    if (hasClipboard) {
        // Both: the clipboard for Ctrl+V, the primary selection for a middle click.
        Fl::copy(clipboard.c_str(), int(clipboard.size()), 1);
        Fl::copy(clipboard.c_str(), int(clipboard.size()), 0);
    }
    if (hasOverlay) {
        if (!fOutliner)
            fOutliner = std::make_unique<ScreenOutliner>();
        fOutliner->Show(overlay, overlayMs);
        FlushX();
    }
    if (batches.empty())
        return;
    for (DisplayBatch& batch : batches)
        ApplyBatch(batch);
    FlushX();
}

void FltkDisplay::ApplyBatch(DisplayBatch& batch)
{
    auto it = fWindows.find(batch.window);
    if (it == fWindows.end()) {
        // A batch for a window that is not (or no longer) on screen is dropped, unless it
        // creates the window.
        if (!batch.create)
            return;
        it = fWindows.emplace(batch.window, std::make_unique<FltkWindow>(this, batch.window)).first;
    }
    it->second->Apply(batch);
    if (batch.destroy)
        fWindows.erase(it);
}

void FltkDisplay::Stop()
{
    std::lock_guard<std::mutex> stopGuard(fStopLock);
    if (fJoined || !fThread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(fLock);
        fStopping = true;
    }
    Fl::awake(static_cast<void*>(nullptr));
    if (std::this_thread::get_id() == fThread.get_id()) {
        // Stopped from inside the display thread: the loop ends after this callback, and the
        // thread cannot wait for itself.
        fThread.detach();
    } else {
        fThread.join();
    }
    fJoined = true;
    FltkDisplay* self = this;
    gRunning.compare_exchange_strong(self, nullptr);
}

}  // namespace fltk
}  // namespace zyl
