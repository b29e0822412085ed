// Two panes side by side (or one above the other) that share the view's room in a proportion:
// when the view is resized, both panes grow or shrink so that the first keeps its share, with
// a gap of kGap between them. The gap is the divider: the user drags it with the mouse, or
// reaches it with Tab and moves it with the arrow keys (kKeyStep pixels a press, one pixel
// with Shift; Home and End take it to either end), and the proportion follows. The panes are
// ordinary views (owned by the split view once set); what they hold follows them by its own
// resizing modes or FrameResized.
//
// Threading: as for every view.
#pragma once

#include "interface/View.h"

namespace zyl {

class SplitView : public View {
public:
    enum Orientation { kSideBySide, kStacked };

    // `proportion`: the first pane's share of the room, kept within [0.1, 0.9].
    SplitView(Rect frame, const char* name, Orientation orientation, float proportion,
              uint32_t resizingMode = kFollowAll, uint32_t flags = kFrameEvents | kNavigable);
    ~SplitView() override;

    // Adds the two panes (owned from then on) and places them. False when panes are set
    // already or one is null.
    bool SetPanes(View* first, View* second);
    View* First() const { return fFirst; }
    View* Second() const { return fSecond; }

    void SetProportion(float proportion);
    float Proportion() const { return fProportion; }
    Orientation GetOrientation() const { return fOrientation; }

    // The frames of the two panes inside bounds of `width` by `height`.
    static void PaneFrames(Orientation orientation, float proportion, float width, float height,
                           Rect* first, Rect* second);

    // The user moved the divider so that the first pane is `extent` wide (high when stacked):
    // the proportion becomes the one that places it there, within the bounds that keep
    // either pane from vanishing.
    void UserMoveDivider(float extent);
    // The first pane's extent for the current proportion: where the divider is.
    float DividerPosition() const;

    // Room left between the panes, so that the two never touch; it is the divider's width.
    static constexpr float kGap = 4;
    // How far one arrow key moves the divider: a few presses cross a pane.
    static constexpr float kKeyStep = 10;

    void FrameResized(float width, float height) override;

protected:
    void FillDisplayState(ViewState* state) const override;

private:
    void Layout();
    // The room the panes share: the view's width (height when stacked) less the gap.
    float Room() const;

    Orientation fOrientation;
    float fProportion;
    View* fFirst = nullptr;
    View* fSecond = nullptr;
};

}  // namespace zyl
