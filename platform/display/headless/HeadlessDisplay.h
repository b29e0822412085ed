// The headless display: draws nothing and makes no toolkit object of any screen library. It
// keeps, under one lock, the last state that each window sent (what a screen would show), so
// tests can look at the picture the model produced. Input for it is synthesised with the
// helpers of interface/Input.h.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "interface/Display.h"

namespace zyl {

class HeadlessDisplay : public Display {
public:
    // A window as it would be shown, and its views by token.
    struct Picture {
        WindowState state;
        std::map<uint64_t, ViewState> views;
        uint64_t batches = 0;  // batches applied to this window
    };

    HeadlessDisplay();
    ~HeadlessDisplay() override;

    void Apply(DisplayBatch&& batch) override;
    void Stop() override;
    const char* Name() const override { return "headless"; }
    void SetClipboard(const std::string& text) override;
    void ShowOverlay(const Rect& frame, int32_t milliseconds) override;

    // The last text put on the clipboard, and the last outline asked for with how many were.
    std::string ClipboardText() const;
    struct Overlay {
        Rect frame;
        int32_t milliseconds = 0;
        uint64_t count = 0;
    };
    Overlay LastOverlay() const;

    // Copies of what is on "screen" now. False if the window is not there.
    bool GetPicture(uint64_t window, Picture* picture) const;
    bool GetView(uint64_t window, uint64_t view, ViewState* state) const;
    std::vector<uint64_t> Windows() const;
    // Batches that named an unknown window or view, or came in the wrong order (a view before
    // its parent): each is a fault in the model's batching.
    uint64_t Faults() const;

private:
    mutable std::mutex fLock;
    bool fStopped = false;
    std::map<uint64_t, Picture> fWindows;
    uint64_t fFaults = 0;
    std::string fClipboard;
    Overlay fOverlay;
};

}  // namespace zyl
