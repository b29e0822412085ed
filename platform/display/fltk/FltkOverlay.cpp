/*
 * The first Show creates the four bar windows; later ones move the same windows, and Hide takes
 * them off screen without deleting them. A single FLTK timeout, identified by callback and object
 * address, ends the display.
 */
#include "FltkOverlay.h"

#include <algorithm>

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Window.H>

#include "FltkWidgets.h"

namespace zyl::fltk {

ScreenOutliner::ScreenOutliner() = default;

ScreenOutliner::~ScreenOutliner()
{
    // A timeout still pending would call Expired with a pointer to the destroyed object.
    Fl::remove_timeout(&ScreenOutliner::Expired, this);
    for (Fl_Window*& bar : fBars) {
        delete bar;
        bar = nullptr;
    }
}

void ScreenOutliner::Show(const Rect& frame, int milliseconds)
{
    // With r at (100, 50) sized 200 by 80, the top bar is (97, 47, 206, 3) and the right bar (300,
    // 50, 3, 80).
    const PixelRect r = ToPixels(frame);
    const int t = kThickness;
    // Top, bottom, left and right, just outside the frame so that it stays visible.
    const int boxes[4][4] = {
        {r.x - t, r.y - t, r.w + 2 * t, t},
        {r.x - t, r.y + r.h, r.w + 2 * t, t},
        {r.x - t, r.y, t, r.h},
        {r.x + r.w, r.y, t, r.h},
    };
    for (size_t i = 0; i < fBars.size(); ++i) {
        // An empty frame gives side bars of zero height; they are kept one pixel high.
        const int w = std::max(1, boxes[i][2]);
        const int h = std::max(1, boxes[i][3]);
        if (fBars[i] == nullptr) {
            // A current group would adopt the new window as its child instead of leaving it
            // top-level.
            Fl_Group::current(nullptr);
            fBars[i] = new Fl_Window(boxes[i][0], boxes[i][1], w, h);
            fBars[i]->end();
            Fl_Group::current(nullptr);
            fBars[i]->clear_border();
            fBars[i]->set_override();
            fBars[i]->box(FL_FLAT_BOX);
            fBars[i]->color(FL_RED);
        } else {
            fBars[i]->resize(boxes[i][0], boxes[i][1], w, h);
        }
        fBars[i]->show();
    }
    // An earlier Show's timeout would otherwise hide this outline too soon.
    Fl::remove_timeout(&ScreenOutliner::Expired, this);
    Fl::add_timeout(std::max(1, milliseconds) / 1000.0, &ScreenOutliner::Expired, this);
}

void ScreenOutliner::Hide()
{
    for (Fl_Window* bar : fBars) {
        if (bar != nullptr)
            bar->hide();
    }
}

void ScreenOutliner::Expired(void* data)
{
    static_cast<ScreenOutliner*>(data)->Hide();
}

}  // namespace zyl::fltk
