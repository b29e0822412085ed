// A control: a view with a label, an enabled state and an integer value, which sends its
// message to its target when the user acts on it (an Invoker whose default target is the
// window). Buttons, text controls and menu fields are controls.
//
// Scripting suite "suite/vnd.Zyl-control": "Label" (PGET, PSET), "Value" (PGET, PSET: int32,
// or the text for text controls), "Enabled" (PGET, PSET: bool).
#pragma once

#include <string>

#include "interface/Invoker.h"
#include "interface/View.h"
#include "messaging/ScriptSuite.h"

namespace zyl {

class Control : public Scripted<Control, View>, public Invoker {
public:
    Control(Rect frame, const char* name, const char* label, Message* message,
            uint32_t resizingMode, uint32_t flags);
    ~Control() override;

    virtual void SetLabel(const char* label);
    const char* Label() const { return fLabel.c_str(); }
    virtual void SetEnabled(bool enabled);
    bool IsEnabled() const { return fEnabled; }
    virtual void SetValue(int32_t value);
    int32_t Value() const { return fValue; }

protected:
    Handler* DefaultTarget() const override;
    void FillDisplayState(ViewState* state) const override;

private:
    // The control suite: the table its scripting methods read.
    static const ScriptSuite<Control>& Suite();
    friend class Scripted<Control, View>;

    std::string fLabel;
    bool fEnabled = true;
    int32_t fValue = 0;
};

}  // namespace zyl
