/*
 * Computes the wrapper's frame from the target's frame before adopting the target, then reports
 * bars and border as display state for drawing elsewhere. No scrolling happens here.
 */
#include "interface/ScrollView.h"

#include "interface/Display.h"

namespace zyl {

namespace {

// A free function working from its arguments alone, because it runs while the View base is being
// built, before any ScrollView field is set. A null target gives an empty Rect.
Rect WrappedFrame(const View* target, bool horizontal, bool vertical, BorderStyle border)
{
    if (!target)
        return Rect();
    const float b = ScrollView::BorderWidth(border);
    Rect frame = target->Frame();
    frame.InsetBy(-b, -b);
    if (vertical)
        frame.right += ScrollView::kBarWidth;
    if (horizontal)
        frame.bottom += ScrollView::kBarWidth;
    return frame;
}

}  // namespace

float ScrollView::BorderWidth(BorderStyle border)
{
    return border == kNoBorder ? 0 : 1;
}

ScrollView::ScrollView(const char* name, View* target, uint32_t resizingMode, uint32_t flags,
                       bool horizontal, bool vertical, BorderStyle border)
    : View(WrappedFrame(target, horizontal, vertical, border), name, resizingMode, flags),
      fTarget(nullptr), fHorizontal(horizontal), fVertical(vertical), fBorder(border)
{
    if (target && !target->Parent() && !target->Window()) {
        const float b = BorderWidth(border);
        // The base constructor has already read the target's old frame, so moving it now loses
        // nothing. fTarget stays null when the target is refused.
        target->MoveTo(b, b);
        if (AddChild(target))
            fTarget = target;
    }
}

ScrollView::~ScrollView() = default;

void ScrollView::FillDisplayState(ViewState* state) const
{
    View::FillDisplayState(state);
    state->kind = ViewKind::kScrollView;
    state->border = fBorder;
    state->horizontalBar = fHorizontal;
    state->verticalBar = fVertical;
    state->barWidth = kBarWidth;
}

}  // namespace zyl
