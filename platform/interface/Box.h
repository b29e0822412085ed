// A box: a labelled frame that groups other views.
//
// Scripting suite "suite/vnd.Zyl-box": "Label" (PGET, PSET).
#pragma once

#include <string>

#include "interface/View.h"
#include "messaging/ScriptSuite.h"

namespace zyl {

class Box : public Scripted<Box, View> {
public:
    Box(Rect frame, const char* name = nullptr, uint32_t resizingMode = kFollowLeftTop,
        uint32_t flags = kWillDraw | kFrameEvents | kNavigableJump,
        BorderStyle border = kFancyBorder);
    ~Box() override;

    void SetLabel(const char* label);
    const char* Label() const { return fLabel.c_str(); }
    void SetBorder(BorderStyle border);
    BorderStyle Border() const { return fBorder; }

protected:
    void FillDisplayState(ViewState* state) const override;

private:
    // The box suite: the table its scripting methods read.
    static const ScriptSuite<Box>& Suite();
    friend class Scripted<Box, View>;

    std::string fLabel;
    BorderStyle fBorder;
};

}  // namespace zyl
