// Two panes side by side (or one above the other) that share the view's room in a fixed
// proportion: when the view is resized, both panes grow or shrink so that the first keeps its
// share, with a gap of kGap between them. The panes are ordinary views (owned by the split
// view once set); what they hold follows them by its own resizing modes or FrameResized.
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
              uint32_t resizingMode = kFollowAll);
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

    // Room left between the panes, so that the two never touch.
    static constexpr float kGap = 4;

    void FrameResized(float width, float height) override;

private:
    void Layout();

    Orientation fOrientation;
    float fProportion;
    View* fFirst = nullptr;
    View* fSecond = nullptr;
};

}  // namespace zyl
