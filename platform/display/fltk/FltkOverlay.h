// The outline that ShowOverlay draws: four thin borderless windows around a rectangle, which
// the window manager leaves alone (override-redirect, as pop-up menus are), so they sit over
// every window, take no focus, and go after their time.
//
// Threading: display thread only.
#pragma once

#include <array>
#include <memory>

#include "support/Rect.h"

class Fl_Window;

namespace zyl::fltk {

class ScreenOutliner {
public:
    ScreenOutliner();
    // Hides and destroys the outline's windows.
    ~ScreenOutliner();
    ScreenOutliner(const ScreenOutliner&) = delete;
    ScreenOutliner& operator=(const ScreenOutliner&) = delete;

    // Outlines `frame` (screen coordinates) for `milliseconds`, replacing what is shown.
    void Show(const Rect& frame, int milliseconds);
    void Hide();

    // The border's width: seen at a glance, narrow enough to leave the object visible.
    static constexpr int kThickness = 3;

private:
    static void Expired(void* data);
    std::array<Fl_Window*, 4> fBars{};
};

}  // namespace zyl::fltk
