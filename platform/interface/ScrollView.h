// A scroll view wraps one target view with scroll bars and a border. The bars live inside the
// scroll view's frame: the scroll view takes the target's place in the parent with the frame
// the target had grown by the border on every side and by the bar width at the right (and at
// the bottom for a horizontal bar), and the target becomes its child at (border, border),
// keeping its size. So the target's content stays exactly where its frame said. With a fancy
// border of 1 and bars 14 wide, a target at (15, 120, 400, 290) gives a scroll view at
// (14, 119, 415, 291).
//
// Scripting: the view suite; the target is its "View" 0.
#pragma once

#include "interface/View.h"

namespace zyl {

class ScrollView : public View {
public:
    // The width of a scroll bar.
    static constexpr float kBarWidth = 14;

    // Takes ownership of `target`, which must have no parent yet.
    ScrollView(const char* name, View* target, uint32_t resizingMode = kFollowLeftTop,
               uint32_t flags = 0, bool horizontal = false, bool vertical = false,
               BorderStyle border = kFancyBorder);
    ~ScrollView() override;

    View* Target() const { return fTarget; }
    bool HasHorizontalBar() const { return fHorizontal; }
    bool HasVerticalBar() const { return fVertical; }
    BorderStyle Border() const { return fBorder; }
    // The border's width for a style: 0 for none, 1 for plain and fancy.
    static float BorderWidth(BorderStyle border);

protected:
    void FillDisplayState(ViewState* state) const override;

private:
    View* fTarget;
    bool fHorizontal;
    bool fVertical;
    BorderStyle fBorder;
};

}  // namespace zyl
