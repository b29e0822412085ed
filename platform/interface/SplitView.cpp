/*
 * Divides one extent, width or height, between two child views by a stored proportion. Changes of
 * proportion and of size both end in Layout, which derives the pane frames afresh from fProportion
 * and the current bounds, so rounding never accumulates. The divider is no view of its own: its
 * position is sent as display state, and a drag comes back through UserMoveDivider as an extent.
 */
#include "interface/SplitView.h"

#include <algorithm>
#include <cmath>

#include "interface/Display.h"

namespace zyl {

namespace {

// A pane never gets less than this share, so neither can vanish however the room changes.
constexpr float kMinProportion = 0.1F;
constexpr float kMaxProportion = 0.9F;

float Clamp(float proportion)
{
    // NaN is caught first because its comparisons are all false, so std::clamp would hand it back
    // unchanged.
    if (!(proportion == proportion))  // NaN
        return 0.5F;
    return std::clamp(proportion, kMinProportion, kMaxProportion);
}

}  // namespace

SplitView::SplitView(Rect frame, const char* name, Orientation orientation, float proportion,
                     uint32_t resizingMode, uint32_t flags)
    : View(frame, name, resizingMode, flags), fOrientation(orientation),
      fProportion(Clamp(proportion))
{
}

SplitView::~SplitView() = default;

bool SplitView::SetPanes(View* first, View* second)
{
    // Panes can be set only once, and both must be distinct views.
    if (first == nullptr || second == nullptr || first == second || fFirst != nullptr)
        return false;
    if (!AddChild(first))
        return false;
    // If the second pane is refused, the first is taken out again, so the caller still owns both
    // after a false return.
    if (!AddChild(second)) {
        (void)RemoveChild(first);
        return false;
    }
    // Set only after both adds succeed. Until then Layout does nothing, even if attaching a pane
    // causes a resize.
    fFirst = first;
    fSecond = second;
    Layout();
    return true;
}

void SplitView::SetProportion(float proportion)
{
    const float clamped = Clamp(proportion);
    if (clamped == fProportion)
        return;
    fProportion = clamped;
    Layout();
    // Layout changes only the panes. The divider position belongs to this view's own state, so it
    // needs marking as well.
    Invalidate();
}

float SplitView::Room() const
{
    const float extent = fOrientation == kSideBySide ? Bounds().Width() : Bounds().Height();
    return std::max(0.0F, extent - kGap);
}

float SplitView::DividerPosition() const
{
    // Must use the same rounding as PaneFrames, or the divider would be drawn beside the gap.
    return std::round(Room() * fProportion);
}

void SplitView::UserMoveDivider(float extent)
{
    const float room = Room();
    if (room <= 0 || !(extent == extent))
        return;
    // With a width of 204 the room is 200, so an extent of 50 gives 0.25. An extent of 5 gives
    // 0.025, which is raised to 0.1 and puts the divider at 20.
    SetProportion(extent / room);
}

void SplitView::FillDisplayState(ViewState* state) const
{
    View::FillDisplayState(state);
    state->kind = ViewKind::kSplitView;
    state->divider = DividerPosition();
    state->stacked = fOrientation == kStacked;
}

void SplitView::PaneFrames(Orientation orientation, float proportion, float width, float height,
                           Rect* first, Rect* second)
{
    const float p = Clamp(proportion);
    if (orientation == kSideBySide) {
        const float room = std::max(0.0F, width - kGap);
        // Width 204 and proportion 0.3 give room 200 and split 60: the first pane spans 0 to 60,
        // the second 64 to 204.
        const float split = std::round(room * p);
        *first = Rect(0, 0, split, height);
        *second = Rect(split + kGap, 0, width, height);
    } else {
        const float room = std::max(0.0F, height - kGap);
        const float split = std::round(room * p);
        *first = Rect(0, 0, width, split);
        *second = Rect(0, split + kGap, width, height);
    }
}

void SplitView::Layout()
{
    if (fFirst == nullptr || fSecond == nullptr)
        return;
    Rect a;
    Rect b;
    PaneFrames(fOrientation, fProportion, Bounds().Width(), Bounds().Height(), &a, &b);
    fFirst->MoveTo(a.left, a.top);
    fFirst->ResizeTo(a.Width(), a.Height());
    fSecond->MoveTo(b.left, b.top);
    fSecond->ResizeTo(b.Width(), b.Height());
}

void SplitView::FrameResized(float, float)
{
    // SetFrame calls this after the children have followed their own resizing modes, so the
    // proportion has the last word. It does so only while kFrameEvents is set.
    Layout();
    Invalidate();
}

}  // namespace zyl
