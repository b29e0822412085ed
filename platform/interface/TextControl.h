// A one-line text field with a label left of the divider. The user's typing arrives as input
// with the whole new text; the control takes it and, if it has a message, delivers a copy to
// its target after each change.
//
// Scripting suite "suite/vnd.Zyl-text-control": "Text" (PGET, PSET), plus the control suite
// ("Label", "Value" = the text as well, "Enabled").
#pragma once

#include <string>

#include "interface/Control.h"
#include "messaging/ScriptSuite.h"

namespace zyl {

class TextControl : public Scripted<TextControl, Control> {
public:
    // Takes ownership of `message` (may be null).
    TextControl(Rect frame, const char* name, const char* label, const char* text, Message* message,
                uint32_t resizingMode = kFollowLeftTop, uint32_t flags = kWillDraw | kNavigable);
    ~TextControl() override;

    void SetText(const char* text);
    // Valid until the text changes.
    const char* Text() const { return fText.c_str(); }
    int32_t TextLength() const { return int32_t(fText.size()); }
    void SetDivider(float divider);
    float Divider() const { return fDivider; }

    // What the user's typing does: takes the text and invokes (when enabled).
    [[nodiscard]] status_t UserText(const std::string& text);

protected:
    void FillDisplayState(ViewState* state) const override;

private:
    // The text-control suite: the table its scripting methods read.
    static const ScriptSuite<TextControl>& Suite();
    friend class Scripted<TextControl, Control>;

    std::string fText;
    float fDivider;
};

}  // namespace zyl
