// A box: a labelled frame that groups other views.
//
// Scripting suite "suite/vnd.Zyl-box": "Label" (PGET, PSET).
#pragma once

#include <string>

#include "interface/View.h"

namespace zyl {

template <class H>
class ScriptSuite;

class Box : public View {
public:
    Box(Rect frame, const char* name = nullptr, uint32_t resizingMode = kFollowLeftTop,
        uint32_t flags = kWillDraw | kFrameEvents | kNavigableJump,
        BorderStyle border = kFancyBorder);
    ~Box() override;

    void SetLabel(const char* label);
    const char* Label() const { return fLabel.c_str(); }
    void SetBorder(BorderStyle border);
    BorderStyle Border() const { return fBorder; }

    void MessageReceived(Message* msg) override;
    Handler* ResolveSpecifier(Message* msg, int32_t index, Message* specifier, int32_t what,
                              const char* property) override;
    [[nodiscard]] status_t GetSupportedSuites(Message* data) override;

protected:
    void FillDisplayState(ViewState* state) const override;

private:
    // The box suite: the table its scripting methods read.
    static const ScriptSuite<Box>& Suite();
    std::string fLabel;
    BorderStyle fBorder;
};

}  // namespace zyl
