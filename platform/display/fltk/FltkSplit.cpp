#include "FltkSplit.h"

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include "FltkWidgets.h"
#include "interface/SplitView.h"

namespace zyl::fltk {

namespace {

class SplitRecord;

// An extent past any screen: the model takes it as far as the second pane's smallest share.
constexpr int kFarEnd = 1 << 20;

// The divider: the strip between the panes. It draws a grip and, with the focus, a focus box.
class DividerWidget : public Fl_Widget {
public:
    explicit DividerWidget(SplitRecord* record) : Fl_Widget(0, 0, 1, 1), fRecord(record) {}
    int handle(int event) override;

protected:
    void draw() override;

private:
    bool Stacked() const;
    // The pointer's place along the split, in the split view's own pixels.
    int PointerAlong() const;
    void SetCursor(Fl_Cursor cursor);

    SplitRecord* fRecord;
    int fGrab = 0;  // where in the divider the drag took it
};

class SplitRecord : public ViewRecord {
public:
    SplitRecord(FltkWindow* window, const ViewState& state) : ViewRecord(window, state)
    {
        fGroup = NewFixedGroup();
        fDivider = new DividerWidget(this);
        Fl_Group::current(nullptr);
        fGroup->add(fDivider);
        SetWidget(fGroup);
    }
    Fl_Group* ChildGroup() const override { return fGroup; }
    void TakeFocus() override { fDivider->take_focus(); }

    // The first pane's extent the user asks for: sent unless the model applies its own.
    void Move(int extent)
    {
        if (ApplyingModel() || extent == fAsked)
            return;
        fAsked = extent;
        PostInput(InputEvent::kDivider, extent);
    }
    int Divider() const { return ToPixel(State().divider); }
    void Focused() { UserFocused(); }

protected:
    void UpdateKind(const ViewState& state, const ViewState* old, const ViewState*) override
    {
        if (old != nullptr && old->divider == state.divider && old->stacked == state.stacked &&
            old->windowFrame == state.windowFrame)
            return;
        fAsked = -1;
        const PixelRect r = ToPixels(state.windowFrame);
        const int at = ToPixel(state.divider);
        const int gap = ToPixel(SplitView::kGap);
        fDivider->damage_resize(fDivider->x(), fDivider->y(), fDivider->w(), fDivider->h());
        if (state.stacked)
            fDivider->resize(r.x, r.y + at, r.w, gap);
        else
            fDivider->resize(r.x + at, r.y, gap, r.h);
        fDivider->redraw();
        fGroup->redraw();
    }

private:
    Fl_Group* fGroup;
    DividerWidget* fDivider;
    int fAsked = -1;  // the extent last posted, until the model answers
};

bool DividerWidget::Stacked() const
{
    return fRecord->State().stacked;
}

int DividerWidget::PointerAlong() const
{
    const PixelRect r = ToPixels(fRecord->State().windowFrame);
    return Stacked() ? Fl::event_y() - r.y : Fl::event_x() - r.x;
}

void DividerWidget::SetCursor(Fl_Cursor cursor)
{
    if (Fl_Window* shell = window())
        shell->cursor(cursor);
}

int DividerWidget::handle(int event)
{
    switch (event) {
    case FL_ENTER:
        SetCursor(Stacked() ? FL_CURSOR_NS : FL_CURSOR_WE);
        return 1;
    case FL_LEAVE:
        if (!Fl::event_state(FL_BUTTON1))
            SetCursor(FL_CURSOR_DEFAULT);
        return 1;
    case FL_PUSH:
        if (Fl::event_button() != FL_LEFT_MOUSE)
            return 0;
        fGrab = PointerAlong() - fRecord->Divider();
        if (Fl::focus() != this)
            take_focus();
        return 1;
    case FL_DRAG:
        fRecord->Move(PointerAlong() - fGrab);
        return 1;
    case FL_RELEASE:
        if (!Fl::event_inside(this))
            SetCursor(FL_CURSOR_DEFAULT);
        return 1;
    case FL_FOCUS:
        redraw();
        fRecord->Focused();
        return 1;
    case FL_UNFOCUS:
        redraw();
        return 1;
    case FL_KEYBOARD: {
        if (Fl::focus() != this)
            return 0;
        const int key = Fl::event_key();
        const int step = (Fl::event_state() & FL_SHIFT) ? 1 : ToPixel(SplitView::kKeyStep);
        const int back = Stacked() ? FL_Up : FL_Left;
        const int forward = Stacked() ? FL_Down : FL_Right;
        const int at = fRecord->Divider();
        if (key == back)
            fRecord->Move(at - step);
        else if (key == forward)
            fRecord->Move(at + step);
        else if (key == FL_Home)
            fRecord->Move(0);  // the model keeps either pane at its smallest share
        else if (key == FL_End)
            fRecord->Move(kFarEnd);
        else
            return 0;
        return 1;
    }
    default:
        return Fl_Widget::handle(event);
    }
}

void DividerWidget::draw()
{
    fl_push_clip(x(), y(), w(), h());
    fl_color(FL_BACKGROUND_COLOR);
    fl_rectf(x(), y(), w(), h());
    // A grip of three dots in the middle tells the strip from a plain gap.
    fl_color(Fl::focus() == this ? FL_SELECTION_COLOR : FL_DARK2);
    const int cx = x() + w() / 2;
    const int cy = y() + h() / 2;
    for (int i = -1; i <= 1; ++i) {
        if (Stacked())
            fl_rectf(cx + i * 5 - 1, cy - 1, 2, 2);
        else
            fl_rectf(cx - 1, cy + i * 5 - 1, 2, 2);
    }
    if (Fl::focus() == this) {
        fl_color(FL_SELECTION_COLOR);
        fl_rect(x(), y(), w(), h());
    }
    fl_pop_clip();
}

}  // namespace

std::unique_ptr<ViewRecord> MakeSplitRecord(FltkWindow* window, const ViewState& state)
{
    return std::make_unique<SplitRecord>(window, state);
}

}  // namespace zyl::fltk
