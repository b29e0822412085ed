// A plain view that places its children itself whenever it is resized: the Inspector's panes,
// whose rows of controls keep their heights while lists and text take the rest.
#pragma once

#include <functional>

#include "interface/View.h"

namespace zyl::vantrel {

class LayoutView : public zyl::View {
public:
    using Layout = std::function<void(float width, float height)>;
    LayoutView(const char* name, Layout layout)
        : zyl::View(zyl::Rect(0, 0, 100, 100), name, zyl::kFollowNone, zyl::kFrameEvents),
          fLayout(std::move(layout))
    {
    }
    void FrameResized(float width, float height) override { fLayout(width, height); }
    void Relayout() { fLayout(Bounds().Width(), Bounds().Height()); }

private:
    Layout fLayout;
};

}  // namespace zyl::vantrel
